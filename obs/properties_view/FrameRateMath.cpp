/*
 * Rates are compared by frame interval (denominator over numerator). The simple list first takes
 * each common rate that fits the ranges, in table order from highest to lowest, and then adds each
 * range's endpoints in descending rate order.
 */
#include "FrameRateMath.h"

#include <cmath>

namespace properties_view {
namespace {

struct CommonRate {
  const char* name;
  media_frames_per_second rate;
};

const CommonRate kCommonRates[] = {
    {"60", {60, 1}},           {"59.94", {60000, 1001}}, {"50", {50, 1}},
    {"48", {48, 1}},           {"30", {30, 1}},          {"29.97", {30000, 1001}},
    {"25", {25, 1}},           {"24", {24, 1}},          {"23.976", {24000, 1001}},
};

}  // namespace

// a / b for b = 0 without dividing: nan for 0/0, else +inf.
static double Ratio(uint32_t a, uint32_t b) {
  if (b == 0)
    return a == 0 ? std::nan("") : HUGE_VAL;
  return double(a) / double(b);
}

double FramesPerSecond(media_frames_per_second rate) { return Ratio(rate.numerator, rate.denominator); }

double FrameInterval(media_frames_per_second rate) { return Ratio(rate.denominator, rate.numerator); }

bool SameRate(media_frames_per_second a, media_frames_per_second b) {
  return a.numerator == b.numerator && a.denominator == b.denominator;
}

QString FormatRateNumber(double value) { return QString::number(value, 'g'); }

// The range's first rate has the longer interval. For {10/1, 60/1}, 30/1 has an interval of
// 0.0333, which lies between 0.1 and 0.0167, so it is contained.
bool RangeContains(const FrameRateRange& range, media_frames_per_second rate) {
  const double v = FrameInterval(rate);
  return FrameInterval(range.first) >= v && v >= FrameInterval(range.second);
}

// A common rate inside any range is returned as itself at once. Otherwise, an endpoint within a
// relative 1e-5 of its interval is returned instead, and a later range overrides an earlier one.
// For example, with the range {30/1, 5994/100}, "59.94" is offered as 5994/100, since the
// intervals differ by about 1.7e-8 against a tolerance of about 1.7e-7.
std::optional<media_frames_per_second> MatchCommonRate(media_frames_per_second common,
                                                       const std::vector<FrameRateRange>& ranges) {
  const double v = FrameInterval(common);
  const double tolerance = v * 0.00001;
  std::optional<media_frames_per_second> candidate;
  for (const FrameRateRange& range : ranges) {
    const double minInterval = FrameInterval(range.first);
    const double maxInterval = FrameInterval(range.second);
    if (minInterval >= v && v >= maxInterval)
      return common;
    if (std::fabs(maxInterval - v) < tolerance)
      candidate = range.second;
    else if (std::fabs(minInterval - v) < tolerance)
      candidate = range.first;
  }
  return candidate;
}

// Entries with a higher rate are skipped, and the rate goes before the first lower one. For
// example, inserting 48 into 60, 30 gives 60, 48, 30, while 29.995 is dropped because it lies
// within 0.01 of 30.
void InsertEndpoint(std::vector<FrameRateCandidate>& list, media_frames_per_second rate) {
  const double value = FramesPerSecond(rate);
  for (auto it = list.begin(); it != list.end(); ++it) {
    const double entry = FramesPerSecond(it->rate);
    if (std::fabs(entry - value) < 0.01)
      return;
    if (entry > value)
      continue;
    list.insert(it, FrameRateCandidate{nullptr, rate});
    return;
  }
  list.push_back(FrameRateCandidate{nullptr, rate});
}

std::vector<FrameRateCandidate> SimpleListCandidates(const std::vector<FrameRateRange>& ranges) {
  std::vector<FrameRateCandidate> list;
  for (const CommonRate& common : kCommonRates) {
    if (auto match = MatchCommonRate(common.rate, ranges))
      list.push_back(FrameRateCandidate{common.name, *match});
  }
  for (const FrameRateRange& range : ranges) {
    InsertEndpoint(list, range.first);
    InsertEndpoint(list, range.second);
  }
  return list;
}

}  // namespace properties_view
