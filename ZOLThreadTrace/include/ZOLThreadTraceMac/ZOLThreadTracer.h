// Stack capture of this process's threads. Every operation may be called
// from any thread; backtraces of another thread are only meaningful while it
// is parked (zol_suspendThread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZOLThreadTraceMac/zol_backtrace.h"

class ZOLThreadTracer {
 public:
  ZOLThreadTracer() = delete;

  static constexpr int kMaxBacktraceDepth = 100;

  // Backtrace: return addresses of the thread, at most 100; empty when none.
  static std::vector<uint64_t> backtraceThread(zol_thread_t thread);
  // "%d %lu %s": position, address in decimal, image path, for each address
  // whose image is known; empty when the backtrace is empty.
  static std::vector<std::string> backtraceAndSymbolicateThread(zol_thread_t thread);
};
