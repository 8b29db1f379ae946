// The scale of a test's own limits. Under a sanitizer every program runs
// several times slower: CTest gives each test a time-out that many times
// longer (cmake/PellumTesting.cmake) and tells the test the factor in
// PELLUM_TEST_TIME_SCALE. A test's overall limit takes the same factor, so
// the test still reports what it waited for before CTest's time-out ends it.
// Every wait still ends as soon as its effect shows.
#pragma once

#include <chrono>
#include <cstdlib>

namespace pellum::test {

inline int TimeScale() {
  static const int scale = [] {
    const char* text = std::getenv("PELLUM_TEST_TIME_SCALE");
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : 1;
  }();
  return scale;
}

// A limit at the test time scale.
template <typename Rep, typename Period>
std::chrono::duration<Rep, Period> Scaled(std::chrono::duration<Rep, Period> limit) {
  return limit * TimeScale();
}

}  // namespace pellum::test
