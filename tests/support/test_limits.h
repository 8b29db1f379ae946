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

// One limit for a whole test, at the test time scale: each step waits for the
// effect of the one before it, for what is left of the limit. Only a fault,
// never a slow machine, uses it up.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : end_(std::chrono::steady_clock::now() + Scaled(limit)) {}
  void Restart(std::chrono::milliseconds limit) { *this = Deadline(limit); }
  std::chrono::milliseconds Left() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return left > std::chrono::milliseconds(0) ? left : std::chrono::milliseconds(0);
  }
  bool Passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

}  // namespace pellum::test
