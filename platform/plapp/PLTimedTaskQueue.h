// A serial queue on one worker thread with delayed tasks (the extension's
// "Finder-Sync-DB" queue).
// Thread use: post/postDelayed from any thread; tasks run on the worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class PLTimedTaskQueue {
 public:
  explicit PLTimedTaskQueue(std::string name);
  ~PLTimedTaskQueue();  // drops pending tasks and joins the worker
  PLTimedTaskQueue(const PLTimedTaskQueue&) = delete;
  PLTimedTaskQueue& operator=(const PLTimedTaskQueue&) = delete;

  void post(std::function<void()> task) { postDelayed(std::chrono::milliseconds(0), std::move(task)); }
  void postDelayed(std::chrono::milliseconds delay, std::function<void()> task);
  bool isWorkerThread() const { return std::this_thread::get_id() == worker_.get_id(); }
  size_t pending() const;
  // Blocks until every task due by now has run (tests).
  void flush();

 private:
  void run();

  const std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};
