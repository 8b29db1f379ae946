/*
 * Keeps two lazily created SequencedWorkerPool instances behind heap-allocated scoped_refptr slots
 * guarded by one mutex. Each pool registers an AtExitManager callback on creation that shuts it
 * down at exit. All posting goes through WorkerPool, with delays multiplied by a test scale.
 * PostDelayedUITask waits on the pool and then hands the task to the UI loop. PostDelayedTaskEx
 * repeats by having each firing post the next one, holding only a weak reference to the caller's
 * token.
 */
#include "task_pool.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "base/at_exit.h"
#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop.h"

namespace task_pool {
namespace {

std::mutex g_mutex;
// The slots are allocated once and never freed, so the pointer passed to the at-exit callback
// stays valid until the process ends.
scoped_refptr<base::SequencedWorkerPool>* g_worker_pool = nullptr;
scoped_refptr<base::SequencedWorkerPool>* g_ipc_worker = nullptr;

std::atomic<double> g_scale{1.0};

base::TimeDelta Scaled(base::TimeDelta d) {
  double s = g_scale.load();
  // A scale of exactly 1.0 skips the conversion. Scale 0.5 turns a 200 ms delay into 100000
  // microseconds.
  if (s == 1.0) return d;
  return base::TimeDelta::FromMicroseconds(static_cast<int64_t>(d.InMicroseconds() * s));
}

// At exit the pool is shut down and kept: later posts are dropped rather
// than starting a pool that nothing would stop.
void ShutdownPool(void* slot) {
  scoped_refptr<base::SequencedWorkerPool> pool;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto** p = static_cast<scoped_refptr<base::SequencedWorkerPool>**>(slot);
    if (!*p) return;
    pool = **p;
  }
  // Shutdown runs after the lock is released, so a task that calls WorkerPool or IpcWorker while
  // the pool drains does not block on g_mutex.
  pool->Shutdown();
}

scoped_refptr<base::SequencedWorkerPool> GetPool(scoped_refptr<base::SequencedWorkerPool>** slot,
                                                 size_t threads, const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Creation and registration happen under the lock, so racing first callers get one pool and one
  // at-exit callback.
  if (!*slot) {
    *slot = new scoped_refptr<base::SequencedWorkerPool>(new base::SequencedWorkerPool(threads, name));
    base::AtExitManager::RegisterCallback(&ShutdownPool, slot);
  }
  return **slot;
}

}  // namespace

scoped_refptr<base::SequencedWorkerPool> WorkerPool() { return GetPool(&g_worker_pool, 8, "worker_pool"); }
scoped_refptr<base::SequencedWorkerPool> IpcWorker() { return GetPool(&g_ipc_worker, 1, "ipc_worker"); }

// A zero or negative scale falls back to 1.0.
void SetTimeScaleForTesting(double scale) { g_scale.store(scale > 0 ? scale : 1.0); }
double TimeScale() { return g_scale.load(); }

void PostTask(const base::Closure& task) {
  WorkerPool()->PostWorkerTask(FROM_HERE, task);
}

void PostDelayedTask(const base::Closure& task, base::TimeDelta delay) {
  WorkerPool()->PostDelayedWorkerTask(FROM_HERE, task, Scaled(delay));
}

void PostDelayedUITask(const base::Closure& task, base::TimeDelta delay) {
  auto held = std::make_shared<base::Closure>(task);
  PostDelayedTask(base::Closure([held] {
                    // If there is no UI message loop when the delay ends, the task is dropped.
                    if (base::MessageLoop* ui = base::GetUIMessageLoop())
                      ui->PostTask(FROM_HERE, *held);
                  }),
                  delay);
}

void timerex_func(std::shared_ptr<timer_task_closure> closure, base::TimeDelta interval) {
  std::shared_ptr<uint32_t> alive = closure->lock();
  if (!alive) return;  // token released: the repetition ends here
  std::shared_ptr<timer_task_closure> next = closure->copy();
  // The next firing is posted before this run starts. A run longer than the interval can therefore
  // overlap the next one on another pool thread.
  PostDelayedTask(base::Bind(&timerex_func, next, interval), interval);
  closure->run();
}

RepeatToken PostDelayedTaskEx(const base::Closure& task, base::TimeDelta interval) {
  RepeatToken token = std::make_shared<uint32_t>(0);
  auto closure = std::make_shared<timer_task_closure>(task, token);
  // The closure holds only a weak reference to the token. The caller's returned pointer is the
  // only owner that keeps the repetition going.
  PostDelayedTask(base::Bind(&timerex_func, closure, interval), interval);
  return token;
}

}  // namespace task_pool
