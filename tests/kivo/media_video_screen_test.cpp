// Screen capture (capture type 2) on the X server of the test: a window of known colour over the
// whole screen comes back as frames of the desired size in that colour, from a thread named
// "desktop_capture", paced by the desired frame rate.
#include <gtest/gtest.h>

#include "kivo_capture.h"
#include "kivo_fake_video_capturer.h"
#include "recording_sinks.h"

#include <X11/Xlib.h>
#include <dirent.h>
// Xlib's macros that clash with the test framework's names.
#undef None
#undef Bool
#undef Status

#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

class Frames : public KivoVideoSink {
 public:
  void OnFrame(const KivoVideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(frame);
    cond.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, 20s, [&] { return frames.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<KivoVideoFrame> frames;
};

bool ThreadNamed(const std::string& name) {
  DIR* dir = opendir("/proc/self/task");
  bool found = false;
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) found = true;
  }
  if (dir) closedir(dir);
  return found;
}

// A window of one colour over the whole screen, shown before the test goes on.
class ColourWindow {
 public:
  explicit ColourWindow(unsigned long rgb) {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = rgb;
    window = XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                           DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &attributes);
    XSelectInput(display, window, ExposureMask);
    XMapRaised(display, window);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != Expose);
    XSync(display, False);
  }
  ~ColourWindow() {
    if (!display) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  Display* display = nullptr;
  Window window = 0;
};

TEST(ScreenCapture, AWindowOfKnownColourComesBackAtTheDesiredSize) {
  ColourWindow window(0x2080C0);  // R 32, G 128, B 192
  ASSERT_NE(window.display, nullptr);
  EXPECT_EQ(DisplayWidth(window.display, 0), 1280);
  RecordingSinks sinks;
  KivoCapture capture(640, 360, 15, 2, "");
  ASSERT_TRUE(capture.hasCapturer());
  EXPECT_TRUE(capture.fakeCapturer()->IsScreencast());
  Frames frames;
  ASSERT_TRUE(capture.start(&frames, nullptr));
  ASSERT_TRUE(frames.waitFor(4));
  EXPECT_TRUE(ThreadNamed("desktop_capture"));
  capture.stop();
  EXPECT_FALSE(ThreadNamed("desktop_capture"));
  std::lock_guard<std::mutex> lock(frames.mutex);
  for (const KivoVideoFrame& f : frames.frames) {
    ASSERT_EQ(f.width(), 640);
    ASSERT_EQ(f.height(), 360);
    // BT.601 studio range of (32, 128, 192): Y 108, U 170, V 82.
    EXPECT_NEAR(f.buffer->dataY()[180 * 640 + 320], 108, 3);
    EXPECT_NEAR(f.buffer->dataU()[90 * 320 + 160], 170, 3);
    EXPECT_NEAR(f.buffer->dataV()[90 * 320 + 160], 82, 3);
  }
  // Paced at 15 frames a second: the stamps advance by the desired interval.
  EXPECT_EQ(frames.frames[1].timestampUs - frames.frames[0].timestampUs, 66666);
  EXPECT_EQ(sinks.linesWith("desktop_frame width:1280height720flast_widthps0last_height0").size(), 1u);
  EXPECT_EQ(AVFakeVideoCapturer::ScreenPauseMs(KivoCapture::DesiredFormat(640, 360, 15)), 66);
}

}  // namespace
