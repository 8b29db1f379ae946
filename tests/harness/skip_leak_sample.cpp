// A program whose every case skips, built with a leak check: one case loses
// a block of memory before it skips, so the check fails at exit.
#include <gtest/gtest.h>

#include "support/skip_reasons.h"

namespace {
char* volatile g_block = nullptr;
}

TEST(LeakSample, Skips) { GTEST_SKIP() << PELLUM_SKIP_NEEDS_PRIVILEGE "root"; }
TEST(LeakSample, LosesMemoryThenSkips) {
  g_block = new char[4096];
  g_block[0] = 1;
  g_block = nullptr;
  GTEST_SKIP() << PELLUM_SKIP_NEEDS_PRIVILEGE "root";
}
