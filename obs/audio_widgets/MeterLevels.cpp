/*
 * Maps the loudest finite channel of each update onto the meter scale and holds the peak position
 * for kPeakHoldNs.
 */
#include "MeterLevels.h"

#include <cmath>

namespace {
constexpr float kOffsetDb = 6.0f;
constexpr float kRangeDb = 96.0f;
// −log10(kOffsetDb) and −log10(kRangeDb + kOffsetDb).
const float kOffsetVal = -std::log10(kOffsetDb);
const float kRangeVal = -std::log10(kRangeDb + kOffsetDb);

float MaxOver(const float values[MAX_AUDIO_CHANNELS]) {
  // With no finite channel the result stays -INFINITY, which maps to position 0.
  float result = -INFINITY;
  for (int i = 0; i < MAX_AUDIO_CHANNELS; ++i)
    if (std::isfinite(values[i]) && values[i] > result)
      result = values[i];
  return result;
}
}  // namespace

float DbToMeterPosition(float db) {
  if (std::isnan(db) || db <= -kRangeDb)
    return 0.0f;
  if (db >= 0.0f)
    return 1.0f;
  // -96 dB gives 0 and 0 dB gives 1; -20 dB gives about 0.48.
  return (-std::log10(-db + kOffsetDb) - kRangeVal) / (kOffsetVal - kRangeVal);
}

MeterLevels::Levels MeterLevels::Update(const float magnitude[MAX_AUDIO_CHANNELS],
                                        const float peak[MAX_AUDIO_CHANNELS], uint64_t nowNs) {
  Levels out;
  out.level = DbToMeterPosition(MaxOver(peak));
  out.magnitude = DbToMeterPosition(MaxOver(magnitude));
  // A louder level restarts the hold; otherwise the held peak falls to the current level 1.5 s
  // after it was set.
  if (out.level >= held || nowNs - heldSince >= kPeakHoldNs) {
    held = out.level;
    heldSince = nowNs;
  }
  out.peak = held;
  return out;
}
