/*
 * Thread pool that runs posted closures, immediately or after a delay, on up to max_threads
 * threads started on demand. SequencedWorkerPool forwards to a shared Inner, and each thread holds
 * a shared_ptr to it, so that state outlives the pool object while threads still run. One mutex
 * guards every queue and counter: Post fills ready_ or the time-ordered delayed_ map and then
 * starts a thread or wakes idle ones, while each thread moves due delayed tasks to ready_ and runs
 * one task at a time with the lock released. Shutdown drops queued tasks, waits for running ones
 * and joins the threads.
 */
#include "base/sequenced_worker_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/message_loop.h"
#include "base/platform_thread.h"

namespace base {
namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

class SequencedWorkerPool::Inner : public std::enable_shared_from_this<Inner> {
 public:
  // The loop that MessageLoop::current() returns on a pool thread.
  class PoolLoop : public MessageLoop {
   public:
    explicit PoolLoop(Inner* inner) : inner_(inner) {}
    // Tasks posted through a pool thread's current loop go to the whole pool, not to that thread.
    bool PostTask(const tracked_objects::Location&, const Closure& task) override {
      return inner_->Post(task, TimeDelta());
    }
    bool PostDelayedTask(const tracked_objects::Location&, const Closure& task,
                         TimeDelta delay) override {
      return inner_->Post(task, delay);
    }
    bool BelongsToCurrentThread() const override { return inner_->IsPoolThread(); }

   private:
    Inner* inner_;
  };

  Inner(size_t max_threads, std::string prefix)
      : max_threads_(max_threads ? max_threads : 1), prefix_(std::move(prefix)), loop_(this) {}

  ~Inner() {
    // Threads still listed here are detached, never joined.
    for (auto& t : threads_)
      if (t.joinable()) t.detach();
  }

  bool Post(const Closure& task, TimeDelta delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutdown_) return false;
    if (delay > TimeDelta()) {
      // The delay becomes a steady-clock due time; seq_ breaks ties so tasks due at the same
      // instant keep posting order.
      auto due = Clock::now() + std::chrono::microseconds(delay.InMicroseconds());
      delayed_.emplace(std::make_pair(due, seq_++), task);
    } else {
      ready_.push_back(task);
    }
    // Start a thread when the idle ones cannot take every ready task (a
    // notified thread counts as idle until it wakes up), or when nobody
    // would wait for a delayed task.
    const bool short_of_threads =
        delay > TimeDelta() ? idle_ == 0 : ready_.size() > idle_;
    // With 2 idle threads a third ready task counts as short: a new thread starts if fewer than
    // max_threads exist, otherwise one waiter is woken.
    if (short_of_threads && threads_.size() < max_threads_) {
      size_t index = threads_.size() + 1;
      // The lambda owns a shared_ptr to Inner until ThreadMain returns; index counts from 1 and
      // feeds the thread name.
      threads_.emplace_back([self = shared_from_this(), index] { self->ThreadMain(index); });
      // thread_ids_ is never cleared, so IsPoolThread still recognises these threads after
      // Shutdown moves threads_ out.
      thread_ids_.push_back(threads_.back().get_id());
    } else {
      // Every idle thread re-checks: a new delayed task may be due sooner
      // than the one they wait for.
      if (delay > TimeDelta())
        cv_.notify_all();
      else
        cv_.notify_one();
    }
    return true;
  }

