// A task queued on a Looper. Threads: created by any thread, run and released on the
// loop thread (or released unrun when the Looper stops or is destroyed).
#pragma once

namespace kivo {

class LooperTask {
 public:
  LooperTask() = default;
  LooperTask(const LooperTask&) = delete;
  LooperTask& operator=(const LooperTask&) = delete;
  LooperTask(LooperTask&&) = delete;
  LooperTask& operator=(LooperTask&&) = delete;

  virtual void run() = 0;
  // Destroys the task; called once for every queued task, whether it ran or not.
  virtual void release() { delete this; }

 protected:
  virtual ~LooperTask() = default;
};

}  // namespace kivo
