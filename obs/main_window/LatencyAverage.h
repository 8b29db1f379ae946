// Running average of one timing sample stream, handed out at most once a
// period. Thread: Add may be called from any thread (the samples of one
// stream come from one libobs thread, but the value is read elsewhere).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

class LatencyAverage {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LatencyAverage(Clock::duration period = std::chrono::seconds(600)) : period_(period) {}
  LatencyAverage(const LatencyAverage&) = delete;
  LatencyAverage& operator=(const LatencyAverage&) = delete;

  // Adds one sample. Returns the average of the samples since the last
  // report once a period has passed since then (the first period starts at
  // the first sample), and starts a new period.
  std::optional<int64_t> Add(int64_t value, Clock::time_point now = Clock::now()) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0 && !started_) {
      periodStart_ = now;
      started_ = true;
    }
    sum_ += value;
    count_++;
    if (now - periodStart_ < period_) return std::nullopt;
    const int64_t average = sum_ / count_;
    sum_ = 0;
    count_ = 0;
    periodStart_ = now;
    return average;
  }

  // The average of the current period so far (0 without samples).
  int64_t Current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ ? sum_ / count_ : 0;
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    sum_ = 0;
    count_ = 0;
    started_ = false;
  }

 private:
  const Clock::duration period_;
  mutable std::mutex mutex_;
  bool started_ = false;
  Clock::time_point periodStart_{};
  int64_t sum_ = 0;
  int64_t count_ = 0;
};
