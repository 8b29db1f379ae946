// The studio's shared background work: the process-wide pool "worker_pool"
// (8 threads, created on first use, shut down by the at-exit handling) and
// the one-thread pool "ipc_worker".
// Thread: every function may be called from any thread once main() has set
// up the base library. Callbacks run on pool threads, except those of
// PostDelayedUITask, which run on the UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "base/callback.h"
#include "base/sequenced_worker_pool.h"
#include "base/time.h"

namespace task_pool {

// Runs once on a worker_pool thread, as soon as a thread is free.
void PostTask(const base::Closure& task);
// Runs once on a worker_pool thread, no earlier than `delay`.
void PostDelayedTask(const base::Closure& task, base::TimeDelta delay);
// The delay elapses on worker_pool, then the task is posted to the UI loop:
// it runs on the UI thread, never inline, even with a zero delay.
void PostDelayedUITask(const base::Closure& task, base::TimeDelta delay);

// Repeat token of PostDelayedTaskEx: only its lifetime matters.
using RepeatToken = std::shared_ptr<uint32_t>;

// Runs `task` on worker_pool every `interval` (first run one interval after
// the call, runs spaced start to start) while the returned token is alive.
// Releasing the token stops the repetition at the next firing; a run that
// already started completes.
RepeatToken PostDelayedTaskEx(const base::Closure& task, base::TimeDelta interval);

class simple_task_closure {
 public:
  explicit simple_task_closure(const base::Closure& task) : task_(task) {}
  virtual ~simple_task_closure() = default;
  virtual void run() { task_.Run(); }

 protected:
  base::Closure task_;
};

class timer_task_closure : public simple_task_closure {
 public:
  timer_task_closure(const base::Closure& task, const RepeatToken& token)
      : simple_task_closure(task), token_ptr_(token.get()), token_(token) {}
  std::shared_ptr<uint32_t> lock() const { return token_.lock(); }
  std::shared_ptr<timer_task_closure> copy() const {
    return std::make_shared<timer_task_closure>(*this);
  }

 private:
  uint32_t* token_ptr_;  // identity only; never read
  std::weak_ptr<uint32_t> token_;
};

// One repetition of a repeating task (runs on a worker_pool thread).
void timerex_func(std::shared_ptr<timer_task_closure> closure, base::TimeDelta interval);

// The pools themselves (created on first use).
scoped_refptr<base::SequencedWorkerPool> WorkerPool();
scoped_refptr<base::SequencedWorkerPool> IpcWorker();

// Tests: every delay and interval is multiplied by `scale` (1.0 normally).
void SetTimeScaleForTesting(double scale);
double TimeScale();

}  // namespace task_pool
