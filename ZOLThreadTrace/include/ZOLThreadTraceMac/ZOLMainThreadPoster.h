// The host's way of running a task on its main thread, and a plain queue
// poster for hosts (and tests) that drain a queue from their own main loop.
// The poster may be called from any thread; posted tasks run on the thread
// that drains the queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

using ZOLMainThreadPoster = std::function<void(std::function<void()>)>;

class ZOLQueueMainThreadPoster {
 public:
  ZOLQueueMainThreadPoster();
  ZOLQueueMainThreadPoster(const ZOLQueueMainThreadPoster&) = delete;
  ZOLQueueMainThreadPoster& operator=(const ZOLQueueMainThreadPoster&) = delete;

  // A poster that stays safe to call after this object is gone (tasks are
  // then dropped).
  ZOLMainThreadPoster poster() const;
  // Runs every queued task on the calling thread; returns how many ran.
  size_t runPending();
  // Waits up to the timeout for a task, then runs the queued ones.
  size_t waitAndRunPending(std::chrono::milliseconds timeout);
  // How many tasks wait to be run.
  size_t pending() const;

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
  };
  std::shared_ptr<Queue> queue_;
};
