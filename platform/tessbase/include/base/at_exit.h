// The process's at-exit handling. main() creates one AtExitManager before
// anything else of the library; its destruction runs the registered
// callbacks in reverse order of registration. A manager created while
// another exists shadows it until destroyed (tests use this).
// Thread: registration from any thread; construction/destruction on one.
#pragma once

#include "base/callback.h"

namespace base {

class AtExitManager {
 public:
  using AtExitCallbackType = void (*)(void*);

  AtExitManager();
  ~AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;
  AtExitManager(AtExitManager&&) = delete;
  AtExitManager& operator=(AtExitManager&&) = delete;

  // Both return false (and do nothing) when no manager exists.
  static bool RegisterCallback(AtExitCallbackType func, void* param);
  static bool RegisterTask(const Closure& task);
  // Runs (and forgets) the callbacks registered so far, newest first.
  static void ProcessCallbacksNow();
  static bool IsActive();

 private:
  struct Impl;
  Impl* impl_;
  AtExitManager* previous_;
};

}  // namespace base
