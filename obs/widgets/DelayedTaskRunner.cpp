/*
 * Runs posted callbacks on one worker thread in due-time order. Post stores each callback in a
 * time-keyed multimap under the mutex and wakes the worker, which sleeps until the earliest one is
 * due. Destruction stops the loop and joins the thread, and tasks not yet run are dropped.
 */
#include "DelayedTaskRunner.h"

// thread is declared after mutex, wake, tasks and stopping, so all of them exist before Run
// starts.
DelayedTaskRunner::DelayedTaskRunner() : thread([this] { Run(); }) {}

DelayedTaskRunner::~DelayedTaskRunner() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  thread.join();
}

DelayedTaskRunner& DelayedTaskRunner::Shared() {
  static DelayedTaskRunner* runner = new DelayedTaskRunner;
  return *runner;
}

void DelayedTaskRunner::Post(std::function<void()> task, std::chrono::microseconds delay) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  wake.notify_all();
}

void DelayedTaskRunner::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopping) {
    if (tasks.empty()) {
      wake.wait(lock);
      continue;
    }
    const auto due = tasks.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      // After any wake the loop re-checks, since a newly posted task may now be the earliest.
      wake.wait_until(lock, due);
      continue;
    }
    std::function<void()> task = std::move(tasks.begin()->second);
    tasks.erase(tasks.begin());
    // The lock is released while a task runs, so the task and other threads can Post without
    // blocking.
    lock.unlock();
    task();
    lock.lock();
  }
}
