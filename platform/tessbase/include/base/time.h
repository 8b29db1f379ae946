// Time spans (microsecond resolution), wall-clock time and a monotonic tick
// count. All functions are thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace base {

// Stores a signed count of microseconds. Arithmetic and comparisons act on that count directly,
// and the factories multiply without range checks, so spans beyond about 292,000 years overflow
// int64_t.
class TimeDelta {
 public:
  constexpr TimeDelta() : us_(0) {}

  // FromDays(2) is 2 * 86400 * 1000000 = 172,800,000,000 microseconds.
  static constexpr TimeDelta FromDays(int64_t d) { return TimeDelta(d * 86400LL * 1000000LL); }
  static constexpr TimeDelta FromHours(int64_t h) { return TimeDelta(h * 3600LL * 1000000LL); }
  static constexpr TimeDelta FromMinutes(int64_t m) { return TimeDelta(m * 60LL * 1000000LL); }
  static constexpr TimeDelta FromSeconds(int64_t s) { return TimeDelta(s * 1000000LL); }
  static constexpr TimeDelta FromMilliseconds(int64_t ms) { return TimeDelta(ms * 1000LL); }
  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  // The cast truncates toward zero: 1.5 s gives 1,500,000 microseconds, and 0.0000019 s gives 1.
  static TimeDelta FromSecondsD(double s) { return TimeDelta(static_cast<int64_t>(s * 1e6)); }
  static constexpr TimeDelta FromInternalValue(int64_t us) { return TimeDelta(us); }

  constexpr int64_t InMicroseconds() const { return us_; }
  // Integer accessors truncate toward zero, so 1,999 microseconds read as 1 ms and -1,500 as -1
  // ms. The F variants keep the fraction.
  constexpr int64_t InMilliseconds() const { return us_ / 1000; }
  constexpr int64_t InSeconds() const { return us_ / 1000000; }
  constexpr double InSecondsF() const { return static_cast<double>(us_) / 1e6; }
  constexpr double InMillisecondsF() const { return static_cast<double>(us_) / 1e3; }
  constexpr int64_t ToInternalValue() const { return us_; }
  std::chrono::microseconds ToChrono() const { return std::chrono::microseconds(us_); }

  constexpr TimeDelta operator+(TimeDelta o) const { return TimeDelta(us_ + o.us_); }
  constexpr TimeDelta operator-(TimeDelta o) const { return TimeDelta(us_ - o.us_); }
  constexpr TimeDelta operator*(int64_t k) const { return TimeDelta(us_ * k); }
  constexpr TimeDelta operator/(int64_t k) const { return TimeDelta(us_ / k); }
  TimeDelta& operator+=(TimeDelta o) { us_ += o.us_; return *this; }
  TimeDelta& operator-=(TimeDelta o) { us_ -= o.us_; return *this; }
  constexpr bool operator==(TimeDelta o) const { return us_ == o.us_; }
  constexpr bool operator!=(TimeDelta o) const { return us_ != o.us_; }
  constexpr bool operator<(TimeDelta o) const { return us_ < o.us_; }
  constexpr bool operator<=(TimeDelta o) const { return us_ <= o.us_; }
  constexpr bool operator>(TimeDelta o) const { return us_ > o.us_; }
  constexpr bool operator>=(TimeDelta o) const { return us_ >= o.us_; }

 private:
  // Kept private so that outside code must go through a named factory that fixes the unit.
  constexpr explicit TimeDelta(int64_t us) : us_(us) {}
  int64_t us_;
};

// Wall-clock time, microseconds since the Unix epoch.
class Time {
 public:
  constexpr Time() : us_(0) {}

  static Time Now();
  static Time FromTimeT(time_t t) { return Time(static_cast<int64_t>(t) * 1000000LL); }
  // FromDoubleT(1.5) is 1,500,000 microseconds after the epoch. Any fraction below a microsecond
  // is cut off.
  static Time FromDoubleT(double t) { return Time(static_cast<int64_t>(t * 1e6)); }
  time_t ToTimeT() const { return static_cast<time_t>(us_ / 1000000LL); }
  double ToDoubleT() const { return static_cast<double>(us_) / 1e6; }
  // Milliseconds since the epoch, truncated toward zero.
  int64_t ToJavaTime() const { return us_ / 1000; }
  // A default-constructed Time is null, and so is FromTimeT(0), the epoch itself.
  bool is_null() const { return us_ == 0; }

  // Milliseconds of a monotonic clock (never goes back; unrelated to the epoch).
  static int64_t TickCount();

  Time operator+(TimeDelta d) const { return Time(us_ + d.InMicroseconds()); }
  Time operator-(TimeDelta d) const { return Time(us_ - d.InMicroseconds()); }
  // The span is negative when `o` is later than this time.
  TimeDelta operator-(Time o) const { return TimeDelta::FromMicroseconds(us_ - o.us_); }
  bool operator<(Time o) const { return us_ < o.us_; }
  bool operator==(Time o) const { return us_ == o.us_; }

 private:
  constexpr explicit Time(int64_t us) : us_(us) {}
  int64_t us_;
};

// A point on the monotonic clock.
class TimeTicks {
 public:
  constexpr TimeTicks() : us_(0) {}
  static TimeTicks Now();
  // The same rule applies here: default-constructed ticks have value 0 and count as null.
  bool is_null() const { return us_ == 0; }
  int64_t ToInternalValue() const { return us_; }
  TimeTicks operator+(TimeDelta d) const { return TimeTicks(us_ + d.InMicroseconds()); }
  TimeDelta operator-(TimeTicks o) const { return TimeDelta::FromMicroseconds(us_ - o.us_); }
  bool operator<(TimeTicks o) const { return us_ < o.us_; }
  bool operator<=(TimeTicks o) const { return us_ <= o.us_; }

 private:
  constexpr explicit TimeTicks(int64_t us) : us_(us) {}
  int64_t us_;
};

}  // namespace base
