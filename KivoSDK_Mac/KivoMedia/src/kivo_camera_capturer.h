// The camera capturer on V4L2 (GStreamer's v4l2src): every captured picture goes to the frame
// callback; pictures pushed back are converted to I420, centre-cropped and scaled to the format
// size and delivered to the sink. Linux has no camera orientation: the rotation is always 0.
// Threads: frames arrive on the capture pipeline's streaming thread; Start, Stop, the format and
// the device switch from the engine's callers.
#pragma once

#include "kivo_pixel_buffer.h"
#include "kivo_video_frame.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;

namespace kivo {

class KivoCameraCapturer {
 public:
  using FrameCallback = std::function<void(const KivoPixelBufferRef& frame, int32_t rotation)>;

  // The capture devices, in device-path order.
  static std::vector<std::string> DevicePaths();
  // The device for an id: empty = the first device; else a device path or a bus-info id.
  // Empty when there is none.
  static std::string ResolveDevice(const std::string& deviceId);

  explicit KivoCameraCapturer(std::string devicePath);
  KivoCameraCapturer(const KivoCameraCapturer&) = delete;
  KivoCameraCapturer& operator=(const KivoCameraCapturer&) = delete;
  ~KivoCameraCapturer();

  void setFrameCallback(FrameCallback callback);
  void setSink(KivoVideoSink* sink);
  void setFormat(int32_t width, int32_t height, int32_t fps);
  bool start();
  void stop();
  // Moves to the next device; false when there is no other.
  bool switchDevice();
  // Converts, scales and delivers one picture (the frame callback's target).
  void pushFrame(const KivoPixelBufferRef& frame, int32_t rotation);
  void onSample(const KivoPixelBufferRef& frame);
  const std::string& device() const { return device_; }

 private:
  std::mutex mutex_;
  std::string device_;
  GstElement* pipeline_ = nullptr;
  FrameCallback callback_;
  KivoVideoSink* sink_ = nullptr;
  int32_t width_ = 0, height_ = 0, fps_ = 0;
};

}  // namespace kivo
