/*
 * Runs a thread, started by the constructor, that fills one reused I420 buffer with the device's
 * test pattern and passes it to the callback about 30 times a second. The counter drawn into each
 * frame rises by one per frame. The destructor sets the stop flag and joins the thread.
 */
#include "sources/fake_camera.h"

#include <util/platform.h>
#include <util/threading.h>

#include <vector>

namespace sorvi_plugins {

FakeCamera::FakeCamera(FakeCameraDevice device, uint32_t width, uint32_t height, Callback callback)
    : device_(std::move(device)), width_(width), height_(height), callback_(std::move(callback)) {
  thread_ = std::thread([this] { Run(); });
}

FakeCamera::~FakeCamera() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FakeCamera::Run() {
  os_set_thread_name("sorvi-fake-camera");
  const uint32_t cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
  std::vector<uint8_t> frame(size_t(width_) * height_ + 2 * size_t(cw) * ch);
  const uint64_t interval = 1000000000ULL / 30;
  uint64_t next = os_gettime_ns();
  for (uint64_t counter = 0; !stop_; ++counter) {
    FillFakeCameraFrame(device_, width_, height_, counter, frame.data());
    callback_(frame.data(), width_, height_, next);
    next += interval;
    const uint64_t now = os_gettime_ns();
    // When running late, the schedule restarts from now instead of sending frames back to back to
    // catch up.
    if (next > now) os_sleepto_ns(next);
    else next = now;
  }
}

}  // namespace sorvi_plugins
