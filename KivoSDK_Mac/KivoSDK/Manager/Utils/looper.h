// Event-loop thread with a time-ordered message queue, a FIFO task queue and repeating timers.
// Threads: postRunnable, addTimer, cancelTimer, enqueue and stop may be called from any
// thread; tasks, timer callbacks and handlers run on the loop thread only. Destroy a Looper
// from another thread, never while holding a lock that loop-thread code may wait for.
#pragma once

#include "event.h"
#include "looper_task.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

namespace kivo {

class Looper {
 public:
  explicit Looper(std::string name);
  Looper(const Looper&) = delete;
  Looper& operator=(const Looper&) = delete;
  Looper(Looper&&) = delete;
  Looper& operator=(Looper&&) = delete;
  virtual ~Looper();

  int start();
  int stop();

  int32_t addTimer(int intervalMs, LooperTimerCallback callback, void* arg);
  void cancelTimer(int32_t timerId);
  void postRunnable(LooperTask* task);

  // Queues a copy of the message, due after delayUs microseconds (negative counts as 0).
  void enqueue(const Event& event, int64_t delayUs);

  const std::string& name() const { return name_; }
  bool isLoopThread() const { return std::this_thread::get_id() == loopThreadId_.load(); }
  size_t pendingMessages();
  size_t pendingTasks();

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    Clock::time_point due;
    Event event;
    int64_t periodUs;
  };

  void enqueueLocked(const Event& event, int64_t delayUs);
  void loop();

  std::list<Pending> messages_;
  std::mutex mutex_;
  std::condition_variable cond_;
  const std::string name_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  bool launched_ = false;
  std::atomic<std::thread::id> loopThreadId_{};
  int32_t nextTimerId_ = 0;
  int32_t firingTimerId_ = -1;
  std::unordered_set<int32_t> cancelledWhileFiring_;
  std::deque<LooperTask*> tasks_;
};

}  // namespace kivo
