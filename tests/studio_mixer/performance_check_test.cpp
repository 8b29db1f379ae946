// The performance check with a fake frame-rate source and a fake clock:
// when toasts may come, the thresholds, the 60 s spacing and the stuck
// report from the 51st tick on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "PerformanceCheck.h"

namespace {

// The defaults trip none of the thresholds checked in ThresholdsAreStrict: drawn 30 is not below
// 18, and lag, drop and skip of 0 are not above 5.
struct Rates {
  double total = 30, lag = 0, drop = 0, skip = 0, drawn = 30;
};

// The test writes `next`; ProcessFrameRate copies it into `current`, so the getters report new
// values only after the check has sampled. `samples` counts those sampling calls.
class FakeRates : public PerformanceCheck::FrameRateSource {
 public:
  Rates next;
  int samples = 0;
  void ProcessFrameRate() override {
    current = next;
    samples++;
  }
  double GetTotalFrameRate() const override { return current.total; }
  double GetLagFrameRate() const override { return current.lag; }
  double GetDropFrameRate() const override { return current.drop; }
  double GetSkipFrameRate() const override { return current.skip; }
  double GetDrawnFrameRate() const override { return current.drawn; }

 private:
  Rates current;
};

// Nanoseconds per second, the unit that nowNs returns.
constexpr uint64_t kSecond = 1000000000ull;

class PerformanceCheckTest : public ::testing::Test {
 protected:
  PerformanceCheckTest() {
    PerformanceCheck::Sinks sinks;
    // The check reads the fixture's `now` as its clock, so only Tick or direct assignments move
    // time forward.
    sinks.nowNs = [this] { return now; };
    sinks.showToast = [this](const char* key) { toasts.emplace_back(key); };
    sinks.reportStuck = [this](bool stuck, int lag, int skip, int drop) {
      reports.emplace_back(stuck, lag, skip, drop);
    };
    // The check gets the fixture's own ProcessState rather than SharedProcessState(), so every
    // test starts with zero toast ticks and no reasons reported.
    check = std::make_unique<PerformanceCheck>(&rates, std::move(sinks), &state);
  }
  // One timer tick, 5 s after the previous one.
  void Tick() {
    now += 5 * kSecond;
    check->Tick();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; i++) Tick();
  }

  uint64_t now = 1000 * kSecond;
  FakeRates rates;
  PerformanceCheck::ProcessState state;
  std::vector<std::string> toasts;
  std::vector<std::tuple<bool, int, int, int>> reports;
  std::unique_ptr<PerformanceCheck> check;
};

TEST_F(PerformanceCheckTest, NoToastDuringTheFirstSixTicksWhateverTheRates) {
  // Fields are total, lag, drop, skip, drawn. Drawn 0 and lag 100 and skip 100 raise
  // PerformanceToast, and drop 100 raises ToastNetworkPoor.
  rates.next = {0, 100, 100, 100, 0};
  Ticks(6);
  EXPECT_TRUE(toasts.empty());
  EXPECT_EQ(6, rates.samples);
  Tick();
  EXPECT_EQ((std::vector<std::string>{"Sorvi.PerformanceToast", "Sorvi.ToastNetworkPoor"}), toasts);
  // Both toasts of one tick count as one toast tick.
  EXPECT_EQ(1, state.stuckToastCount);
  EXPECT_TRUE(state.lagReported);
  EXPECT_TRUE(state.skipOrDropReported);
}

TEST_F(PerformanceCheckTest, ThresholdsAreStrict) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Rates r;
    std::vector<std::string> toasts;
    bool lag, skipOrDrop;
  };
  // Each case sits on one boundary: drawn must be below 18, and lag, skip or drop must be above
  // 5.0, to count. The NaN case compares false everywhere, so it raises nothing.
  const Case cases[] = {
      {{30, 0, 0, 0, 17.9}, {"Sorvi.PerformanceToast"}, false, false},
      {{30, 0, 0, 0, 18.0}, {}, false, false},
      {{30, 0, 0, 5.0, 30}, {}, false, false},
      {{30, 0, 0, 5.01, 30}, {"Sorvi.PerformanceToast"}, false, true},
      {{30, 5.0, 0, 0, 30}, {}, false, false},
      {{30, 5.01, 0, 0, 30}, {"Sorvi.PerformanceToast"}, true, false},
      {{30, 0, 5.0, 0, 30}, {}, false, false},
      {{30, 0, 5.01, 0, 30}, {"Sorvi.ToastNetworkPoor"}, false, true},
      {{nan, nan, nan, nan, nan}, {}, false, false},
  };
  // Each case builds its own source, state and clock, so no count or toast time carries over from
  // an earlier case. Seven ticks 5 s apart reach the first tick that may toast.
  for (const Case& c : cases) {
    FakeRates fake;
    PerformanceCheck::ProcessState fresh;
    std::vector<std::string> shown;
    PerformanceCheck::Sinks sinks;
    uint64_t clock = 1000 * kSecond;
    sinks.nowNs = [&clock] { return clock; };
    sinks.showToast = [&shown](const char* key) { shown.emplace_back(key); };
    sinks.reportStuck = [](bool, int, int, int) {};
    PerformanceCheck one(&fake, std::move(sinks), &fresh);
    fake.next = c.r;
    for (int i = 0; i < 7; i++) {
      clock += 5 * kSecond;
      one.Tick();
    }
    SCOPED_TRACE(testing::Message() << "lag " << c.r.lag << " drop " << c.r.drop << " skip " << c.r.skip
                                    << " drawn " << c.r.drawn);
    EXPECT_EQ(c.toasts, shown);
    EXPECT_EQ(c.lag, fresh.lagReported);
    EXPECT_EQ(c.skipOrDrop, fresh.skipOrDropReported);
    EXPECT_EQ(c.toasts.empty() ? 0 : 1, fresh.stuckToastCount);
  }
}

