/*
 * Runs posted tasks one at a time, in posting order, on a thread the constructor starts. Post
 * queues a task under the mutex and wakes the thread. Shutdown sets the stop flag, drops the queue
 * and joins.
 */
#include "SerialWorker.h"

#include <future>

#include <pthread.h>

namespace hostlink {

SerialWorker::SerialWorker(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { Run(); });
}

SerialWorker::~SerialWorker() { Shutdown(); }

bool SerialWorker::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
      return false;
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

void SerialWorker::Flush() {
  std::promise<void> done;
  auto future = done.get_future();
  // Waits until every task posted earlier has run; if the worker is stopping, it returns at once.
  if (!Post([&done] { done.set_value(); }))
    return;
  future.wait();
}

void SerialWorker::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Queued tasks are discarded, not run; a task already running finishes before join returns.
    tasks_.clear();
  }
  cv_.notify_all();
  // The join is skipped when Shutdown runs on the worker thread itself, since a thread cannot join
  // itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
    thread_.join();
}

void SerialWorker::Run() {
  // Linux limits thread names to 15 characters.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_)
        return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace hostlink
