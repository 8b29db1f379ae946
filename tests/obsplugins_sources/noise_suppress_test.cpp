// The noise suppression filter on a source that plays white noise through
// libobs's own audio path.
#include <gtest/gtest.h>
#include <util/platform.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "obs_test_env.h"

namespace sorvi_test {
namespace {

// A bare audio source the test feeds with obs_source_output_audio.
void RegisterPusherType() {
  // The static flag registers the type only once per process, even when the test body runs again,
  // for example under --gtest_repeat.
  static bool done = false;
  if (done) return;
  done = true;
  obs_source_info info = {};
  info.id = "sorvi_test_audio_pusher";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_AUDIO;
  info.get_name = [](void*) -> const char* { return "Test audio"; };
  // The source's private data is the source itself and destroy has nothing to free; audio arrives
  // only through obs_source_output_audio, so no audio callback is set.
  info.create = [](obs_data_t*, obs_source_t* source) -> void* { return source; };
  info.destroy = [](void*) {};
  obs_register_source(&info);
}

// Mean power of samples [from, to) in dB, 10·log10 of the mean square; needs to > from. The 1e-20
// floor keeps silence finite at -200 dB. Example: uniform noise at ±0.3 has mean square 0.09/3 =
// 0.03, about -15.2 dB.
double EnergyDb(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return 10 * std::log10(std::max(sum / double(to - from), 1e-20));
}

TEST(NoiseSuppressFilter, LowersWhiteNoiseByAtLeast10dB) {
  RegisterPusherType();
  obs_source_t* source = obs_source_create("sorvi_test_audio_pusher", "noise", nullptr, nullptr);
  ASSERT_NE(source, nullptr);
  obs_source_t* filter = obs_source_create("noise_suppress_filter", "", nullptr, nullptr);
  ASSERT_NE(filter, nullptr);

  // Three seconds of uniform white noise at +-0.3, in 10 ms blocks paced in real time.
  const uint32_t rate = 48000, block = 480, blocks = 300;
  std::vector<float> input;
  input.reserve(size_t(block) * blocks);
  // Fixed-seed linear congruential generator, modulo 2^32 through unsigned wraparound, so every
  // run gets the same noise.
  uint32_t lcg = 12345;
  for (size_t i = 0; i < size_t(block) * blocks; ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    // The top 24 bits scaled into [0, 1), mapped to [-1, 1) and scaled by 0.3; for example lcg >>
    // 8 = 2^23 gives 0.5, then 0.0.
    input.push_back((float(lcg >> 8) / float(1 << 24) * 2.0f - 1.0f) * 0.3f);
  }

  // The unfiltered pass checks that the capture path keeps the level within 1 dB, so the drop in
  // the filtered pass comes from the filter.
  for (bool filtered : {false, true}) {
    if (filtered) obs_source_filter_add(source, filter);
    // A new collector per pass keeps the first pass's samples out of the second.
    AudioCollector audio(source);
    const uint64_t start = os_gettime_ns();
    for (uint32_t b = 0; b < blocks; ++b) {
      obs_source_audio a = {};
      const float* p = &input[size_t(b) * block];
      // Both channels share one buffer, so the stereo signal is identical; the collector reads
      // channel 0 only.
      a.data[0] = reinterpret_cast<const uint8_t*>(p);
      a.data[1] = reinterpret_cast<const uint8_t*>(p);
      a.frames = block;
      a.speakers = SPEAKERS_STEREO;
      a.format = AUDIO_FORMAT_FLOAT_PLANAR;
      a.samples_per_sec = rate;
      // Block b starts b·480/48000 s = b·10 ms after start; b = 3 gives start + 30,000,000 ns.
      a.timestamp = start + uint64_t(b) * block * 1000000000ULL / rate;
      obs_source_output_audio(source, &a);
      // Sleeping to an absolute deadline, not for a fixed time, keeps late wake-ups from adding up
      // over 300 blocks.
      os_sleepto_ns(start + uint64_t(b + 1) * block * 1000000000ULL / rate);
    }
    // Gives the last blocks time to pass through libobs's audio thread before the samples are
    // read.
    os_sleep_ms(200);
    const auto out = audio.Samples();
    // At least 96000 samples must arrive, so the measured last 48000 lie wholly after the first
    // second.
    ASSERT_GT(out.size(), size_t(rate) * 2) << (filtered ? "filtered" : "plain");
    // Compare the last second (after the noise estimate has settled) with the input.
    const double in_db = EnergyDb(input, input.size() - rate, input.size());
    const double out_db = EnergyDb(out, out.size() - rate, out.size());
    // A drop of 10 dB means output power at most a tenth of the input's.
    if (filtered) EXPECT_LE(out_db, in_db - 10.0) << "in " << in_db << " dB, out " << out_db << " dB";
    else EXPECT_NEAR(out_db, in_db, 1.0) << "unfiltered path changed the level";
  }
  // The filter is detached before both sources are released.
  obs_source_filter_remove(source, filter);
  obs_source_release(filter);
  obs_source_release(source);
}

}  // namespace
}  // namespace sorvi_test
