// Frame-rate fractions from a profile's basic.ini `Video` keys. Any thread
// (reads the config only).
#pragma once

#include <util/config-file.h>

#include <cstdint>

struct FrameRate {
  uint32_t num;
  uint32_t den;
};

// `FPSCommon`: the fixed table of common rates; any other text gives 30/1.
FrameRate FrameRateCommon(config_t* config);
// `FPSInt`/1; a zero rate falls back to the common rate.
FrameRate FrameRateInteger(config_t* config);
// `FPSNum`/`FPSDen`; a zero numerator or denominator falls back to the common rate.
FrameRate FrameRateFraction(config_t* config);
// 1000000000/`FPSNS`; an unset or zero `FPSNS` falls back to the common rate.
FrameRate FrameRateNanoseconds(config_t* config);
