// The limits of the media tests' waits. Every wait ends as soon as its effect shows; its limit
// only says when a missing effect counts as a failure. The sanitizer builds run the media engine,
// GStreamer's threads and the answerer several times slower (ThreadSanitizer most), so there the
// limits are that many times longer.
#pragma once

#include <chrono>

namespace kivo::testsupport {

#if defined(PELLUM_TSAN_BUILD)
inline constexpr int kTestTimeScale = 5;
#elif defined(PELLUM_SANITIZER_BUILD)
inline constexpr int kTestTimeScale = 3;
#else
inline constexpr int kTestTimeScale = 1;
#endif

// A wait's limit at the build's time scale.
template <typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> Scaled(std::chrono::duration<Rep, Period> limit) {
  return limit * kTestTimeScale;
}

}  // namespace kivo::testsupport