TEST_F(PerformanceCheckTest, ToastsAreMoreThanSixtySecondsApart) {
  rates.next.drawn = 10;
  Ticks(7);
  ASSERT_EQ(1u, toasts.size());
  // The toast time is the clock value on the 7th tick.
  const uint64_t first = check->LastToastTime();
  EXPECT_EQ(now, first);
  // 30 s later: nothing.
  Ticks(6);
  EXPECT_EQ(1u, toasts.size());
  // Exactly 60 s after the toast: still nothing (the spacing must be exceeded).
  now = first + 60 * kSecond - 5 * kSecond;
  Tick();
  EXPECT_EQ(1u, toasts.size());
  // 61 s after: the toast again.
  now = first + 61 * kSecond - 5 * kSecond;
  Tick();
  EXPECT_EQ(2u, toasts.size());
  EXPECT_EQ(2, state.stuckToastCount);
}

TEST_F(PerformanceCheckTest, ANewStreamStartsTheTicksAgainButKeepsTheToastTime) {
  rates.next.drawn = 10;
  Ticks(7);
  ASSERT_EQ(1u, toasts.size());
  // Restart clears the tick count but keeps LastToastTime. Seven more ticks reach only 35 s after
  // the toast, and six more reach 65 s, which is past the 60 s spacing.
  check->Restart();
  EXPECT_EQ(0, check->TickCount());
  // The next stream's 7th tick comes 35 s after the toast: too soon.
  Ticks(7);
  EXPECT_EQ(1u, toasts.size());
  Ticks(6);
  EXPECT_EQ(2u, toasts.size());
}

TEST_F(PerformanceCheckTest, ReportsFromTheFiftyFirstTickAndStuckOnlyAtFiveToastTicks) {
  Ticks(50);
  EXPECT_TRUE(reports.empty());
  Tick();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(std::make_tuple(false, 0, 0, 0), reports[0]);
  Tick();
  EXPECT_EQ(2u, reports.size());

  // Five toast ticks (more than 60 s apart) make the verdict stuck, with the
  // reasons seen; the sixth makes it false again.
  rates.next.lag = 8;
  for (int toastTick = 1; toastTick <= 6; toastTick++) {
    // The 61 s jump plus Tick's own 5 s puts 66 s between toast ticks. Lag 8 is above 5, so every
    // loop toasts. The expected tuple is (stuck, lag, skip, drop): only the fifth toast tick
    // reports stuck, with lag as the one reason.
    now += 61 * kSecond;
    reports.clear();
    Tick();
    ASSERT_EQ(toastTick, state.stuckToastCount);
    ASSERT_EQ(1u, reports.size());
    if (toastTick == 5)
      EXPECT_EQ(std::make_tuple(true, 1, 0, 0), reports[0]);
    else
      EXPECT_EQ(std::make_tuple(false, 0, 0, 0), reports[0]);
  }
}

TEST_F(PerformanceCheckTest, ProcessStateIsSharedByChecksOfTheProcess) {
  // One object per process: both calls return the same address.
  EXPECT_EQ(&PerformanceCheck::SharedProcessState(), &PerformanceCheck::SharedProcessState());
  FakeRates other;
  other.next.drawn = 1;
  PerformanceCheck::Sinks sinks;
  sinks.nowNs = [this] { return now; };
  sinks.showToast = [](const char*) {};
  sinks.reportStuck = [](bool, int, int, int) {};
  // The second check never moves `now`, yet it still toasts on its own 7th tick, at the same
  // instant as the first check's toast. So the toast spacing is kept per check, while the count of
  // 2 lives in the state both checks share.
  PerformanceCheck second(&other, std::move(sinks), &state);
  rates.next.drawn = 1;
  Ticks(7);
  for (int i = 0; i < 7; i++) second.Tick();
  EXPECT_EQ(2, state.stuckToastCount);
}

}  // namespace
