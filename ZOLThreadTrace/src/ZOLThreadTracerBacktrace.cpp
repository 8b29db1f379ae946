/*
 * Walks a thread's stack into return addresses and pairs each with the name of the file that
 * contains it.
 */
#include <cstdio>

#include "ZOLThreadTraceMac/ZOLThreadTracer.h"

std::vector<uint64_t> ZOLThreadTracer::backtraceThread(zol_thread_t thread) {
  uintptr_t buffer[kMaxBacktraceDepth];
  const int32_t count = zol_backtraceThread(thread, buffer, kMaxBacktraceDepth);
  // A negative count from the walker yields an empty vector.
  return std::vector<uint64_t>(buffer, buffer + (count > 0 ? count : 0));
}

std::vector<std::string> ZOLThreadTracer::backtraceAndSymbolicateThread(zol_thread_t thread) {
  const std::vector<uint64_t> addresses = backtraceThread(thread);
  std::vector<std::string> lines;
  for (size_t i = 0; i < addresses.size(); ++i) {
    zol_address_info info;
    zol_symbolicateAddress(addresses[i], &info);
    // Frames with no file name are skipped but keep their original index, so numbering can have
    // gaps.
    if (!info.dli_fname) continue;
    char prefix[64];
    // The prefix is the frame index and the address in decimal.
    std::snprintf(prefix, sizeof(prefix), "%d %lu ", static_cast<int>(i),
                  static_cast<unsigned long>(addresses[i]));
    lines.push_back(prefix + std::string(info.dli_fname));
  }
  return lines;
}
