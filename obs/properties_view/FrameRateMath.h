// Frame-rate arithmetic of the frame-rate property: values, intervals, the
// common rates offered by the simple list and the range endpoints. Every
// computation runs in double, so a rate with a zero numerator or denominator
// yields inf or nan rather than an integer division by zero.
// Pure functions; any thread.
#pragma once

#include <stdint.h>

#include <media-io/frame-rate.h>

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace properties_view {

using FrameRateRange = std::pair<media_frames_per_second, media_frames_per_second>;

struct FrameRateCandidate {
  const char* name = nullptr;  // common rate's name, or none for an endpoint
  media_frames_per_second rate = {0, 0};
};

double FramesPerSecond(media_frames_per_second rate);
double FrameInterval(media_frames_per_second rate);  // seconds
bool SameRate(media_frames_per_second a, media_frames_per_second b);

// The shortest general-format text of a number (30000/1001 gives "29.97").
QString FormatRateNumber(double value);

// Whether the rate lies within the range (compared by frame interval).
bool RangeContains(const FrameRateRange& range, media_frames_per_second rate);

// The rate under which a common rate is offered for the ranges, or none.
std::optional<media_frames_per_second> MatchCommonRate(media_frames_per_second common,
                                                       const std::vector<FrameRateRange>& ranges);

// Inserts an endpoint into a list running from the highest to the lowest
// rate; dropped when within 0.01 frames per second of an entry.
void InsertEndpoint(std::vector<FrameRateCandidate>& list, media_frames_per_second rate);

// The simple list's candidates (without its leading empty item).
std::vector<FrameRateCandidate> SimpleListCandidates(const std::vector<FrameRateRange>& ranges);

}  // namespace properties_view
