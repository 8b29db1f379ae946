// A serial queue: one worker thread runs posted tasks and named timers in
// order. Any thread may post, schedule and cancel; tasks and timer actions
// run on the worker only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class ZOLSerialQueue {
 public:
  // The label names the worker thread (the kernel keeps 15 characters).
  explicit ZOLSerialQueue(std::string label);
  // Stops the worker after the task or timer action it is running; tasks
  // still queued are dropped.
  ~ZOLSerialQueue();
  ZOLSerialQueue(const ZOLSerialQueue&) = delete;
  ZOLSerialQueue& operator=(const ZOLSerialQueue&) = delete;

  const std::string& label() const { return label_; }
  void async(std::function<void()> task);
  // First firing one interval from now, then every interval. Scheduling an
  // existing name again resets its period and action. A timer that does not
  // repeat is forgotten after it fired.
  void scheduleTimer(const std::string& name, std::chrono::nanoseconds interval, std::function<void()> action,
                     bool repeats);
  void cancelTimer(const std::string& name);
  bool hasTimer(const std::string& name) const;
  bool isCurrentThread() const;

 private:
  struct Timer {
    std::chrono::nanoseconds interval;
    std::function<void()> action;
    bool repeats;
    std::chrono::steady_clock::time_point due;
    uint64_t generation;
  };
  void run();

  std::string label_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::string, Timer> timers_;
  uint64_t generation_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};
