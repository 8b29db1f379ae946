/*
 * Lets any thread post tasks for a chosen thread that drains them with runPending or
 * waitAndRunPending. Posters hold only a weak reference to the queue, so tasks posted after this
 * object is gone are dropped.
 */
#include "ZOLThreadTraceMac/ZOLMainThreadPoster.h"

ZOLQueueMainThreadPoster::ZOLQueueMainThreadPoster() : queue_(std::make_shared<Queue>()) {}

ZOLMainThreadPoster ZOLQueueMainThreadPoster::poster() const {
  std::weak_ptr<Queue> weak = queue_;
  return [weak](std::function<void()> task) {
    if (auto queue = weak.lock()) {
      {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->tasks.push_back(std::move(task));
      }
      queue->ready.notify_all();
    }
  };
}

size_t ZOLQueueMainThreadPoster::runPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    // The batch is swapped out and run without the lock, so tasks may post more tasks; those run
    // on the next call.
    batch.swap(queue_->tasks);
  }
  for (auto& task : batch) task();
  return batch.size();
}

size_t ZOLQueueMainThreadPoster::pending() const {
  std::lock_guard<std::mutex> lock(queue_->mutex);
  return queue_->tasks.size();
}

size_t ZOLQueueMainThreadPoster::waitAndRunPending(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(queue_->mutex);
    // Returns early when a task arrives, otherwise after the timeout; either way it then runs
    // whatever is pending, possibly nothing.
    queue_->ready.wait_for(lock, timeout, [&] { return !queue_->tasks.empty(); });
  }
  return runPending();
}
