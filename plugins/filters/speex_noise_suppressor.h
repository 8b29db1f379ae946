// Noise suppression of planar float audio with speexdsp's preprocessor, in
// 10 ms frames per channel. Input is buffered until a whole frame is there,
// so output lags input by less than one frame.
// Threads: one caller at a time (libobs's audio thread for the filter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct SpeexPreprocessState_;

namespace sorvi_plugins {

class SpeexNoiseSuppressor {
 public:
  SpeexNoiseSuppressor(uint32_t sample_rate, size_t channels, int suppress_db);
  ~SpeexNoiseSuppressor();
  SpeexNoiseSuppressor(const SpeexNoiseSuppressor&) = delete;
  SpeexNoiseSuppressor& operator=(const SpeexNoiseSuppressor&) = delete;
  SpeexNoiseSuppressor(SpeexNoiseSuppressor&&) = delete;
  SpeexNoiseSuppressor& operator=(SpeexNoiseSuppressor&&) = delete;

  uint32_t sample_rate() const { return rate_; }
  size_t channels() const { return states_.size(); }
  // Samples per channel waiting for a whole frame.
  size_t pending() const { return in_[0].size(); }

  void SetSuppressLevel(int suppress_db);

  // Appends `frames` samples per channel and returns how many processed
  // samples per channel are ready in `out` (planar, one vector a channel).
  size_t Process(const float* const* planes, size_t frames, std::vector<std::vector<float>>* out);

 private:
  uint32_t rate_;
  size_t frame_;
  std::vector<SpeexPreprocessState_*> states_;
  std::vector<std::deque<float>> in_;
  std::vector<int16_t> scratch_;
};

}  // namespace sorvi_plugins
