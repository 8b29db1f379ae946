/*
 * Runs one named thread that takes tasks from a map keyed by (due time, post sequence), so equal
 * times run in post order. The lock is released while a task runs, so tasks may post more.
 * RunAndWait blocks on a shared signal that a guard sets from its destructor, so the waiter wakes
 * whether the task ran or Stop dropped it.
 */
#include "worker.h"

namespace quorel {

namespace {
thread_local const char* t_thread_name = "caller";
}

const char* CurrentThreadName() { return t_thread_name; }

void Worker::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  // A second Start does nothing, and after Stop the thread is never restarted because started_
  // stays true.
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { Loop(); });
}

void Worker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // Called from a task on the worker itself, the join is skipped; the loop exits after that task
  // because stop_ is set.
  if (thread_.joinable() && !OnThread()) thread_.join();
  // Tasks that never ran are dropped here, outside the lock: their
  // destructors may wake waiters.
  decltype(tasks_) dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped.swap(tasks_);
  }
}

bool Worker::PostAt(Clock::time_point when, std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return false;
    tasks_.emplace(std::make_pair(when, seq_++), std::move(fn));
  }
  cv_.notify_all();
  return true;
}

namespace {
// Signals its waiter when destroyed, whether the task ran or was dropped.
struct DoneSignal {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
};
struct DoneGuard {
  explicit DoneGuard(std::shared_ptr<DoneSignal> s) : signal(std::move(s)) {}
  DoneGuard(const DoneGuard&) = delete;
  DoneGuard& operator=(const DoneGuard&) = delete;
  std::shared_ptr<DoneSignal> signal;
  ~DoneGuard() {
    std::lock_guard<std::mutex> lock(signal->mu);
    signal->done = true;
    signal->cv.notify_all();
  }
};
}  // namespace

bool Worker::RunAndWait(const std::function<void()>& fn) {
  if (OnThread()) {
    fn();
    return true;
  }
  auto signal = std::make_shared<DoneSignal>();
  // Dropping this reference leaves the task's capture as the only owner, so done is set when the
  // task is destroyed: after running, when dropped, or at once if Post refuses it.
  auto guard = std::make_shared<DoneGuard>(signal);
  // The task uses the caller's fn through a pointer, which stays valid because the caller waits
  // until the task is destroyed.
  const std::function<void()>* body = &fn;
  bool posted = Post([guard, body, signal] {
    (*body)();
    std::lock_guard<std::mutex> lock(signal->mu);
    signal->ran = true;
  });
  guard.reset();
  if (!posted) return false;
  std::unique_lock<std::mutex> lock(signal->mu);
  signal->cv.wait(lock, [&] { return signal->done; });
  return signal->ran;
}

void Worker::Loop() {
  t_thread_name = name_;
  running_on_ = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    if (tasks_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto it = tasks_.begin();
    if (it->first.first > Clock::now()) {
      cv_.wait_until(lock, it->first.first);
      continue;
    }
    std::function<void()> fn = std::move(it->second);
    tasks_.erase(it);
    lock.unlock();
    fn();
    // Clearing fn before relocking runs the captures' destructors, such as DoneGuard's, without
    // mu_ held.
    fn = nullptr;
    lock.lock();
  }
}

}  // namespace quorel