  void Shutdown() {
    std::deque<Closure> dropped;
    std::multimap<std::pair<Clock::time_point, uint64_t>, Closure> dropped_delayed;
    std::vector<std::thread> threads;
    // Evaluated before locking because IsPoolThread takes mutex_ itself and std::mutex is not
    // recursive.
    const bool on_pool_thread = IsPoolThread();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      shutdown_ = true;
      // Queued tasks are swapped out and destroyed at function exit without running.
      dropped.swap(ready_);
      dropped_delayed.swap(delayed_);
      cv_.notify_all();
      // Let running tasks finish (not our own, when called from a task).
      const int own = on_pool_thread ? 1 : 0;
      // Threads decrement running_ after each task and notify done_cv_ once shutdown_ is set.
      done_cv_.wait(lock, [&] { return running_ <= own; });
      threads.swap(threads_);
    }
    for (auto& t : threads) {
      // A pool thread that calls Shutdown cannot join itself, so its own thread is detached.
      if (t.get_id() == std::this_thread::get_id())
        t.detach();
      else if (t.joinable())
        t.join();
    }
  }

  bool IsShutdown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shutdown_;
  }

  bool IsPoolThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Scans the id of every thread the pool has started.
    for (auto id : thread_ids_)
      if (id == std::this_thread::get_id()) return true;
    return false;
  }

  size_t thread_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_ids_.size();
  }

  size_t max_threads() const { return max_threads_; }
  const std::string& prefix() const { return prefix_; }

 private:
  void ThreadMain(size_t index) {
    // Prefix "io" and index 3 give "io/3", with the prefix cut if needed to fit the name limit.
    PlatformThread::SetName(PlatformThread::MakeName(prefix_, "/" + std::to_string(index)));
    MessageLoop::SetCurrentForThread(&loop_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Checked before each task, so tasks still queued when shutdown begins never run.
      if (shutdown_) break;
      auto now = Clock::now();
      // Due delayed tasks move to ready_ in due-time order.
      while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
        ready_.push_back(std::move(delayed_.begin()->second));
        delayed_.erase(delayed_.begin());
      }
      if (!ready_.empty()) {
        Closure task = std::move(ready_.front());
        ready_.pop_front();
        ++running_;
        // The lock is released so the task can post more work; resetting the closure before
        // relocking frees what it holds outside the lock.
        lock.unlock();
        task.Run();
        task.Reset();
        lock.lock();
        --running_;
        if (shutdown_) done_cv_.notify_all();
        continue;
      }
      // idle_ counts waiting threads for Post's start-or-wake decision.
      ++idle_;
      if (delayed_.empty()) {
        cv_.wait(lock);
      } else {
        // A copy: the node may be gone while this thread waits.
        const Clock::time_point due = delayed_.begin()->first.first;
        // Wakes at the earliest due time or on notify; spurious wakeups just loop and re-check.
        cv_.wait_until(lock, due);
      }
      --idle_;
    }
    // Clears this thread's current loop so it no longer points into Inner.
    MessageLoop::SetCurrentForThread(nullptr);
  }

  const size_t max_threads_;
  const std::string prefix_;
  PoolLoop loop_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  bool shutdown_ = false;
  size_t idle_ = 0;
  int running_ = 0;
  uint64_t seq_ = 0;
  std::deque<Closure> ready_;
  std::multimap<std::pair<Clock::time_point, uint64_t>, Closure> delayed_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> thread_ids_;
};

SequencedWorkerPool::SequencedWorkerPool(size_t max_threads, const std::string& thread_name_prefix)
    : inner_(std::make_shared<Inner>(max_threads, thread_name_prefix)) {}

// Destroying the pool shuts it down, blocking until running tasks finish.
SequencedWorkerPool::~SequencedWorkerPool() { inner_->Shutdown(); }

bool SequencedWorkerPool::PostWorkerTask(const tracked_objects::Location&, const Closure& task) {
  return inner_->Post(task, TimeDelta());
}

bool SequencedWorkerPool::PostDelayedWorkerTask(const tracked_objects::Location&,
                                                const Closure& task, TimeDelta delay) {
  return inner_->Post(task, delay);
}

// The int argument is ignored.
void SequencedWorkerPool::Shutdown(int) { inner_->Shutdown(); }
bool SequencedWorkerPool::IsShutdownInProgress() const { return inner_->IsShutdown(); }
bool SequencedWorkerPool::RunsTasksOnCurrentThread() const { return inner_->IsPoolThread(); }
size_t SequencedWorkerPool::max_threads() const { return inner_->max_threads(); }
size_t SequencedWorkerPool::thread_count() const { return inner_->thread_count(); }
const std::string& SequencedWorkerPool::thread_name_prefix() const { return inner_->prefix(); }

}  // namespace base
