// The capturer whose frames do not come from a camera: I420 pictures pushed by the host (capture
// type 1) or the X11 screen grabbed on a thread of its own (capture type 2), stamped from the
// monotonic clock and delivered to one sink (the local video track).
// Threads: Start, Stop and SetDesiredVideoFormat from the engine's callers; host frames are
// delivered on the pushing thread, screen frames on "desktop_capture". Frames are expected from
// one of the two sources at a time; the time stamp counter is guarded all the same.
#pragma once

#include "kivo_capture_format.h"
#include "kivo_video_frame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kivo {

class AVFakeVideoCapturer {
 public:
  // The largest width or height of a host frame.
  static constexpr int32_t kMaxFrameSide = 4096;

  explicit AVFakeVideoCapturer(bool screen);
  AVFakeVideoCapturer(const AVFakeVideoCapturer&) = delete;
  AVFakeVideoCapturer& operator=(const AVFakeVideoCapturer&) = delete;
  AVFakeVideoCapturer(AVFakeVideoCapturer&&) = delete;
  AVFakeVideoCapturer& operator=(AVFakeVideoCapturer&&) = delete;
  ~AVFakeVideoCapturer();

  void SetDesiredVideoFormat(const KivoCaptureFormat& format);
  bool Start(const KivoCaptureFormat& format);
  void Stop();
  bool IsRunning() const { return running_.load(); }
  bool IsScreencast() const { return screen_; }
  const std::vector<KivoCaptureFormat>& GetSupportedFormats() const { return supported_; }
  std::vector<uint32_t> GetPreferredFourccs() const;

  // One tightly packed host picture (Y rows of width bytes, U and V rows of (width + 1) / 2).
  void sendFakeVideoFramePreprocessed(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                                      const uint8_t* v);
  // One screen grab: rows of width × 4 bytes (blue, green, red, alpha) with the given stride.
  void OnScreenFrame(int32_t width, int32_t height, const uint8_t* bgra, int32_t stride);

  void setSink(KivoVideoSink* sink);
  // The monotonic clock in nanoseconds; tests replace it.
  void setClockForTests(std::function<int64_t()> nowNs) { nowNs_ = std::move(nowNs); }
  // The screen thread's pause for a desired format (none: 40 ms).
  static int64_t ScreenPauseMs(const std::optional<KivoCaptureFormat>& desired);

 private:
  void deliver(const std::shared_ptr<const KivoI420Buffer>& buffer, int64_t timestampNs, int64_t advanceNs);
  int64_t nextTimestampNs(int64_t advanceNs);
  void screenLoop();

  const bool screen_;
  std::vector<KivoCaptureFormat> supported_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;  // guards the fields below
  std::optional<KivoCaptureFormat> captureFormat_;
  std::optional<KivoCaptureFormat> desired_;
  KivoVideoSink* sink_ = nullptr;
  std::function<int64_t()> nowNs_;
  // Time stamps: 1,000,000 ns for the first frame, then the capture time's distance from it.
  int64_t nextTimestampNs_ = 1000000;
  int64_t firstCaptureNs_ = -1;
  // Screen thread.
  std::thread thread_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopThread_ = false;
  std::shared_ptr<KivoI420Buffer> converted_;
  std::shared_ptr<KivoI420Buffer> scaled_;
  int32_t lastWidth_ = 0, lastHeight_ = 0, lastScaledWidth_ = 0, lastScaledHeight_ = 0;
};

}  // namespace kivo
