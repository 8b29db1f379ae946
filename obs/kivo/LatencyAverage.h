// One running latency average of the outputs' timing figures: the sum and
// count of the samples since the last reset, their average divided by the
// block's divisor, and the time of the last report (0 = no period running).
// A block reports on the first sample that comes more than 600 s after its
// last report; a report never clears the sums.
// Thread: samples come from libobs's threads and the delivery pool, the UI
// thread reads and resets. The fields are relaxed atomics: the figures are
// statistics, a lost update only changes the value reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

class LatencyAverage {
 public:
  // A block reports when now - last report is more than this.
  static constexpr uint64_t kReportPeriodNs = 600000000000ULL;

  explicit LatencyAverage(int64_t divisor) : divisor_(divisor) {}
  LatencyAverage(const LatencyAverage&) = delete;
  LatencyAverage& operator=(const LatencyAverage&) = delete;

  // Adds one sample taken at `now` (ns). A block with no period running takes
  // `start` as its last report (now for the stream output's samples, the
  // frame's time stamp for the link-mic ones). Returns the average to report
  // when the period is over, and starts the next period at `now`.
  std::optional<int64_t> Add(int64_t sample, uint64_t now, uint64_t start) {
    const int64_t count = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    const int64_t sum = sum_.fetch_add(sample, std::memory_order_relaxed) + sample;
    const int64_t average = sum / count / divisor_;
    average_.store(average, std::memory_order_relaxed);
    uint64_t last = lastReport_.load(std::memory_order_relaxed);
    if (last == 0) {
      if (lastReport_.compare_exchange_strong(last, start, std::memory_order_relaxed)) last = start;
    }
    // A period that starts in the future (a device time stamp ahead of the
    // clock) is not over yet: no wrapped difference reports at once.
    if (now <= last || now - last <= kReportPeriodNs) return std::nullopt;
    // One of several threads that see the end of the period reports it.
    if (!lastReport_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return std::nullopt;
    return average;
  }

  int64_t Sum() const { return sum_.load(std::memory_order_relaxed); }
  int64_t Count() const { return count_.load(std::memory_order_relaxed); }
  int64_t Average() const { return average_.load(std::memory_order_relaxed); }
  uint64_t LastReport() const { return lastReport_.load(std::memory_order_relaxed); }

  void Reset() {
    sum_.store(0, std::memory_order_relaxed);
    count_.store(0, std::memory_order_relaxed);
    average_.store(0, std::memory_order_relaxed);
    lastReport_.store(0, std::memory_order_relaxed);
  }

 private:
  const int64_t divisor_;
  std::atomic<int64_t> sum_{0};
  std::atomic<int64_t> count_{0};
  std::atomic<int64_t> average_{0};
  std::atomic<uint64_t> lastReport_{0};
};
