/*
 * NowMs reads CLOCK_MONOTONIC, which never steps; WallClockMs reads system_clock, which can be
 * changed.
 */
#include "kivo_clock.h"

#include <chrono>
#include <ctime>

namespace kivo {

uint64_t NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kivo
