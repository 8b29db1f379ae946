/*
 * Runs posted tasks one at a time on a single worker thread, ordered by due time, with tasks of
 * equal due time in posting order. postDelayed stores each task in the multimap under its deadline
 * and wakes the worker. The destructor clears the map under the lock, so tasks not yet run are
 * dropped.
 */
#include "PLTimedTaskQueue.h"

#include <pthread.h>

#include <future>

PLTimedTaskQueue::PLTimedTaskQueue(std::string name) : name_(std::move(name)) {
  worker_ = std::thread([this] { run(); });
}

PLTimedTaskQueue::~PLTimedTaskQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void PLTimedTaskQueue::postDelayed(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  cv_.notify_all();
}

size_t PLTimedTaskQueue::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void PLTimedTaskQueue::flush() {
  if (isWorkerThread()) return;
  std::promise<void> done;
  post([&] { done.set_value(); });
  done.get_future().wait();
}

void PLTimedTaskQueue::run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = tasks_.begin();
    const auto due = first->first;  // the entry may be gone once the lock is released
    if (due > std::chrono::steady_clock::now()) {
      cv_.wait_until(lock, due);
      continue;
    }
    // The task is moved out and erased before the lock is released, so postDelayed and pending can
    // run during it and a task may post further tasks.
    std::function<void()> task = std::move(first->second);
    tasks_.erase(first);
    lock.unlock();
    task();
    lock.lock();
  }
}
