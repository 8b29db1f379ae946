/*
 * Runs speexdsp's denoiser on planar float audio, with one preprocess state per channel. Process
 * appends input to per-channel queues. It then converts each whole frame of sample_rate/100
 * samples to 16-bit, runs that channel's state over it and converts the result back to float.
 * SetSuppressLevel pushes the clamped level to every state, and the destructor frees them all.
 */
#include "filters/speex_noise_suppressor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>

namespace sorvi_plugins {

SpeexNoiseSuppressor::SpeexNoiseSuppressor(uint32_t sample_rate, size_t channels, int suppress_db)
    : rate_(sample_rate), frame_(sample_rate / 100), in_(std::max<size_t>(channels, 1)), scratch_(frame_) {
  for (size_t c = 0; c < in_.size(); ++c) {
    SpeexPreprocessState* st = speex_preprocess_state_init(int(frame_), int(sample_rate));
    int on = 1;
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
    states_.push_back(st);
  }
  SetSuppressLevel(suppress_db);
}

SpeexNoiseSuppressor::~SpeexNoiseSuppressor() {
  for (SpeexPreprocessState* st : states_) speex_preprocess_state_destroy(st);
}

void SpeexNoiseSuppressor::SetSuppressLevel(int suppress_db) {
  // Clamped to -60 ... 0 dB, so -75 becomes -60 and 5 becomes 0.
  int level = std::min(0, std::max(-60, suppress_db));
  for (SpeexPreprocessState* st : states_) speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &level);
}

size_t SpeexNoiseSuppressor::Process(const float* const* planes, size_t frames,
                                     std::vector<std::vector<float>>* out) {
  out->resize(states_.size());
  for (size_t c = 0; c < states_.size(); ++c) {
    (*out)[c].clear();
    in_[c].insert(in_[c].end(), planes[c], planes[c] + frames);
  }
  size_t produced = 0;
  // Channel 0's queue stands for all channels, because every call appends the same count to each
  // queue. Samples short of a whole frame stay queued for the next call.
  while (in_[0].size() >= frame_) {
    for (size_t c = 0; c < states_.size(); ++c) {
      for (size_t i = 0; i < frame_; ++i) {
        const float v = std::max(-1.0f, std::min(1.0f, in_[c][i]));
        scratch_[i] = int16_t(std::lround(v * 32767.0f));
      }
      in_[c].erase(in_[c].begin(), in_[c].begin() + long(frame_));
      speex_preprocess_run(states_[c], scratch_.data());
      for (size_t i = 0; i < frame_; ++i) (*out)[c].push_back(scratch_[i] / 32768.0f);
    }
    produced += frame_;
  }
  return produced;
}

}  // namespace sorvi_plugins
