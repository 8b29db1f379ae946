// The frame-rate arithmetic alone: common-rate matching, endpoint insertion
// and rates with a zero numerator or denominator.
#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>

#include "FrameRateMath.h"

using namespace properties_view;

namespace {

QStringList Texts(const std::vector<FrameRateCandidate>& list) {
  QStringList texts;
  for (const FrameRateCandidate& c : list)
    texts << (c.name ? QString::fromUtf8(c.name) : FormatRateNumber(FramesPerSecond(c.rate)));
  return texts;
}

}  // namespace

TEST(FrameRateMath, SimpleListCandidates) {
  struct Case {
    std::vector<FrameRateRange> ranges;
    QStringList texts;
  };
  const Case cases[] = {
      {{{{5, 1}, {30, 1}}, {{60, 1}, {60, 1}}}, {"60", "30", "29.97", "25", "24", "23.976", "5"}},
      {{{{2997, 100}, {2997, 100}}}, {"29.97"}},
      {{}, {}},
      {{{{15, 1}, {15, 1}}}, {"15"}},
      {{{{1, 1}, {120, 1}}}, {"120", "60", "59.94", "50", "48", "30", "29.97", "25", "24", "23.976", "1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Texts(SimpleListCandidates(c.ranges)), c.texts);
  }
  const auto single = SimpleListCandidates({{{2997, 100}, {2997, 100}}});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].rate.numerator, 2997u);
  EXPECT_EQ(single[0].rate.denominator, 100u);
}

TEST(FrameRateMath, ShortestGeneralFormat) {
  EXPECT_EQ(FormatRateNumber(FramesPerSecond({30000, 1001})), "29.97");
  EXPECT_EQ(FormatRateNumber(FramesPerSecond({15, 1})), "15");
}

// Zero numerators and denominators, in the ranges and in the rate, give
// inf and nan values and never divide integers by zero.
TEST(FrameRateMath, ZeroTermsStayInDouble) {
  EXPECT_TRUE(std::isinf(FramesPerSecond({30, 0})));
  EXPECT_TRUE(std::isnan(FramesPerSecond({0, 0})));
  EXPECT_EQ(FrameInterval({30, 0}), 0.0);
  EXPECT_TRUE(std::isinf(FrameInterval({0, 1})));
  EXPECT_FALSE(RangeContains({{5, 1}, {30, 1}}, {0, 0}));
  EXPECT_FALSE(RangeContains({{5, 1}, {30, 1}}, {30, 0}));

  const std::vector<FrameRateRange> zeroRanges = {{{0, 0}, {0, 1}}, {{5, 0}, {30, 1}}};
  const auto list = SimpleListCandidates(zeroRanges);
  EXPECT_FALSE(list.empty());
  EXPECT_FALSE(MatchCommonRate({0, 0}, {{{5, 1}, {30, 1}}}).has_value());
}
