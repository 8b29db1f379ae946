/*
 * Repairs decode timestamps for one stream class during a remux by tracking the last source dts
 * and the last written dts, so each packet is written one source step after the previous written
 * one. Backward or zero steps repeat the last written dts. Positive steps fill a per-instance
 * histogram until a sample counter shared by the caller reaches its threshold; a usual step is
 * then estimated from that histogram. From then on, a step at or above 1500x (video) or 3000x
 * (other) that estimate is replaced by the estimate itself. ContinueFrom and Restart reset the
 * baseline at part boundaries.
 */
#include "DtsRepair.h"

#include <util/base.h>

namespace tools {

int64_t DtsRepair::VideoEstimate(const std::map<int64_t, int64_t>& histogram) {
  // Both loops walk the map in ascending step order, so on equal counts the smaller step wins. An
  // empty histogram returns 0 (unknown).
  int64_t sum = 0, count = 0;
  for (const auto& [step, n] : histogram) {
    sum += step * n;
    count += n;
  }
  if (count == 0) return 0;
  const int64_t mean = sum / count;
  int64_t best = 0, best_count = 0;
  for (const auto& [step, n] : histogram) {
    // A step counts as near when it lies strictly within a factor of 5 of the mean. Example {40:
    // 290, 1000: 10}: mean = 21600 / 300 = 72; 40 is near (200 > 72) and 1000 is not (1000 ≥ 360),
    // so 40 is returned.
    const bool near = step < mean ? 5 * step > mean : step < 5 * mean;
    if (near && n > best_count) {
      best = step;
      best_count = n;
    }
  }
  return best;
}

int64_t DtsRepair::OtherEstimate(const std::map<int64_t, int64_t>& histogram) {
  // Plain mode of the histogram.
  int64_t best = 0, best_count = 0;
  for (const auto& [step, n] : histogram) {
    if (n > best_count) {
      best = step;
      best_count = n;
    }
  }
  return best;
}

int64_t DtsRepair::Repair(int64_t dts, bool first_at_zero) {
  const bool video = kind_ == Kind::kVideo;
  int64_t written;
  if (first_) {
    first_ = false;
    written = first_at_zero ? 0 : dts;
  } else {
    const int64_t step = dts - last_source_;
    const int64_t candidate = last_written_ + step;
    // A step that is zero or negative is never written as is: the packet repeats the last written
    // dts.
    if (step <= 0) {
      written = last_written_;
    } else if (estimate_ == 0) {
      // The count is shared across instances and never reset, so the threshold can be met while
      // this instance's histogram holds only a few steps. Once the estimate is nonzero, the
      // histogram stops growing.
      ++*samples_;
      ++histogram_[step];
      if (*samples_ >= (video ? 300 : 500)) {
        estimate_ = video ? VideoEstimate(histogram_) : OtherEstimate(histogram_);
        blog(LOG_INFO, video ? "video_dts_delta_calc: %lld" : "audio_dts_delta_calc: %lld",
             static_cast<long long>(estimate_));
      }
      written = candidate;
    } else if (step >= estimate_ * (video ? 1500 : 3000)) {
      written = last_written_ + estimate_;
      blog(LOG_INFO,
           video ? "video dts jump from: %lld to: %lld, delta: %lld"
                 : "audio dts jump from: %lld to: %lld, delta: %lld",
           static_cast<long long>(last_source_), static_cast<long long>(dts), static_cast<long long>(step));
    } else {
      written = candidate;
    }
  }
  last_written_ = written;
  last_source_ = dts;
  return written;
}

void DtsRepair::ContinueFrom(int64_t source_dts, int64_t written_dts) {
  // No first-packet handling follows: the next Repair measures its step from source_dts and adds
  // it to written_dts.
  first_ = false;
  last_source_ = source_dts;
  last_written_ = written_dts;
}

}  // namespace tools
