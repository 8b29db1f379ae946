// The partner's picture from the engine's rendering thread onto the remote
// libobs source ("kivo_source" of our plug-in), rendered by real libobs under
// Xvfb: size announcement, colour, no source, and the source going away
// while frames keep coming.
#include <gtest/gtest.h>
#include <pthread.h>

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "KivoController.h"
#include "KivoMgr.h"
#include "LinkMicMainWindow.h"
#include "RecordingLinkMicMainWindow.h"
#include "obsplugins_sources/obs_test_env.h"

namespace {

using sorvi_test::FrameCollector;
using sorvi_test::OutputBinding;
using sorvi_test::Rgb;

// One tightly packed I420 picture of one colour (BT.601, limited range).
struct Picture {
  Picture(unsigned w, unsigned h, uint8_t y, uint8_t u, uint8_t v)
      : width(w), height(h), bytes(size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2)) {
    const size_t ySize = size_t(w) * h, cSize = size_t((w + 1) / 2) * ((h + 1) / 2);
    std::fill(bytes.begin(), bytes.begin() + ySize, y);
    std::fill(bytes.begin() + ySize, bytes.begin() + ySize + cSize, u);
    std::fill(bytes.begin() + ySize + cSize, bytes.end(), v);
    planes[0] = bytes.data();
    planes[1] = bytes.data() + ySize;
    planes[2] = bytes.data() + ySize + cSize;
  }
  unsigned width, height;
  std::vector<uint8_t> bytes;
  const uint8_t* planes[3];
};

// The engine hands the frame to the controller on its rendering thread.
void PushOnRenderThread(const Picture& p) {
  std::thread render([&] {
    pthread_setname_np(pthread_self(), "render");
    KivoController::sharedInstance()->onRecvRemoteVideoData(1, int(p.width), int(p.height), p.planes,
                                                            uint32_t(p.bytes.size()), 0);
  });
  render.join();
}

std::pair<long long, long long> SettingsSize(obs_source_t* source) {
  obs_data_t* settings = obs_source_get_settings(source);
  std::pair<long long, long long> size{obs_data_get_int(settings, "width"), obs_data_get_int(settings, "height")};
  obs_data_release(settings);
  return size;
}

class RemoteVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = std::make_unique<QObject>();
    SetLinkMicMainWindow(owner.get(), &main);
    source = obs_source_create("kivo_source", "kivo_reomte_source", nullptr, nullptr);
    ASSERT_NE(nullptr, source);
    KivoMgr::instance()->StopRemoteView();
  }
  void TearDown() override {
    KivoMgr::instance()->PublishRemoteSource(nullptr);
    obs_source_release(source);
    SetLinkMicMainWindow(nullptr, nullptr);
  }
  pellum::test::RecordingLinkMicMainWindow main;
  std::unique_ptr<QObject> owner;
  obs_source_t* source = nullptr;
};

// A 1024x768 frame of pure blue: the source reports 1024x768 and renders blue;
// the controller keeps the partner's picture size.
TEST_F(RemoteVideoTest, ThePartnersFrameShowsOnTheRemoteSource) {
  KivoMgr::instance()->PublishRemoteSource(source);
  FrameCollector frames;
  OutputBinding bind(source);
  const Picture blue(1024, 768, 41, 240, 110);
  PushOnRenderThread(blue);
  EXPECT_TRUE(frames.WaitForPixel(300, 200, Rgb{0, 0, 255}, 12)) << sorvi_test::ToString(frames.Pixel(300, 200));
  EXPECT_EQ(1024u, obs_source_get_width(source));
  EXPECT_EQ(768u, obs_source_get_height(source));
  EXPECT_EQ(std::make_pair(1024LL, 768LL), SettingsSize(source));
  EXPECT_EQ(1024, KivoController::sharedInstance()->fansWidth());
  EXPECT_EQ(768, KivoController::sharedInstance()->fansHeight());
  // The next frame of another colour follows.
  const Picture red(1024, 768, 81, 90, 240);
  PushOnRenderThread(red);
  EXPECT_TRUE(frames.WaitForPixel(300, 200, Rgb{255, 0, 0}, 12)) << sorvi_test::ToString(frames.Pixel(300, 200));
}

// "width" and "height" are written on the first frame after each
// StopRemoteView, even at the same size, and not on later size changes.
TEST_F(RemoteVideoTest, TheSizeIsAnnouncedOnceAfterEachStopRemoteView) {
  KivoMgr::instance()->PublishRemoteSource(source);
  const Picture big(640, 360, 16, 128, 128), small(320, 240, 16, 128, 128);
  PushOnRenderThread(big);
  EXPECT_TRUE(KivoMgr::instance()->RemoteSizeAnnounced());
  EXPECT_EQ(std::make_pair(640LL, 360LL), SettingsSize(source));
  PushOnRenderThread(small);
  EXPECT_EQ(std::make_pair(640LL, 360LL), SettingsSize(source));

  // Mark the settings, then stop: the next frame of the same size writes them.
  obs_data_t* settings = obs_source_get_settings(source);
  obs_data_set_int(settings, "width", 1);
  obs_data_set_int(settings, "height", 1);
  obs_data_release(settings);
  KivoMgr::instance()->StopRemoteView();
  EXPECT_FALSE(KivoMgr::instance()->RemoteSizeAnnounced());
  PushOnRenderThread(big);
  EXPECT_EQ(std::make_pair(640LL, 360LL), SettingsSize(source));
  PushOnRenderThread(small);
  EXPECT_EQ(std::make_pair(640LL, 360LL), SettingsSize(source));
}

// Without a published source the frame is dropped: nothing is announced.
TEST_F(RemoteVideoTest, WithoutARemoteSourceTheFrameIsDropped) {
  const Picture blue(1024, 768, 41, 240, 110);
  PushOnRenderThread(blue);
  EXPECT_FALSE(KivoMgr::instance()->RemoteSizeAnnounced());
  EXPECT_EQ(std::make_pair(0LL, 0LL), SettingsSize(source));
  // Published and withdrawn again: still dropped.
  KivoMgr::instance()->PublishRemoteSource(source);
  KivoMgr::instance()->PublishRemoteSource(nullptr);
  PushOnRenderThread(blue);
  EXPECT_FALSE(KivoMgr::instance()->RemoteSizeAnnounced());
}

// Frames keep arriving while the window's source is published, withdrawn
// and destroyed, 20 times over (the close path of the main window): the
// facade's own reference keeps each frame's source alive, with no sanitizer
// report.
TEST_F(RemoteVideoTest, FramesKeepArrivingWhileTheSourceComesAndGoes) {
  std::atomic<bool> stop{false};
  std::atomic<long> pushed{0};
  const Picture blue(320, 240, 41, 240, 110);
  std::thread render([&] {
    pthread_setname_np(pthread_self(), "render");
    while (!stop) {
      KivoController::sharedInstance()->onRecvRemoteVideoData(1, 320, 240, blue.planes, uint32_t(blue.bytes.size()),
                                                              0);
      pushed++;
    }
  });
  for (int round = 0; round < 20; round++) {
    obs_source_t* window = obs_source_create("kivo_source", "kivo_reomte_source", nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    KivoMgr::instance()->PublishRemoteSource(window);
    const long before = pushed.load();
    while (pushed.load() < before + 3) std::this_thread::yield();
    // The window goes: first withdrawn, then its source released.
    KivoMgr::instance()->PublishRemoteSource(nullptr);
    obs_source_release(window);
    KivoMgr::instance()->StopRemoteView();
  }
  stop = true;
  render.join();
  EXPECT_GT(pushed.load(), 60);
}

}  // namespace
