// Deterministic stand-in devices for tests on machines without hardware.
//
// Fake mode is on for every device-backed source type of this module
// (microphone, system audio, camera) while the process holds the tests'
// fake-device switch and it says so: a function
// `int sorvi_fake_devices_selected(void)` the test programs link and preload
// into the studio (tests/support/studio_driver), which reads
// SORVI_FAKE_DEVICES. A shipped program holds no switch. Asked once per call,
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

// The lists below come from the file the switch names
// (`const char* sorvi_fake_device_list_path(void)`, SORVI_FAKE_DEVICE_LIST)
// when it is readable, read again at every call (tests change it while
// sources run); a kind the file does not mention keeps its built-in list.
// One device a line, fields separated by '|':
//   camera|<value>|<name>
//   mic|<value>|<name>[|<frequency Hz>|<peak amplitude>]
//   speaker|<value>|<name>[|<frequency Hz>|<peak amplitude>]
// A kind alone on a line ("camera") lists that kind with the devices that
// follow, none when no line of it follows.
// Blank lines and lines starting with '#' are skipped, and so is a line with
// an unknown kind, an empty value or a number that does not parse.
struct FakeDeviceLists {
  std::vector<FakeToneDevice> inputs, outputs;
  std::vector<FakeCameraDevice> cameras;
  bool has_inputs = false, has_outputs = false, has_cameras = false;
};
FakeDeviceLists ParseFakeDeviceList(const std::string& text);

// Microphones: built in, "default" first, then two fake inputs.
std::vector<FakeToneDevice> FakeInputDevices();
// System audio: built in, "default" first, then one fake output monitor.
std::vector<FakeToneDevice> FakeOutputDevices();
// Built in: two fake cameras.
std::vector<FakeCameraDevice> FakeCameras();

// Writes the camera test pattern into a tightly packed I420 picture: the body
// in the camera's colour, and the low 16 bits of `frame_counter` as 16 blocks
// of 16 pixels along the top rows (white = 1, black = 0, most significant
// first). `planes` must hold width*height*3/2 bytes.
void FillFakeCameraFrame(const FakeCameraDevice& cam, uint32_t width, uint32_t height,
                         uint64_t frame_counter, uint8_t* planes);

}  // namespace sorvi_plugins
