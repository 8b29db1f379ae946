// A reference-counted pool of worker threads (created on demand up to the
// maximum). A pool of one thread runs its tasks strictly in order. Delayed
// tasks run by due time (ties in posting order) on a monotonic clock.
// Shutdown: rejects later posts, drops tasks that have not started, lets
// running tasks finish and waits for them, so that no task of the pool
// runs afterwards.
// Thread: every method may be called from any thread (Shutdown from a pool
// thread does not wait for that thread's own task).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/callback.h"
#include "base/location.h"
#include "base/ref_counted.h"
#include "base/time.h"

namespace base {

class SequencedWorkerPool : public RefCountedThreadSafe<SequencedWorkerPool> {
 public:
  SequencedWorkerPool(size_t max_threads, const std::string& thread_name_prefix);
  SequencedWorkerPool(const SequencedWorkerPool&) = delete;
  SequencedWorkerPool& operator=(const SequencedWorkerPool&) = delete;
  SequencedWorkerPool(SequencedWorkerPool&&) = delete;
  SequencedWorkerPool& operator=(SequencedWorkerPool&&) = delete;

  // Return false (task dropped) after Shutdown.
  bool PostWorkerTask(const tracked_objects::Location& from_here, const Closure& task);
  bool PostDelayedWorkerTask(const tracked_objects::Location& from_here, const Closure& task,
                             TimeDelta delay);
  bool PostTask(const tracked_objects::Location& from_here, const Closure& task) {
    return PostWorkerTask(from_here, task);
  }
  bool PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                       TimeDelta delay) {
    return PostDelayedWorkerTask(from_here, task, delay);
  }

  // The argument is accepted for compatibility; no new task is accepted.
  void Shutdown(int max_new_blocking_tasks_after_shutdown = 0);
  bool IsShutdownInProgress() const;
  bool RunsTasksOnCurrentThread() const;
  size_t max_threads() const;
  // Threads started so far.
  size_t thread_count() const;
  const std::string& thread_name_prefix() const;

 private:
  friend class RefCountedThreadSafe<SequencedWorkerPool>;
  ~SequencedWorkerPool();

  class Inner;
  std::shared_ptr<Inner> inner_;
};

}  // namespace base
