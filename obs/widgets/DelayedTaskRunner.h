// One background thread that runs posted tasks once after their delay.
// Post() may be called from any thread; tasks run on the runner's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class DelayedTaskRunner {
 public:
  DelayedTaskRunner();
  ~DelayedTaskRunner();

  DelayedTaskRunner(const DelayedTaskRunner&) = delete;
  DelayedTaskRunner& operator=(const DelayedTaskRunner&) = delete;

  // The process-wide runner (never destroyed).
  static DelayedTaskRunner& Shared();

  void Post(std::function<void()> task, std::chrono::microseconds delay);

 private:
  void Run();

  std::mutex mutex;
  std::condition_variable wake;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks;
  bool stopping = false;
  std::thread thread;
};
