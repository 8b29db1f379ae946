/*
 * Generates a sine of the given frequency and peak on a thread started by the constructor. Each
 * pass hands the callback a 480-frame (10 ms at 48 kHz) stereo block, then sleeps until the next
 * block is due. The destructor stops and joins the thread.
 */
#include "sources/fake_tone_generator.h"

#include <util/platform.h>
#include <util/threading.h>

#include <cmath>
#include <vector>

namespace sorvi_plugins {

FakeToneGenerator::FakeToneGenerator(double frequency_hz, float amplitude, Callback callback)
    : frequency_hz_(frequency_hz), amplitude_(amplitude), callback_(std::move(callback)) {
  thread_ = std::thread([this] { Run(); });
}

FakeToneGenerator::~FakeToneGenerator() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FakeToneGenerator::Run() {
  os_set_thread_name("sorvi-fake-tone");
  constexpr uint32_t block = kSampleRate / 100;
  std::vector<float> samples(block);
  const float* planes[kChannels];
  for (uint32_t c = 0; c < kChannels; ++c) planes[c] = samples.data();
  const uint64_t start = os_gettime_ns();
  uint64_t produced = 0;
  const double step = 2.0 * M_PI * frequency_hz_ / kSampleRate;
  while (!stop_) {
    for (uint32_t i = 0; i < block; ++i)
      samples[i] = amplitude_ * float(std::sin(step * double((produced + i) % (kSampleRate * 100))));
    // Timestamps come from the sample count, not the clock, so block n is stamped n*10 ms after
    // start.
    const uint64_t ts = start + produced * 1000000000ULL / kSampleRate;
    callback_(planes, block, kChannels, kSampleRate, ts);
    produced += block;
    const uint64_t next = start + produced * 1000000000ULL / kSampleRate;
    const uint64_t now = os_gettime_ns();
    // When late, no sleep happens and blocks go out back to back until the count catches up with
    // the clock.
    if (next > now) os_sleepto_ns(next);
  }
}

}  // namespace sorvi_plugins
