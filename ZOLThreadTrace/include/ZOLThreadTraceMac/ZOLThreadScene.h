// A captured stack with a title, for later reporting. Plain value; capture
// operations may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZOLThreadTraceMac/zol_backtrace.h"

class ZOLThreadScene {
 public:
  std::vector<uint64_t> threadScene;  // return addresses
  std::string sceneTitle;

  // The thread's stack (parked while read, unless it is the caller) with the
  // title "CPU %.1f%%, Memory %.1fMB".
  static ZOLThreadScene captureSceneForThread(zol_thread_t thread);
  // The scene of the task's thread at that position; none when out of range.
  static std::optional<ZOLThreadScene> captureSceneForThreadIndex(size_t index);
};
