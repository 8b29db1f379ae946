// The link-mic output hands raw I420 pictures and 16-bit audio to the
// callbacks of the libobs additions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "obs-additions.h"
#include "obs_test_env.h"
#include "output_watcher.h"

using namespace std::chrono_literals;

namespace outputs_test {
namespace {

std::mutex g_mutex;
int g_video_frames = 0;
int g_width = 0, g_height = 0;
int g_y = -1, g_u = -1, g_v = -1;
bool g_planes_contiguous = false;
int g_audio_blocks = 0;
int g_bytes_per_frame = 0, g_channels = 0, g_rate = 0;
int g_peak = 0;
uint64_t g_first_ts = 0;
uint64_t g_last_ts = 0;
int g_coloured_frames = 0;  // frames since the pattern reached the canvas
uint64_t g_coloured_first_ts = 0;
bool g_ts_monotonic = true;

void OnVideo(void* planes_ptr, int width, int height, uint64_t ts) {
  auto** planes = static_cast<uint8_t**>(planes_ptr);
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_video_frames;
  g_width = width;
  g_height = height;
  int cw = (width + 1) / 2;
  g_y = planes[0][size_t(height / 2) * width + width / 2];
  g_u = planes[1][size_t(height / 4) * cw + cw / 2];
  g_v = planes[2][size_t(height / 4) * cw + cw / 2];
  g_planes_contiguous = planes[1] == planes[0] + size_t(width) * height &&
                        planes[2] == planes[1] + size_t(cw) * ((height + 1) / 2);
  if (ts <= g_last_ts) g_ts_monotonic = false;
  if (!g_first_ts) g_first_ts = ts;
  if (std::abs(g_y - 120) <= 2) {
    if (!g_coloured_frames) g_coloured_first_ts = ts;
    ++g_coloured_frames;
  }
  g_last_ts = ts;
}

void OnAudio(void* samples, int frames, int bytes_per_frame, int channels, int rate, uint64_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_audio_blocks;
  g_bytes_per_frame = bytes_per_frame;
  g_channels = channels;
  g_rate = rate;
  const auto* s = static_cast<const int16_t*>(samples);
  for (int i = 0; i < frames * channels; ++i) g_peak = std::max(g_peak, std::abs(int(s[i])));
}

TEST(KivoOutputTest, DeliversPackedI420AndSixteenBitAudio) {
  ASSERT_TRUE(StartObs());
  PatternSettings colour;  // Y 120, U 100, V 150
  ShowPattern(colour);
  obs_output_t* output = obs_output_create("kivo_output", "adv_kivo_output", nullptr, nullptr);
  ASSERT_NE(output, nullptr);
  obs_output_set_kivo_video_callback(output, OnVideo);
  obs_output_set_kivo_audio_callback(output, OnAudio);
  // The studio hands it the stream encoders; they are accepted and unused.
  obs_encoder_t* video = CreateX264("kivo video", 1000);
  obs_encoder_t* audio = CreateAac("kivo audio");
  obs_output_set_video_encoder(output, video);
  obs_output_set_audio_encoder(output, audio, 0);
  {
    OutputWatcher watcher(output);
    ASSERT_TRUE(obs_output_start(output));
    ASSERT_TRUE(watcher.WaitStart(30s));
    // Wait for 45 pictures of the pattern (slow machines render late).
    for (int i = 0; i < 400; ++i) {
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_coloured_frames >= 45 && g_audio_blocks > 20 && g_peak > 0) break;
      }
      std::this_thread::sleep_for(50ms);
    }
    obs_output_stop(output);
    int code = -100;
    ASSERT_TRUE(watcher.WaitStop(30s, &code));
    EXPECT_EQ(code, 0);
  }
  // Released before the checks take the callbacks' lock: the stop is signalled
  // while libobs still disconnects the raw feeds, so a callback can still be
  // waiting for that lock, and the release waits for the disconnection.
  obs_output_release(output);
  obs_encoder_release(video);
  obs_encoder_release(audio);
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_EQ(g_width, 1280);
  EXPECT_EQ(g_height, 720);
  EXPECT_TRUE(g_planes_contiguous);
  EXPECT_NEAR(g_y, colour.y, 2);  // the last frame
  EXPECT_NEAR(g_u, colour.u, 2);
  EXPECT_NEAR(g_v, colour.v, 2);
  EXPECT_TRUE(g_ts_monotonic);
  ASSERT_GE(g_coloured_frames, 45);
  // Canvas rate: one picture every 1/30 s of frame time (late frames keep
  // their own time, so a busy machine shows gaps but never a faster rate).
  const double fps =
      double(g_coloured_frames - 1) * 1e9 / double(g_last_ts - g_coloured_first_ts);
  EXPECT_LE(fps, 30.5);
  EXPECT_GE(fps, 15.0);
  EXPECT_GT(g_audio_blocks, 20);
  EXPECT_EQ(g_channels, 2);
  EXPECT_EQ(g_bytes_per_frame, 4);
  EXPECT_EQ(g_rate, 48000);
  // The 0.25 tone in 16-bit: about 8192.
  EXPECT_NEAR(g_peak, 8192, 1200);
}

// Waits for `done` with one overall bound, letting libobs's destroy queue run.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    obs_wait_for_destroy_queue();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// libobs tears each capture down on a thread of its own that the output's
// reference keeps joinable until it was joined: the output starts again
// after each stop, and goes away once its owner lets go, also when the
// owner does so right at the stop signal, before that thread has ended.
TEST(KivoOutputTest, StartsAgainAfterEachStopAndGoesAwayOnceReleased) {
  ASSERT_TRUE(StartObs());
  ShowPattern(PatternSettings{});
  struct Case {
    const char* name;
    int rounds;
    bool force;
  };
  for (const Case& c : {Case{"three stops", 3, false}, Case{"force stop", 1, true}}) {
    SCOPED_TRACE(c.name);
    obs_output_t* output = obs_output_create("kivo_output", c.name, nullptr, nullptr);
    ASSERT_NE(output, nullptr);
    obs_weak_output_t* weak = obs_output_get_weak_output(output);
    {
      OutputWatcher watcher(output);
      for (int round = 0; round < c.rounds; ++round) {
        ASSERT_TRUE(obs_output_start(output)) << round;
        ASSERT_TRUE(WaitFor([&] { return watcher.starts() > round; }, 10s)) << round;
        if (c.force)
          obs_output_force_stop(output);
        else
          obs_output_stop(output);
        int code = -1;
        ASSERT_TRUE(watcher.WaitStop(10s, &code)) << round;
        EXPECT_EQ(code, 0);
      }
    }
    obs_output_release(output);
    EXPECT_TRUE(WaitFor(
        [&] {
          obs_output_t* left = obs_weak_output_get_output(weak);
          obs_output_release(left);
          return left == nullptr;
        },
        20s));
    obs_weak_output_release(weak);
  }
}

}  // namespace
}  // namespace outputs_test
