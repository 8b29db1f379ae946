// libobs started (X11 EGL on the Xvfb display the test runs under) with our
// module loaded from the build tree (once for the whole program when
// obs_test_environment.cpp is linked in), plus the helpers the tests share:
// frame read-back, audio capture, log capture and test windows on the X
// screen.
// Threads: helpers are called from the test thread; frame and audio
// collectors are fed on libobs's threads and guard their data.
#pragma once

#include <obs.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sorvi_test {

constexpr uint32_t kCanvasWidth = 720;
constexpr uint32_t kCanvasHeight = 450;

struct Rgb {
  int r, g, b;
};

// Latest rendered output frames (RGBA, canvas size), taken from libobs's raw
// video output.
class FrameCollector {
 public:
  FrameCollector();
  ~FrameCollector();
  FrameCollector(const FrameCollector&) = delete;
  FrameCollector& operator=(const FrameCollector&) = delete;

  Rgb Pixel(uint32_t x, uint32_t y);
  uint64_t frames();
  uint64_t last_timestamp();
  // Waits until `pred` holds for a frame rendered after this call (frames
  // still in libobs's output queue from before are not taken). The time-out
  // is at the test time scale.
  bool WaitFor(const std::function<bool(FrameCollector&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool WaitForPixel(uint32_t x, uint32_t y, Rgb want, int tolerance,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Keeps the pixel at (x, y) of every frame from now on, so a test can look
  // at all of them however late its own thread runs.
  void WatchPixel(uint32_t x, uint32_t y);
  std::vector<Rgb> WatchedPixels();
  // The render times (libobs clock) of the watched frames, in the same order.
  std::vector<uint64_t> WatchedTimestamps();

 private:
  static void OnFrame(void* param, struct video_data* frame);

  std::mutex mutex_;
  std::vector<uint8_t> rgba_;
  uint64_t count_ = 0;
  uint64_t timestamp_ = 0;  // render time of the latest frame (libobs clock)
  bool watching_ = false;
  uint32_t watchX_ = 0, watchY_ = 0;
  std::vector<Rgb> watched_;
  std::vector<uint64_t> watchedTimes_;
};

// Planar float audio of one source after its filters (channel 0).
class AudioCollector {
 public:
  explicit AudioCollector(obs_source_t* source);
  ~AudioCollector();
  AudioCollector(const AudioCollector&) = delete;
  AudioCollector& operator=(const AudioCollector&) = delete;

  std::vector<float> Samples();
  void Clear();

 private:
  static void OnAudio(void* param, obs_source_t* source, const struct audio_data* data, bool muted);

  obs_source_t* source_;
  std::mutex mutex_;
  std::vector<float> samples_;
};

// Starts libobs (video and audio) and loads our module from the build tree;
// check with ASSERT_NO_FATAL_FAILURE. StopObs unbinds the output channels and
// shuts libobs down.
void StartObs();
void StopObs();

bool Near(Rgb a, Rgb b, int tolerance);
std::string ToString(Rgb c);

// Log lines written since the last ClearLog().
std::vector<std::pair<int, std::string>> LogLines();
void ClearLog();

// Shows `source` on output channel 0 (the rendered output) until destroyed.
class OutputBinding {
 public:
  explicit OutputBinding(obs_source_t* source, uint32_t channel = 0);
  ~OutputBinding();
  OutputBinding(const OutputBinding&) = delete;
  OutputBinding& operator=(const OutputBinding&) = delete;

 private:
  uint32_t channel_;
};

// A plain X window filled with one colour, mapped on the test's X screen.
class TestWindow {
 public:
  TestWindow(int x, int y, unsigned width, unsigned height, Rgb colour, const std::string& title,
             const std::string& app_class);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  unsigned long id() const { return window_; }

 private:
  void* display_;
  unsigned long window_;
};

std::string TempDir();
bool RunCommand(const std::string& command);

}  // namespace sorvi_test
