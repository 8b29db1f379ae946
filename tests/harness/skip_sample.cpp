// Cases the skip report test runs one at a time (with --gtest_filter).
#include <gtest/gtest.h>

#include <cstdio>

#include "support/skip_reasons.h"

TEST(Sample, Passes) { EXPECT_EQ(2, 1 + 1); }
TEST(Sample, SkipsForNoAcceptedReason) { GTEST_SKIP() << "pulseaudio could not be started"; }
TEST(Sample, SkipsWithoutPrivilege) { GTEST_SKIP() << PELLUM_SKIP_NEEDS_PRIVILEGE "root"; }
TEST(Sample, SkipsInASanitizerBuild) { GTEST_SKIP() << PELLUM_SKIP_SANITIZER_BUILD "a child cannot load it"; }
TEST(Sample, Fails) { ADD_FAILURE() << "meant to fail"; }
// Output that once meant "every case skipped" to CTest, then a failure.
TEST(Sample, PrintsSkipWordsAndFails) {
  std::printf("PELLUM-ALL-SKIPPED\nevery test case skipped: exit 77\n");
  std::fflush(stdout);
  ADD_FAILURE() << "meant to fail after the words";
}
