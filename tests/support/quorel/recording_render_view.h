// An IConfRenderView that records its calls ("initContext", "clear",
// "mirror:1", "mirror:0", "reset", "frame") with the frames' sizes, pixels of
// interest and arrival times. Optionally holds each frame for a while, to
// stand for a slow view.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorel/quorel.h"

struct RecordedFrame {
  int width = 0;
  int height = 0;
  uint32_t centre = 0;     // A, R, G, B of the middle pixel as 0xAARRGGBB
  uint32_t left = 0;       // pixel (0, height / 2)
  uint8_t counter = 0;     // grey level of the top-right block
  bool complete = false;   // every byte could be read (size matches)
  std::chrono::steady_clock::time_point at;
};

class RecordingRenderView : public IConfRenderView {
 public:
  RecordingRenderView() = default;
  ~RecordingRenderView() override = default;

  void onFrame(const uint8_t* data, int width, int height) override;
  void initContext() override;
  void clear() override;
  void setMirrorEnabled(bool enabled) override;
  void resetRenderContent() override;

  std::vector<std::string> Calls() const;
  std::vector<RecordedFrame> Frames() const;
  size_t FrameCount() const;
  size_t CountOf(const std::string& call) const;
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done, int timeout_ms = 5000) const;
  bool WaitForFrames(size_t n, int timeout_ms = 5000) const;
  // Waits for a frame (old or new) that satisfies `match`.
  bool WaitForFrameWhere(const std::function<bool(const RecordedFrame&)>& match, int timeout_ms = 5000) const;
  // Each frame stays in onFrame this long (a slow view).
  void SetFrameHold(std::chrono::milliseconds hold) { hold_ms_ = static_cast<int>(hold.count()); }
  // True while a frame is inside onFrame.
  bool InFrame() const { return in_frame_; }
  std::thread::id LastThread() const;

 private:
  void Add(const std::string& call);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> calls_;
  std::vector<RecordedFrame> frames_;
  std::atomic<int> hold_ms_{0};
  std::atomic<bool> in_frame_{false};
  std::thread::id last_thread_;
};

uint32_t PixelAt(const uint8_t* data, int width, int x, int y);
