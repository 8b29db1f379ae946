// Device-backed sources in fake mode, screen and window capture on the Xvfb
// screen, and the link-mic remote source, all read back from libobs's
// rendered output or its audio path.
#include <gtest/gtest.h>

#include <kivo-source-push.h>
#include <obs-additions.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "obs_test_env.h"
#include "support/test_limits.h"
#include "thread_start_hold/thread_start_hold.h"

namespace sorvi_test {
namespace {

obs_data_t* Settings(std::initializer_list<std::pair<const char*, const char*>> strings) {
  obs_data_t* s = obs_data_create();
  for (const auto& kv : strings) obs_data_set_string(s, kv.first, kv.second);
  return s;
}

double Rms(const std::vector<float>& s, size_t from) {
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
  return s.size() > from ? std::sqrt(sum / double(s.size() - from)) : 0.0;
}

double DominantFrequency(const std::vector<float>& s, size_t from, double rate) {
  size_t crossings = 0;
  for (size_t i = from + 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  return s.size() > from ? crossings / 2.0 / (double(s.size() - from) / rate) : 0.0;
}

struct ToneCase {
  const char* id;
  const char* device;
  double frequency;
  double peak;
};

TEST(AudioCapture, FakeDevicesDeliverTheirToneAtTheRightLevel) {
  const ToneCase cases[] = {
      {"coreaudio_input_capture", "fake-mic-0", 440, 0.25},
      {"coreaudio_input_capture", "fake-mic-1", 880, 0.5},
      {"coreaudio_input_capture", "default", 440, 0.25},
      {"coreaudio_output_capture", "fake-speaker-0", 660, 0.125},
  };
  for (const ToneCase& c : cases) {
    obs_data_t* settings = Settings({{"device_id", c.device}});
    obs_source_t* source = obs_source_create(c.id, (std::string("tone-") + c.device).c_str(), settings, nullptr);
    obs_data_release(settings);
    ASSERT_NE(source, nullptr);
    std::vector<float> samples;
    {
      AudioCollector audio(source);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (audio.Samples().size() < 48000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      samples = audio.Samples();
    }
    obs_source_release(source);
    ASSERT_GE(samples.size(), 24000u) << c.device;
    const size_t skip = 4800;
    const double want_db = 20 * std::log10(c.peak / std::sqrt(2.0));
    const double got_db = 20 * std::log10(std::max(Rms(samples, skip), 1e-9));
    EXPECT_NEAR(got_db, want_db, 1.0) << c.device;
    EXPECT_NEAR(DominantFrequency(samples, skip, 48000), c.frequency, c.frequency * 0.03) << c.device;
  }
}

// The fake camera's frame count, read from the rendered output: 16 blocks of
// 16 pixels along the top, white = 1.
int ReadCounter(FrameCollector& frames) {
  int value = 0;
  for (int bit = 0; bit < 16; ++bit) {
    const Rgb p = frames.Pixel(uint32_t(bit * 16 + 8), 6);
    if (p.r < 0) return -1;
    value = (value << 1) | (p.r > 128 ? 1 : 0);
  }
  return value;
}

TEST(Camera, FakeCameraPatternReachesTheOutput) {
  struct Case {
    const char* device;
    Rgb body;
  } cases[] = {{"fake-camera-0", {255, 0, 0}}, {"fake-camera-1", {0, 255, 0}}};
  for (const Case& c : cases) {
    obs_data_t* settings = Settings({{"device", c.device}, {"preset", "AVCaptureSessionPreset640x480"}});
    obs_data_set_bool(settings, "need_beautify", true);
    obs_source_t* cam = obs_source_create("av_capture_input", (std::string("cam-") + c.device).c_str(), settings, nullptr);
    obs_data_release(settings);
    ASSERT_NE(cam, nullptr);
    {
      FrameCollector frames;
      OutputBinding bind(cam);
      // The device's first picture: opening it and its thread's start take
      // long on a loaded machine; only a fault uses up this limit.
      EXPECT_TRUE(frames.WaitForPixel(320, 300, c.body, 12, std::chrono::seconds(20)))
          << c.device << " got " << ToString(frames.Pixel(320, 300));
      EXPECT_EQ(obs_source_get_width(cam), 640u);
      EXPECT_EQ(obs_source_get_height(cam), 480u);
      const int first = ReadCounter(frames);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      EXPECT_TRUE(frames.WaitFor([&](FrameCollector& f) { return ReadCounter(f) > first; }))
          << "counter stuck at " << first;
    }
    obs_source_release(cam);
  }
}

TEST(Camera, ChoosingAnotherDeviceAndPresetSwitchesThePicture) {
  obs_data_t* settings = Settings({{"device", "fake-camera-0"}, {"preset", "AVCaptureSessionPreset640x480"}});
  obs_source_t* cam = obs_source_create("av_capture_input", "cam-switch", settings, nullptr);
  FrameCollector frames;
  OutputBinding bind(cam);
  ASSERT_TRUE(frames.WaitForPixel(320, 300, {255, 0, 0}, 12));
  obs_data_set_string(settings, "device", "fake-camera-1");
  obs_data_set_string(settings, "device_name", "Fake Camera 1");
  obs_data_set_string(settings, "preset", "AVCaptureSessionPreset352x288");
  obs_additions_source_update(cam, settings);
  EXPECT_TRUE(frames.WaitForPixel(176, 200, {0, 255, 0}, 12));
  EXPECT_TRUE(frames.WaitForPixel(500, 300, {0, 0, 0}, 12)) << "old picture still visible";
  EXPECT_EQ(obs_source_get_width(cam), 352u);
  obs_data_release(settings);
  obs_source_release(cam);
}

TEST(DisplayCapture, ShowsAWindowMappedOnTheScreen) {
  TestWindow window(100, 100, 200, 150, {200, 40, 160}, "sorvi-display-target", "SorviTest");
  obs_properties_t* props = obs_get_source_properties("display_capture");
  EXPECT_EQ(obs_property_list_item_count(obs_properties_get(props, "monitor")), 1u) << "Xvfb has one screen";
  obs_properties_destroy(props);
  for (bool cursor : {false, true}) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_int(settings, "monitor", 0);
    obs_data_set_bool(settings, "capture_cursor", cursor);
    obs_source_t* display = obs_source_create("display_capture", "display", settings, nullptr);
    obs_data_release(settings);
    ASSERT_NE(display, nullptr);
    {
      FrameCollector frames;
      OutputBinding bind(display);
      EXPECT_TRUE(frames.WaitForPixel(200, 175, {200, 40, 160}, 6))
          << "cursor " << cursor << " " << ToString(frames.Pixel(200, 175));
      EXPECT_EQ(obs_source_get_width(display), 1440u) << "cursor " << cursor;
      EXPECT_EQ(obs_source_get_height(display), 900u);
    }
    obs_source_release(display);
  }
}

TEST(WindowCapture, ShowsTheWindowAloneEvenWhenCovered) {
  TestWindow target(400, 100, 160, 120, {0, 0, 255}, "sorvi-window-target", "SorviTest");
  TestWindow cover(380, 80, 220, 180, {255, 255, 0}, "sorvi-window-cover", "SorviCover");

  // The window list names it by owner and title, with its id as value.
  obs_properties_t* props = obs_get_source_properties("window_capture");
  obs_property_t* list = obs_properties_get(props, "window");
  bool listed = false;
  for (size_t i = 0; i < obs_property_list_item_count(list); ++i)
    listed = listed || (std::string(obs_property_list_item_name(list, i)) == "SorviTest - sorvi-window-target" &&
                        uint64_t(obs_property_list_item_int(list, i)) == target.id());
  EXPECT_TRUE(listed);
  obs_properties_destroy(props);

  struct Case {
    const char* what;
    int64_t id;
  } cases[] = {{"by id", int64_t(target.id())}, {"by names, stale id", 0}};
  for (const Case& c : cases) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_int(settings, "window", c.id);
    obs_data_set_string(settings, "window_name", "sorvi-window-target");
    obs_data_set_string(settings, "owner_name", "SorviTest");
    obs_source_t* capture = obs_source_create("window_capture", "window", settings, nullptr);
    obs_data_release(settings);
    ASSERT_NE(capture, nullptr);
    {
      FrameCollector frames;
      OutputBinding bind(capture);
      EXPECT_TRUE(frames.WaitForPixel(80, 60, {0, 0, 255}, 6)) << c.what << " " << ToString(frames.Pixel(80, 60));
      EXPECT_TRUE(frames.WaitForPixel(300, 200, {0, 0, 0}, 6)) << c.what << ": drawn beyond the window";
      EXPECT_EQ(obs_source_get_width(capture), 160u);
      EXPECT_EQ(obs_source_get_height(capture), 120u);
    }
    obs_source_release(capture);
  }
}

TEST(KivoSource, ShowsAPushedI420FrameAndReportsItsSize) {
  obs_source_t* remote = obs_source_create("kivo_source", "kivo_reomte_source", nullptr, nullptr);
  ASSERT_NE(remote, nullptr);
  const uint32_t w = 1024, h = 768;
  // Pure blue, BT.601 limited range.
  std::vector<uint8_t> y(size_t(w) * h, 41), u(size_t(w / 2) * (h / 2), 240), v(size_t(w / 2) * (h / 2), 110);
  FrameCollector frames;
  OutputBinding bind(remote);
  kivo_source_set_size(remote, w, h);
  ASSERT_TRUE(kivo_source_push_i420(remote, y.data(), u.data(), v.data(), w, h, 0));
  EXPECT_TRUE(frames.WaitForPixel(300, 200, {0, 0, 255}, 12)) << ToString(frames.Pixel(300, 200));
  EXPECT_EQ(obs_source_get_width(remote), w);
  EXPECT_EQ(obs_source_get_height(remote), h);
  obs_data_t* settings = obs_source_get_settings(remote);
  EXPECT_EQ(obs_data_get_int(settings, "width"), w);
  EXPECT_EQ(obs_data_get_int(settings, "height"), h);
  obs_data_release(settings);
  EXPECT_FALSE(kivo_source_push_i420(remote, nullptr, u.data(), v.data(), w, h, 0));
  kivo_source_clear(remote);
  obs_source_release(remote);
}

}  // namespace
}  // namespace sorvi_test

