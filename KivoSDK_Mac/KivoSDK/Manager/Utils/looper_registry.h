// Process-wide map from handler id to {Looper, handler}.
// Threads: every operation may be called from any thread; deliverMessage is called by
// loop threads. The registry lock is taken before a Looper's lock, never after.
#pragma once

#include "event.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace kivo {

class Looper;
class LooperHandler;

class LooperRegistry {
 public:
  static LooperRegistry& instance();

  LooperRegistry(const LooperRegistry&) = delete;
  LooperRegistry& operator=(const LooperRegistry&) = delete;
  LooperRegistry(LooperRegistry&&) = delete;
  LooperRegistry& operator=(LooperRegistry&&) = delete;

  // New id for the handler, or -1 when it is already registered.
  int32_t registerHandler(Looper* looper, LooperHandler* handler);
  // Removes the handler's entry; waits while another thread delivers to it.
  void unregisterHandler(LooperHandler* handler);
  // Called by a Looper that goes away: its entries keep their handler but lose the Looper.
  void forgetLooper(Looper* looper);
  // 0 when queued, -2 when the target is unknown or its Looper is gone. Delay in microseconds.
  int postMessage(const Event& event, int64_t delayUs);
  void deliverMessage(Event& event);

  bool isRegistered(int32_t handlerId);

 private:
  LooperRegistry() = default;

  struct Entry {
    Looper* looper = nullptr;
    LooperHandler* handler = nullptr;
    int busy = 0;
    std::thread::id deliveringThread;
  };

  std::mutex mutex_;
  std::condition_variable idle_;
  std::map<int32_t, Entry> entries_;
  int32_t nextId_ = 0;
};

inline int32_t registerHandler(Looper* looper, LooperHandler* handler) {
  return LooperRegistry::instance().registerHandler(looper, handler);
}
inline int postMessage(const Event& event, int64_t delayUs = 0) {
  return LooperRegistry::instance().postMessage(event, delayUs);
}

}  // namespace kivo
