// A named pool of exactly one thread: posted tasks run one at a time in
// posting order. Post may be called from any thread; Shutdown lets the running
// task finish, runs nothing further and joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace hostlink {

class SerialWorker {
 public:
  explicit SerialWorker(std::string name);
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // False once the worker has been shut down.
  bool Post(std::function<void()> task);
  void Shutdown();
  // Blocks until every task posted before this call has run (tests, tear-down).
  void Flush();

 private:
  void Run();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace hostlink
