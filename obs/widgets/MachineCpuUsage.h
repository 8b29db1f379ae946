// Whole-machine CPU usage from /proc/stat between start and query, in
// percent of all processors (the unit of libobs's process CPU tracker).
// A tracker is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

class MachineCpuUsage {
 public:
  // `statPath` is /proc/stat unless a test gives another file.
  explicit MachineCpuUsage(std::string statPath = "/proc/stat");

  MachineCpuUsage(const MachineCpuUsage&) = delete;
  MachineCpuUsage& operator=(const MachineCpuUsage&) = delete;

  // Busy share since construction (0 when nothing can be read or no time passed).
  double Query() const;

  struct Times {
    uint64_t busy = 0;
    uint64_t total = 0;
  };
  static bool ReadTimes(const std::string& statPath, Times& times);

 private:
  std::string statPath;
  Times start;
  bool valid;
};
