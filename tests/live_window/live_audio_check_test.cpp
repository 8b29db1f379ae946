// The periodic audio check: every 3 s on the main window from its set-up on,
// one task per process even with a second main window. A loaded machine may
// stretch the gaps between runs but never shorten them: the runs are checked
// against the interval from below, and waited for with a generous time-out.
#include <gtest/gtest.h>

#include <chrono>

#include "AudioCheckClock.h"
#include "LiveWindowHarness.h"
#include "obs/base/task_pool.h"
#include "support/test_loop.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;

long Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

TEST(LiveAudioCheckTest, RunsEveryThreeSecondsFromTheSetUpAndOnlyOncePerProcess) {
  OBSBasic* main = Window();
  const double interval = 3000 * task_pool::TimeScale();
  const auto never = std::chrono::milliseconds(static_cast<int>(interval * 10));
  ASSERT_TRUE(WaitFor([&] { return main->AudioCheckRuns().size() >= 2; }, never));
  // The set-up schedules the check; the n-th run comes no earlier than n
  // intervals after it (each run schedules the next as it starts). (The
  // set-up itself takes a while, so its start is not the clock's zero.)
  const auto start = AudioCheckStartTime();
  EXPECT_GE(start, main->SorviUIInitTime());
  const auto& runs = main->AudioCheckRuns();
  EXPECT_GE(Ms(runs[0] - start), interval - 1);
  EXPECT_GE(Ms(runs[1] - start), 2 * interval - 1);
  EXPECT_EQ(1, OBSBasic::AudioCheckStarts());

  // A second main window's set-up adds no task; the runs stay on the
  // application's main window.
  auto* second = new OBSBasic();
  EXPECT_EQ(1, OBSBasic::AudioCheckStarts());
  const size_t seen = main->AudioCheckRuns().size();
  ASSERT_TRUE(WaitFor([&] { return main->AudioCheckRuns().size() >= seen + 2; }, never));
  const auto& later = main->AudioCheckRuns();
  for (size_t i = seen; i < later.size(); ++i) EXPECT_GE(Ms(later[i] - start), interval * (i + 1) - 1) << i;
  EXPECT_TRUE(second->AudioCheckRuns().empty());
  delete second;

  // Without a main window the check keeps firing and does nothing.
  delete Window();
  ASSERT_EQ(nullptr, Window());
  const int ticks = OBSBasic::AudioCheckTicks();
  ASSERT_TRUE(WaitFor([&] { return OBSBasic::AudioCheckTicks() >= ticks + 1; }, never));
  pellum::test::RunLoopFor(std::chrono::milliseconds(100));  // its UI half runs and finds no window
}

}  // namespace
