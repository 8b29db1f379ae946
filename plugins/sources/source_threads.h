// The capture threads of live sources, so the module can stop them all when
// libobs unloads it: obs_shutdown unloads modules before it destroys the
// sources still alive and tears audio and video down around them, and a
// device thread must not keep pushing into libobs by then.
// Threads: any thread; a stop function runs under the registry's lock and
// must not call back into it.
#pragma once

#include <functional>

namespace sorvi_plugins {

class SourceThreads {
 public:
  SourceThreads() = delete;

  // `stop` ends (and joins) the threads of `owner`. Add before the owner's
  // first thread starts, Remove before the owner goes away.
  static void Add(const void* owner, std::function<void()> stop);
  static void Remove(const void* owner);

  // Module unload: runs every stop function; until the next Resume, threads
  // must not be started (CanStart is false).
  static void StopAll();
  // Module load.
  static void Resume();
  static bool CanStart();
};

}  // namespace sorvi_plugins
