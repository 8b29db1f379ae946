// A program whose every case skips, built with a leak check: one case loses
// a block of memory before it skips, so the check fails at exit.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "support/skip_reasons.h"

TEST(LeakSample, Skips) { GTEST_SKIP() << PELLUM_SKIP_NEEDS_PRIVILEGE "root"; }
TEST(LeakSample, LosesMemoryThenSkips) {
  // On a thread of its own, whose stack is gone when the check runs: no stale
  // copy of the pointer is left anywhere for the check to take as a reference.
  std::thread([] {
    char* volatile block = new char[4096];
    std::memset(block, 1, 4096);
    block = nullptr;
  }).join();
  GTEST_SKIP() << PELLUM_SKIP_NEEDS_PRIVILEGE "root";
}
