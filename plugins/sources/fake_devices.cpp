#include "sources/fake_devices.h"

#include <cstdlib>
#include <cstring>

namespace sorvi_plugins {

bool FakeDevicesEnabled() {
  const char* v = std::getenv("SORVI_FAKE_DEVICES");
  return v && *v && std::strcmp(v, "0") != 0;
}

const std::vector<FakeToneDevice>& FakeInputDevices() {
  static const std::vector<FakeToneDevice> devices = [] {
    std::vector<FakeToneDevice> d(3);
    d[0].value = "default";
    d[0].name = "Default";
    d[0].frequency_hz = 440.0;
    d[0].amplitude = 0.25f;
    d[1].value = "fake-mic-0";
    d[1].name = "Fake Microphone";
    d[1].frequency_hz = 440.0;
    d[1].amplitude = 0.25f;
    d[2].value = "fake-mic-1";
    d[2].name = "Fake Line In";
    d[2].frequency_hz = 880.0;
    d[2].amplitude = 0.5f;
    return d;
  }();
  return devices;
}

const std::vector<FakeToneDevice>& FakeOutputDevices() {
  static const std::vector<FakeToneDevice> devices = [] {
    std::vector<FakeToneDevice> d(2);
    d[0].value = "default";
    d[0].name = "Default";
    d[0].frequency_hz = 660.0;
    d[0].amplitude = 0.125f;
    d[1].value = "fake-speaker-0";
    d[1].name = "Fake Speakers";
    d[1].frequency_hz = 660.0;
    d[1].amplitude = 0.125f;
    return d;
  }();
  return devices;
}

const std::vector<FakeCameraDevice>& FakeCameras() {
  static const std::vector<FakeCameraDevice> cams = [] {
    std::vector<FakeCameraDevice> c(2);
    c[0].value = "fake-camera-0";
    c[0].name = "Fake Camera 0";
    // Pure red in BT.601 limited range.
    c[0].y = 81;
    c[0].u = 90;
    c[0].v = 240;
    c[1].value = "fake-camera-1";
    c[1].name = "Fake Camera 1";
    // Pure green.
    c[1].y = 145;
    c[1].u = 54;
    c[1].v = 34;
    return c;
  }();
  return cams;
}

void FillFakeCameraFrame(const FakeCameraDevice& cam, uint32_t width, uint32_t height,
                         uint64_t frame_counter, uint8_t* planes) {
  const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  uint8_t* y = planes;
  uint8_t* u = y + size_t(width) * height;
  uint8_t* v = u + size_t(cw) * ch;
  std::memset(y, cam.y, size_t(width) * height);
  std::memset(u, cam.u, size_t(cw) * ch);
  std::memset(v, cam.v, size_t(cw) * ch);
  const uint32_t block = 16;
  const uint32_t rows = height < block ? height : block;
  for (uint32_t bit = 0; bit < 16; ++bit) {
    const bool on = (frame_counter >> (15 - bit)) & 1;
    const uint32_t x0 = bit * block;
    if (x0 >= width) break;
    const uint32_t x1 = x0 + block > width ? width : x0 + block;
    for (uint32_t row = 0; row < rows; ++row)
      std::memset(y + size_t(row) * width + x0, on ? 235 : 16, x1 - x0);
    for (uint32_t row = 0; row < rows / 2; ++row) {
      std::memset(u + size_t(row) * cw + x0 / 2, 128, (x1 - x0 + 1) / 2);
      std::memset(v + size_t(row) * cw + x0 / 2, 128, (x1 - x0 + 1) / 2);
    }
  }
}

}  // namespace sorvi_plugins