namespace sorvi_test {
namespace {

// libobs replaces its audio output on a reset while the fake devices' threads
// keep pushing: through the additions' guard the two never overlap, so many
// resets in a row neither crash nor stop the sources' audio.
TEST(AudioCapture, AudioResetsWhileDevicesPushAudio) {
  // Four devices on output channels, so libobs mixes what they push.
  std::vector<obs_source_t*> sources;
  for (const char* device : {"fake-mic-0", "fake-mic-1", "fake-speaker-0", "default"}) {
    obs_data_t* settings = Settings({{"device_id", device}});
    const char* id = std::string(device).find("speaker") == 0 ? "coreaudio_output_capture" : "coreaudio_input_capture";
    sources.push_back(obs_source_create(id, device, settings, nullptr));
    obs_data_release(settings);
    ASSERT_NE(sources.back(), nullptr);
    obs_set_output_source(uint32_t(sources.size()), sources.back());
  }
  struct obs_audio_info current {};
  ASSERT_TRUE(obs_get_audio_info(&current));
  // The devices push 48 kHz: at 44.1 kHz libobs resamples every push, the
  // path that reads the audio output being replaced.
  struct obs_audio_info resampled = current;
  resampled.samples_per_sec = 44100;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int resets = 0;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(obs_additions_reset_audio(&resampled)) << resets;
    ++resets;
  }
  {
    AudioCollector audio(sources[0]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (audio.Samples().size() < 4800 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(audio.Samples().size(), 4800u) << "after " << resets << " resets";
  }
  for (uint32_t channel = 1; channel <= sources.size(); ++channel) obs_set_output_source(channel, nullptr);
  for (obs_source_t* source : sources) obs_source_release(source);
  EXPECT_TRUE(obs_additions_reset_audio(&current));
}

// libobs starts a new audio output's thread before it stores the output where
// its audio callback reads the sample rate from. A reset whose thread is held
// past the output's first tick (a loaded machine) must not let that tick run
// on the output not yet stored: it divided by a sample rate of 0 (SIGFPE in
// libobs's audio thread, the whole program gone).
TEST(AudioCapture, AResetHeldPastItsFirstAudioTickKeepsTheAudioGoing) {
  obs_data_t* settings = Settings({{"device_id", "fake-mic-0"}});
  obs_source_t* mic = obs_source_create("coreaudio_input_capture", "held-reset-mic", settings, nullptr);
  obs_data_release(settings);
  ASSERT_NE(mic, nullptr);
  obs_set_output_source(1, mic);
  struct obs_audio_info current {};
  ASSERT_TRUE(obs_get_audio_info(&current));
  {
    AudioCollector audio(mic);
    const auto deadline = std::chrono::steady_clock::now() + pellum::test::Scaled(std::chrono::seconds(10));
    while (audio.Samples().size() < 4800 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(audio.Samples().size(), 4800u) << "the microphone's audio before the reset";
  }
  for (int round = 0; round < 3; ++round) {
    const unsigned served = pellum_thread_start_holds_served();
    // Ten ticks of the new output come and go while the reset is held.
    pellum_hold_after_next_thread_start(250);
    ASSERT_TRUE(obs_additions_reset_audio(&current)) << round;
    ASSERT_EQ(served + 1, pellum_thread_start_holds_served()) << "the reset started no thread";
    AudioCollector audio(mic);
    const auto deadline = std::chrono::steady_clock::now() + pellum::test::Scaled(std::chrono::seconds(10));
    while (audio.Samples().size() < 4800 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(audio.Samples().size(), 4800u) << "after held reset " << round;
  }
  obs_set_output_source(1, nullptr);
  obs_source_release(mic);
}

}  // namespace
}  // namespace sorvi_test
