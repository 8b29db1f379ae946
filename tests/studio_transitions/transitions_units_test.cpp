// Frame-rate fractions from basic.ini and the default quick transitions,
// including the cases that used to divide by zero or read missing entries.
#include <gtest/gtest.h>

#include <util/config-file.h>

#include <string>

#include "FrameRateConfig.h"
#include "QuickTransition.h"

namespace {

// Owns one config_t parsed from in-memory INI text and closes it on destruction; copying is
// deleted so config_close runs exactly once for each opened config.
struct ConfigText {
  explicit ConfigText(const std::string& text) { config_open_string(&config, text.c_str()); }
  ~ConfigText() { config_close(config); }
  ConfigText(const ConfigText&) = delete;
  ConfigText& operator=(const ConfigText&) = delete;
  config_t* config = nullptr;
};

TEST(FrameRateConfigTest, CommonRatesFollowTheTableAndEverythingElseIsThirty) {
  struct Case {
    const char* text;
    uint32_t num, den;
  };
  // Only the listed strings map to their fractions. "24", an empty value and "29.970" (numerically
  // 29.97 but not the same text) are all expected to come back as 30/1.
  const Case cases[] = {{"10", 10, 1},   {"20", 20, 1},         {"25", 25, 1},          {"29.97", 30000, 1001},
                        {"48", 48, 1},   {"59.94", 60000, 1001}, {"60", 60, 1},          {"30", 30, 1},
                        {"24", 30, 1},   {"", 30, 1},            {"29.970", 30, 1}};
  for (const Case& c : cases) {
    ConfigText cfg(std::string("[Video]\nFPSCommon=") + c.text + "\n");
    const FrameRate r = FrameRateCommon(cfg.config);
    EXPECT_EQ(c.num, r.num) << c.text;
    EXPECT_EQ(c.den, r.den) << c.text;
  }
  // A null config also gives 30 frames per second.
  EXPECT_EQ(30u, FrameRateCommon(nullptr).num);
}

// Every helper yields a usable fraction: zero or missing values fall back to
// the common rate instead of a zero numerator or denominator.
TEST(FrameRateConfigTest, IntegerFractionAndNanosecondsNeverGiveAZeroTerm) {
  // Each case names its helper through a function pointer, so one loop checks all three readers of
  // the [Video] section.
  struct Case {
    const char* ini;
    FrameRate (*helper)(config_t*);
    uint32_t num, den;
  };
  // Worked examples: FPSNS=33333333 gives 1000000000/33333333, about 30 fps. FPSNum=0 falls back
  // to FPSCommon=29.97, which is 30000/1001. FPSNS=0 or an oversized FPSNS with no FPSCommon ends
  // at the 30/1 default.
  const Case cases[] = {
      {"[Video]\nFPSInt=25\n", FrameRateInteger, 25, 1},
      {"[Video]\nFPSInt=0\nFPSCommon=60\n", FrameRateInteger, 60, 1},
      {"[Video]\nFPSNum=30000\nFPSDen=1001\n", FrameRateFraction, 30000, 1001},
      {"[Video]\nFPSNum=30\nFPSDen=0\n", FrameRateFraction, 30, 1},
      {"[Video]\nFPSNum=0\nFPSDen=1\nFPSCommon=29.97\n", FrameRateFraction, 30000, 1001},
      {"[Video]\nFPSNS=33333333\n", FrameRateNanoseconds, 1000000000, 33333333},
      {"[Video]\nFPSCommon=25\n", FrameRateNanoseconds, 25, 1},  // FPSNS unset
      {"[Video]\nFPSNS=0\n", FrameRateNanoseconds, 30, 1},
      {"[Video]\nFPSNS=99999999999\n", FrameRateNanoseconds, 30, 1},  // does not fit 32 bits
  };
  for (const Case& c : cases) {
    ConfigText cfg(c.ini);
    const FrameRate r = c.helper(cfg.config);
    EXPECT_EQ(c.num, r.num) << c.ini;
    EXPECT_EQ(c.den, r.den) << c.ini;
    EXPECT_NE(0u, r.den) << c.ini;
  }
  EXPECT_NE(0u, FrameRateNanoseconds(nullptr).den);
}

TEST(QuickTransitionTest, DefaultsTakeAtMostTwoExistingTransitionsAndKeepCounting) {
  // nextId is not reset between rounds, so each call must continue from where the previous one
  // left it.
  int32_t nextId = 1;
  for (size_t available : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
    // Only the number of entries matters here; the sources themselves are default-constructed.
    const std::vector<OBSSource> transitions(available);
    const int32_t firstId = nextId;
    const std::vector<QuickTransition> list = MakeDefaultQuickTransitions(transitions, nextId);
    ASSERT_EQ(std::min<size_t>(available, 2), list.size()) << available;
    for (size_t i = 0; i < list.size(); i++) {
      // Every default entry gets 300 as its duration, no button and no hotkey yet.
      EXPECT_EQ(300, list[i].duration);
      EXPECT_EQ(firstId + int32_t(i), list[i].id);
      EXPECT_EQ(nullptr, list[i].button);
      EXPECT_EQ(OBS_INVALID_HOTKEY_ID, list[i].hotkey);
    }
    EXPECT_EQ(firstId + int32_t(list.size()), nextId);
  }
  EXPECT_EQ(6, nextId);  // 0 + 1 + 2 + 2 ids handed out from 1
}

}  // namespace
