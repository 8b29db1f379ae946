// The capture threads of live sources, so the module can stop them all when
// libobs unloads it: obs_shutdown unloads modules before it destroys the
// sources still alive and tears audio and video down around them, and a
// device thread must not keep pushing into libobs by then.
// Threads: any thread; a stop function runs under the registry's lock and
// must not call back into it.
#pragma once

#include <functional>

struct obs_source_info;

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
  // Makes StopAll run from the type's free_type_data: obs_shutdown frees the
  // types' data first, before it stops video and closes the audio output
  // (it unloads modules only after that), so no device thread pushes into
  // a torn-down libobs. For the types whose sources have threads.
  static void StopAllAtShutdown(obs_source_info* info);
  static bool CanStart();
};

}  // namespace sorvi_plugins
