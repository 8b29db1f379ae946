// Fade and cut between a red and a blue scene, read back from the output.
#include <gtest/gtest.h>

#include <algorithm>

#include <thread>
#include <vector>

#include <util/platform.h>

#include "obs_test_env.h"

namespace sorvi_test {
namespace {

obs_source_t* ColourScene(const char* name, uint32_t abgr) {
  obs_scene_t* scene = obs_scene_create_private(name);
  obs_data_t* settings = obs_data_create();
  obs_data_set_int(settings, "color", abgr);
  obs_data_set_int(settings, "width", kCanvasWidth);
  obs_data_set_int(settings, "height", kCanvasHeight);
  obs_source_t* color = obs_source_create_private("color_source", name, settings);
  obs_data_release(settings);
  obs_scene_add(scene, color);
  obs_source_release(color);
  return obs_scene_get_source(scene);  // the scene's own reference
}

class TransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    red_ = ColourScene("red", 0xFF0000FF);
    blue_ = ColourScene("blue", 0xFFFF0000);
  }
  void TearDown() override {
    obs_source_release(red_);
    obs_source_release(blue_);
  }
  obs_source_t* red_ = nullptr;
  obs_source_t* blue_ = nullptr;
};

TEST_F(TransitionTest, FadeMixesHalfwayAndEndsOnTheNewScene) {
  obs_source_t* fade = obs_source_create_private("fade_transition", "Fade", nullptr);
  ASSERT_NE(fade, nullptr);
  obs_transition_set(fade, red_);
  FrameCollector frames;
  OutputBinding bind(fade);
  ASSERT_TRUE(frames.WaitForPixel(360, 225, {255, 0, 0}, 2)) << ToString(frames.Pixel(360, 225));

  ASSERT_TRUE(obs_transition_start(fade, OBS_TRANSITION_MODE_MANUAL, 0, blue_));
  obs_transition_set_manual_time(fade, 0.5f);
  EXPECT_TRUE(frames.WaitFor([](FrameCollector& f) {
    const Rgb p = f.Pixel(360, 225);
    return p.r > 90 && p.r < 170 && p.b > 90 && p.b < 170 && p.g < 10 && std::abs(p.r - p.b) < 20;
  })) << "halfway: " << ToString(frames.Pixel(360, 225));
  obs_transition_set_manual_time(fade, 1.0f);
  EXPECT_TRUE(frames.WaitForPixel(360, 225, {0, 0, 255}, 2)) << ToString(frames.Pixel(360, 225));

  // An automatic fade passes through mixed colours on its way back: every
  // frame's pixel is kept, so a test thread that runs late misses none.
  frames.WatchPixel(360, 225);
  ASSERT_TRUE(obs_transition_start(fade, OBS_TRANSITION_MODE_AUTO, 1500, red_));
  EXPECT_TRUE(frames.WaitForPixel(360, 225, {255, 0, 0}, 2, std::chrono::seconds(10)));
  const std::vector<Rgb> seen = frames.WatchedPixels();
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Rgb& p) { return p.r > 60 && p.b > 60; }))
      << seen.size() << " frames, none mixed";
  obs_source_release(fade);
}

TEST_F(TransitionTest, CutSwitchesAtOnce) {
  obs_source_t* cut = obs_source_create_private("cut_transition", "Cut", nullptr);
  ASSERT_NE(cut, nullptr);
  obs_transition_set(cut, red_);
  FrameCollector frames;
  OutputBinding bind(cut);
  ASSERT_TRUE(frames.WaitForPixel(360, 225, {255, 0, 0}, 2));

  frames.WatchPixel(360, 225);
  ASSERT_TRUE(obs_transition_start(cut, OBS_TRANSITION_MODE_AUTO, 1500, blue_));
  const uint64_t started = os_gettime_ns();
  // Blue comes; frames are red or blue, never mixed.
  EXPECT_TRUE(frames.WaitForPixel(360, 225, {0, 0, 255}, 2, std::chrono::seconds(10)));
  const std::vector<Rgb> seen = frames.WatchedPixels();
  const std::vector<uint64_t> times = frames.WatchedTimestamps();
  // At once: never a mixed frame (a gradual transition of this duration
  // passes through mixed colours for most of 1500 ms), red never comes back
  // after the first blue frame, and that frame was rendered well within the
  // duration (a transition that switched at its end would show blue only
  // after it). Red frames may still come under render times after the
  // start: when the renderer lags, libobs hands the last rendered frame out
  // again for each tick it missed, under the later tick's time.
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.size(), times.size());
  size_t firstBlue = seen.size();
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(Near(seen[i], {255, 0, 0}, 2) || Near(seen[i], {0, 0, 255}, 2)) << "mixed frame " << ToString(seen[i]);
    if (firstBlue < i) EXPECT_TRUE(Near(seen[i], {0, 0, 255}, 2)) << "frame " << i << " after blue: " << ToString(seen[i]);
    if (firstBlue == seen.size() && Near(seen[i], {0, 0, 255}, 2)) firstBlue = i;
  }
  ASSERT_LT(firstBlue, seen.size());
  EXPECT_LT(times[firstBlue], started + 1000000000ull) << "blue first rendered "
                                                         << (int64_t(times[firstBlue]) - int64_t(started)) / 1000000
                                                         << " ms after the start";
  EXPECT_TRUE(Near(seen.back(), {0, 0, 255}, 2));
  obs_source_release(cut);
}

}  // namespace
}  // namespace sorvi_test
