/*
 * Turns each of the ways a profile can store the video frame rate into a numerator and denominator
 * pair. The integer, fraction and nanosecond forms reject zero and any value above 32 bits: they
 * log a warning and fall back to the common-rate table. That table itself defaults to 30/1. A null
 * config takes the same fallback path.
 */
#include "FrameRateConfig.h"

#include <util/base.h>

#include <cstring>

FrameRate FrameRateCommon(config_t* config) {
  const char* text = config ? config_get_string(config, "Video", "FPSCommon") : nullptr;
  struct Entry {
    const char* text;
    FrameRate rate;
  };
  // For example, "29.97" gives 30000/1001 and "59.94" gives 60000/1001. Matching is on exact text,
  // so "30" or "29.970" misses the table and yields 30/1.
  static const Entry kTable[] = {{"10", {10, 1}},     {"20", {20, 1}},         {"25", {25, 1}},
                                 {"29.97", {30000, 1001}}, {"48", {48, 1}}, {"59.94", {60000, 1001}},
                                 {"60", {60, 1}}};
  if (text)
    for (const Entry& e : kTable)
      if (strcmp(text, e.text) == 0) return e.rate;
  return {30, 1};
}

FrameRate FrameRateInteger(config_t* config) {
  const uint64_t fps = config ? config_get_uint(config, "Video", "FPSInt") : 0;
  // Values above UINT32_MAX also fall back, so the narrowing cast below never truncates.
  if (fps == 0 || fps > UINT32_MAX) {
    blog(LOG_WARNING, "Video FPSInt %llu is not a frame rate; using the common rate",
         static_cast<unsigned long long>(fps));
    return FrameRateCommon(config);
  }
  return {static_cast<uint32_t>(fps), 1};
}

FrameRate FrameRateFraction(config_t* config) {
  const uint64_t num = config ? config_get_uint(config, "Video", "FPSNum") : 0;
  const uint64_t den = config ? config_get_uint(config, "Video", "FPSDen") : 0;
  if (num == 0 || den == 0 || num > UINT32_MAX || den > UINT32_MAX) {
    blog(LOG_WARNING, "Video FPSNum/FPSDen %llu/%llu is not a frame rate; using the common rate",
         static_cast<unsigned long long>(num), static_cast<unsigned long long>(den));
    return FrameRateCommon(config);
  }
  return {static_cast<uint32_t>(num), static_cast<uint32_t>(den)};
}

FrameRate FrameRateNanoseconds(config_t* config) {
  const uint64_t ns = config ? config_get_uint(config, "Video", "FPSNS") : 0;
  if (ns == 0 || ns > UINT32_MAX) {
    blog(LOG_WARNING, "Video FPSNS %llu is not a frame interval; using the common rate",
         static_cast<unsigned long long>(ns));
    return FrameRateCommon(config);
  }
  // For example, an FPSNS of 16666667 gives 1000000000/16666667, just under 60 fps.
  return {1000000000u, static_cast<uint32_t>(ns)};
}
