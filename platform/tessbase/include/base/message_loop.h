// Message loops. The UI loop runs its tasks inside the Qt event loop of the
// main thread; each worker-pool thread has a loop that posts back to its pool.
// Thread: PostTask/PostDelayedTask from any thread; tasks run on the loop's
// thread. current() answers for the calling thread.
#pragma once

#include "base/callback.h"
#include "base/location.h"
#include "base/time.h"

namespace base {

class MessageLoop {
 public:
  MessageLoop() = default;
  virtual ~MessageLoop() = default;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Queues `task`; it runs once on the loop's thread. Returns false when the
  // loop no longer accepts tasks (the task is then dropped).
  virtual bool PostTask(const tracked_objects::Location& from_here, const Closure& task) = 0;
  virtual bool PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                               TimeDelta delay) = 0;
  virtual bool BelongsToCurrentThread() const = 0;
  bool RunsTasksOnCurrentThread() const { return BelongsToCurrentThread(); }

  // The loop of the calling thread: the UI loop on the main thread, the pool's
  // loop on a worker-pool thread, null elsewhere.
  static MessageLoop* current();

  // Used by loop implementations to mark the calling thread's loop.
  static void SetCurrentForThread(MessageLoop* loop);
};

// Sets up the UI loop on the calling thread (the main thread) and returns
// it. Call once before any run mode starts; later calls return the same
// loop. The Qt application object may be created before or after this:
// tasks posted before the Qt loop runs execute once it runs. Once the Qt
// loop has quit (QCoreApplication::exec returned or the application object
// is gone), further posts are dropped.
MessageLoop* InitUIMessageLoop();
// The UI loop, or null before InitUIMessageLoop.
MessageLoop* GetUIMessageLoop();
// True on the thread that called InitUIMessageLoop.
bool IsUIThread();
// Runs `task` at once when called on the UI thread, else posts it to the UI
// loop. Returns false when the task was dropped.
bool RunOrPostOnUIThread(const tracked_objects::Location& from_here, const Closure& task);

}  // namespace base
