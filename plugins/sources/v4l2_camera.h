// Video capture from a V4L2 device (memory-mapped streaming; YUYV or NV12,
// or Motion-JPEG when only that gives the wanted size).
// Threads: create, Start and destroy on one owner thread; the frame callback
// runs on the camera's own capture thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sources/mjpeg_decoder.h"

namespace sorvi_plugins {

struct V4l2Device {
  std::string path;  // "/dev/videoN"
  std::string name;  // the driver's card name
};

class V4l2Camera {
 public:
  // One picture: plane pointers, line sizes, size, the libobs video format
  // (enum video_format), whether it is full range, and the capture
  // timestamp (ns).
  using Callback = std::function<void(uint8_t* const* planes, const uint32_t* linesizes, uint32_t width,
                                      uint32_t height, int format, bool full_range, uint64_t timestamp)>;

  static std::vector<V4l2Device> List();

  V4l2Camera(std::string path, uint32_t width, uint32_t height, Callback callback);
  ~V4l2Camera();
  V4l2Camera(const V4l2Camera&) = delete;
  V4l2Camera& operator=(const V4l2Camera&) = delete;
  V4l2Camera(V4l2Camera&&) = delete;
  V4l2Camera& operator=(V4l2Camera&&) = delete;

  // Opens the device, negotiates the size (0 x 0 keeps the device's) and
  // starts streaming; false with a logged warning on failure.
  bool Start();

 private:
  bool SetFormat(uint32_t fourcc);
  void Run();
  void Close();

  std::string path_;
  uint32_t width_, height_;
  Callback callback_;
  int fd_ = -1;
  uint32_t pixfmt_ = 0, stride_ = 0;
  std::vector<std::pair<void*, size_t>> buffers_;
  MjpegDecoder mjpeg_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sorvi_plugins
