/*
 * Keeps the handler-id map that routes events. postMessage looks up the target and queues the
 * event on its Looper. deliverMessage, called on that loop thread, looks the handler up again and
 * calls onEvent outside the lock. A busy count and idle_ let unregisterHandler wait for deliveries
 * on other threads, and forgetLooper cuts entries loose from a destroyed Looper.
 */
#include "looper_registry.h"

#include "kivo_log.h"
#include "looper.h"
#include "looper_handler.h"

namespace kivo {

LooperRegistry& LooperRegistry::instance() {
  // Never destroyed: loop threads and handlers may still reach it while the process exits.
  static LooperRegistry* registry = new LooperRegistry();
  return *registry;
}

// Ids increase from 0 and are never reused; a null or already registered handler gets -1.
int32_t LooperRegistry::registerHandler(Looper* looper, LooperHandler* handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!handler) return -1;
  for (const auto& e : entries_) {
    if (e.second.handler == handler) {
      KLOGE("A handler must only be registered once.\n");
      return -1;
    }
  }
  const int32_t id = nextId_++;
  Entry entry;
  entry.looper = looper;
  entry.handler = handler;
  entries_[id] = entry;
  handler->mHandlerId = id;
  return id;
}

void LooperRegistry::unregisterHandler(LooperHandler* handler) {
  std::unique_lock<std::mutex> lock(mutex_);
  const int32_t id = handler->mHandlerId;
  auto it = entries_.find(id);
  // Returns at once for a handler that was never registered, or whose id now belongs to another
  // handler.
  if (it == entries_.end() || it->second.handler != handler) return;
  // The delivering thread itself passes straight through; otherwise an onEvent that unregisters
  // its own handler would wait for itself forever.
  idle_.wait(lock, [&] {
    auto cur = entries_.find(id);
    return cur == entries_.end() || cur->second.busy == 0 ||
           cur->second.deliveringThread == std::this_thread::get_id();
  });
  entries_.erase(id);
}

void LooperRegistry::forgetLooper(Looper* looper) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& e : entries_)
    if (e.second.looper == looper) e.second.looper = nullptr;
}

bool LooperRegistry::isRegistered(int32_t handlerId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.count(handlerId) != 0;
}

int LooperRegistry::postMessage(const Event& event, int64_t delayUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(event.mTarget);
  if (it == entries_.end()) {
    KLOGE("failed to post message .Target handler not registered.\n");
    return -2;
  }
  if (!it->second.looper) {
    KLOGE("failed to post message. Target handler %d still registered, but object gone.\n", event.mTarget);
    // A busy entry is kept, because the Done of its delivery still looks it up.
    if (it->second.busy == 0) entries_.erase(it);
    return -2;
  }
  // Enqueue takes the Looper's lock while the registry lock is held, which is the fixed lock
  // order.
  it->second.looper->enqueue(event, delayUs);
  return 0;
}

void LooperRegistry::deliverMessage(Event& event) {
  LooperHandler* handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(event.mTarget);
    if (it == entries_.end()) {
      KLOGE("failed to deliver message. Target handler not registered.\n");
      return;
    }
    if (!it->second.handler) {
      KLOGE("failed to deliver message. Target handler %d registered, but object gone.", event.mTarget);
      entries_.erase(it);
      return;
    }
    handler = it->second.handler;
    ++it->second.busy;
    it->second.deliveringThread = std::this_thread::get_id();
  }
  // Done runs even if onEvent throws. It lowers busy, clears the thread id once idle, and wakes
  // unregisterHandler.
  struct Done {
    LooperRegistry* self;
    int32_t id;
    ~Done() {
      std::lock_guard<std::mutex> lock(self->mutex_);
      auto it = self->entries_.find(id);
      if (it != self->entries_.end()) {
        --it->second.busy;
        if (it->second.busy == 0) it->second.deliveringThread = std::thread::id();
      }
      self->idle_.notify_all();
    }
  } done{this, event.mTarget};
  // Called without the registry lock, so onEvent may post messages or unregister.
  handler->onEvent(event);
}

}  // namespace kivo
