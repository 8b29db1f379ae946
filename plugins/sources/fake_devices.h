// Deterministic stand-in devices for machines (and tests) without hardware.
//
// Selected by the environment variable SORVI_FAKE_DEVICES: any non-empty
// value other than "0" turns fake mode on for every device-backed source
// type of this module (microphone, system audio, camera). Read once per call,
// so a test may set it before creating sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvi_plugins {

struct FakeDevice {
  std::string value;  // stored in the source's settings
  std::string name;   // shown to the user
};

struct FakeToneDevice : FakeDevice {
  double frequency_hz;
  float amplitude;  // peak, linear full scale 1.0
};

struct FakeCameraDevice : FakeDevice {
  // Colour of the test pattern's body, as Y, U, V (BT.601, limited range).
  uint8_t y, u, v;
};

bool FakeDevicesEnabled();

// Microphones: "default" first, then two fake inputs.
const std::vector<FakeToneDevice>& FakeInputDevices();
// System audio: "default" first, then one fake output monitor.
const std::vector<FakeToneDevice>& FakeOutputDevices();
// Two fake cameras.
const std::vector<FakeCameraDevice>& FakeCameras();

// Writes the camera test pattern into a tightly packed I420 picture: the body
// in the camera's colour, and the low 16 bits of `frame_counter` as 16 blocks
// of 16 pixels along the top rows (white = 1, black = 0, most significant
// first). `planes` must hold width*height*3/2 bytes.
void FillFakeCameraFrame(const FakeCameraDevice& cam, uint32_t width, uint32_t height,
                         uint64_t frame_counter, uint8_t* planes);

}  // namespace sorvi_plugins
