/*
 * Runs posted tasks in FIFO order and named timers on a single worker thread started by the
 * constructor. Tasks always take priority: timers are examined only when the task list is empty. A
 * timer is rescheduled by reusing its name, and each schedule stamps a new generation so the loop
 * can tell a timer it fired from a replacement. Destruction discards pending tasks and timers and
 * stops the loop.
 */
#include "ZOLThreadTraceMac/ZOLSerialQueue.h"

#include <pthread.h>

ZOLSerialQueue::ZOLSerialQueue(std::string label) : label_(std::move(label)) {
  worker_ = std::thread([this] { run(); });
}

ZOLSerialQueue::~ZOLSerialQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    tasks_.clear();
    timers_.clear();
  }
  wake_.notify_all();
  if (worker_.get_id() == std::this_thread::get_id())
    worker_.detach();  // destroyed by its own task: the loop ends on return
  else
    worker_.join();
}

void ZOLSerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

void ZOLSerialQueue::scheduleTimer(const std::string& name, std::chrono::nanoseconds interval,
                                   std::function<void()> action, bool repeats) {
  if (name.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    // Reusing a name replaces the timer; the first fire is one interval after scheduling.
    timers_[name] = Timer{interval, std::move(action), repeats, std::chrono::steady_clock::now() + interval,
                          ++generation_};
  }
  wake_.notify_all();
}

void ZOLSerialQueue::cancelTimer(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  timers_.erase(name);
}

bool ZOLSerialQueue::hasTimer(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.count(name) != 0;
}

bool ZOLSerialQueue::isCurrentThread() const { return worker_.get_id() == std::this_thread::get_id(); }

void ZOLSerialQueue::run() {
  // Linux thread names are limited to 15 characters plus the terminator.
  pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    auto next = timers_.end();
    // Linear scan for the timer due soonest.
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (next == timers_.end() || it->second.due < next->second.due) next = it;
    if (next == timers_.end()) {
      wake_.wait(lock);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (next->second.due > now) {
      // A copy: the timer may be cancelled while the lock is released.
      const std::chrono::steady_clock::time_point due = next->second.due;
      // Waiting on the condition variable lets a new task or timer cut the wait short; the loop
      // then re-evaluates.
      wake_.wait_until(lock, due);
      continue;
    }
    const std::string name = next->first;
    const uint64_t generation = next->second.generation;
    // The action is copied so it can run with the lock released, even if the timer is cancelled or
    // replaced meanwhile.
    std::function<void()> action = next->second.action;
    if (next->second.repeats) {
      // Keep the period; after a long action, do not fire a burst to catch up.
      next->second.due += next->second.interval;
      if (next->second.due < now) next->second.due = now + next->second.interval;
    }
    lock.unlock();
    action();
    lock.lock();
    auto it = timers_.find(name);
    // A one-shot timer is erased after running only if its generation is unchanged, so a timer
    // rescheduled from inside its own action survives.
    if (it != timers_.end() && it->second.generation == generation && !it->second.repeats) timers_.erase(it);
  }
}
