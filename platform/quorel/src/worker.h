// A named thread running tasks in time order (first in, first out for the
// same time). Stop() drops what has not started and joins the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace quorel {

// Name of the library thread the caller runs on; "caller" elsewhere.
const char* CurrentThreadName();

class Worker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Worker(const char* name) : name_(name) {}
  ~Worker() { Stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void Start();
  void Stop();
  bool OnThread() const { return running_on_ == std::this_thread::get_id(); }
  const char* name() const { return name_; }

  bool Post(std::function<void()> fn) { return PostAt(Clock::now(), std::move(fn)); }
  bool PostAfter(int delay_ms, std::function<void()> fn) {
    return PostAt(Clock::now() + std::chrono::milliseconds(delay_ms), std::move(fn));
  }
  bool PostAt(Clock::time_point when, std::function<void()> fn);
  // Runs `fn` on this thread and waits for it (inline when already on it).
  // False when the thread has stopped or stops before running it.
  bool RunAndWait(const std::function<void()>& fn);

 private:
  void Loop();

  const char* name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> tasks_;
  uint64_t seq_ = 0;
  bool stop_ = false;
  bool started_ = false;
  std::thread thread_;
  std::atomic<std::thread::id> running_on_{};
};

}  // namespace quorel
