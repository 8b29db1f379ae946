// A camera stand-in for fake mode: test-pattern I420 frames (see
// FillFakeCameraFrame) at 30 frames a second, each with the next frame count.
// Threads: construct and destroy on one owner thread; the callback runs on
// the camera's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "sources/fake_devices.h"

namespace sorvi_plugins {

class FakeCamera {
 public:
  // Tightly packed I420 picture, its size and its timestamp (ns).
  using Callback = std::function<void(const uint8_t* i420, uint32_t width, uint32_t height, uint64_t ts)>;

  FakeCamera(FakeCameraDevice device, uint32_t width, uint32_t height, Callback callback);
  ~FakeCamera();
  FakeCamera(const FakeCamera&) = delete;
  FakeCamera& operator=(const FakeCamera&) = delete;
  FakeCamera(FakeCamera&&) = delete;
  FakeCamera& operator=(FakeCamera&&) = delete;

 private:
  void Run();

  FakeCameraDevice device_;
  uint32_t width_, height_;
  Callback callback_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sorvi_plugins
