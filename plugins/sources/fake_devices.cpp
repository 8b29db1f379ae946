/*
 * Decides whether fake mode is on by looking up a function in the running process, and builds the
 * fake device lists. A device-list file, named by another process function, is parsed into
 * per-kind lists, and each kind it does not mention falls back to a fixed built-in list. The
 * switch and the file are looked up afresh on every call. The camera test pattern is also drawn
 * here, into a caller's I420 buffer.
 */
#include "sources/fake_devices.h"

#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sorvi_plugins {

namespace {

// The switch is held by the process, not read from the environment: a test
// program links it and preloads it into the studio it starts.
template <typename Fn>
Fn ProcessFunction(const char* name) {
  // RTLD_DEFAULT searches every symbol already loaded into the process; the result is null when
  // nothing defines the name.
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool FakeDevicesEnabled() {
  auto selected = ProcessFunction<int (*)()>("sorvi_fake_devices_selected");
  // A missing function means fake mode is off; a present one is asked on each call.
  return selected && selected() != 0;
}

namespace {

FakeToneDevice Tone(const char* value, const char* name, double frequency_hz, float amplitude) {
  FakeToneDevice device;
  device.value = value;
  device.name = name;
  device.frequency_hz = frequency_hz;
  device.amplitude = amplitude;
  return device;
}

FakeCameraDevice Camera(const char* value, const char* name, uint8_t y, uint8_t u, uint8_t v) {
  FakeCameraDevice camera;
  camera.value = value;
  camera.name = name;
  camera.y = y;
  camera.u = u;
  camera.v = v;
  return camera;
}

const std::vector<FakeToneDevice>& BuiltInInputs() {
  // Built once on first use; entry 1 here and in the outputs list is the template that file
  // devices start from.
  static const std::vector<FakeToneDevice> devices = {
      Tone("default", "Default", 440.0, 0.25f),
      Tone("fake-mic-0", "Fake Microphone", 440.0, 0.25f),
      Tone("fake-mic-1", "Fake Line In", 880.0, 0.5f),
  };
  return devices;
}

const std::vector<FakeToneDevice>& BuiltInOutputs() {
  static const std::vector<FakeToneDevice> devices = {
      Tone("default", "Default", 660.0, 0.125f),
      Tone("fake-speaker-0", "Fake Speakers", 660.0, 0.125f),
  };
  return devices;
}

const std::vector<FakeCameraDevice>& BuiltInCameras() {
  static const std::vector<FakeCameraDevice> cams = {
      // Pure red in BT.601 limited range.
      Camera("fake-camera-0", "Fake Camera 0", 81, 90, 240),
      // Pure green.
      Camera("fake-camera-1", "Fake Camera 1", 145, 54, 34),
  };
  return cams;
}

// Accepts only text that strtod consumes entirely with a finite, in-range result: "440" passes,
// while "440Hz", "" and "inf" fail.
bool ParseNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Always yields at least one field; "mic|a|" gives "mic", "a" and an empty third field.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find('|', start);
    fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return fields;
}

// The lists of the switch's device-list file (nothing when it names none or
// the file is unreadable).
FakeDeviceLists ListsFromFile() {
  auto listPath = ProcessFunction<const char* (*)()>("sorvi_fake_device_list_path");
  const char* path = listPath ? listPath() : nullptr;
  // No function, a null path or an empty path all give empty lists whose has_ flags are false, so
  // every kind keeps its built-in list.
  if (!path || !*path) return FakeDeviceLists();
  std::ifstream in(path, std::ios::binary);
  if (!in) return FakeDeviceLists();
  std::ostringstream text;
  text << in.rdbuf();
  return ParseFakeDeviceList(text.str());
}

}  // namespace

FakeDeviceLists ParseFakeDeviceList(const std::string& text) {
  // Cameras of the file take the built-in colours in turn.
  const auto& colours = BuiltInCameras();
  FakeDeviceLists lists;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Drops the carriage return of CRLF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitFields(line);
    // A kind alone on its line lists that kind, even with no device after it.
    if (f.size() == 1) {
      if (f[0] == "camera") lists.has_cameras = true;
      if (f[0] == "mic") lists.has_inputs = true;
      if (f[0] == "speaker") lists.has_outputs = true;
      continue;
    }
    // Kind, value and name are needed; an empty value skips the line, but an empty name does not.
    if (f.size() < 3 || f[1].empty()) continue;
    if (f[0] == "camera") {
      if (f.size() != 3) continue;
      // The n-th file camera takes built-in colour n modulo 2: the first is red, the second green,
      // the third red again.
      FakeCameraDevice cam = colours[lists.cameras.size() % colours.size()];
      cam.value = f[1];
      cam.name = f[2];
      lists.cameras.push_back(cam);
      lists.has_cameras = true;
    } else if (f[0] == "mic" || f[0] == "speaker") {
      const bool mic = f[0] == "mic";
      // Entry 1 supplies the defaults: 440 Hz at 0.25 for a mic, 660 Hz at 0.125 for a speaker.
      FakeToneDevice dev = (mic ? BuiltInInputs() : BuiltInOutputs())[1];
      dev.value = f[1];
      dev.name = f[2];
      // Five fields override tone and level, with the frequency in (0, 20000] and the amplitude in
      // [0, 1]; four fields, or more than five, drop the line.
      if (f.size() == 5) {
        double hz = 0, amplitude = 0;
        if (!ParseNumber(f[3], &hz) || !ParseNumber(f[4], &amplitude) || hz <= 0 || hz > 20000 || amplitude < 0 ||
            amplitude > 1)
          continue;
        dev.frequency_hz = hz;
        dev.amplitude = float(amplitude);
      } else if (f.size() != 3) {
        continue;
      }
      (mic ? lists.inputs : lists.outputs).push_back(dev);
      (mic ? lists.has_inputs : lists.has_outputs) = true;
    }
  }
  return lists;
}

std::vector<FakeToneDevice> FakeInputDevices() {
  FakeDeviceLists lists = ListsFromFile();
  // A file that names mics but lists none yields an empty list, not the built-ins.
  return lists.has_inputs ? lists.inputs : BuiltInInputs();
}

std::vector<FakeToneDevice> FakeOutputDevices() {
  FakeDeviceLists lists = ListsFromFile();
  return lists.has_outputs ? lists.outputs : BuiltInOutputs();
}

std::vector<FakeCameraDevice> FakeCameras() {
  FakeDeviceLists lists = ListsFromFile();
  return lists.has_cameras ? lists.cameras : BuiltInCameras();
}

void FillFakeCameraFrame(const FakeCameraDevice& cam, uint32_t width, uint32_t height,
                         uint64_t frame_counter, uint8_t* planes) {
  // Chroma planes round half sizes up: 1281x721 gives a 1281*721 luma plane and two 641*361 chroma
  // planes, the buffer size FakeCamera allocates.
  const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  uint8_t* y = planes;
  uint8_t* u = y + size_t(width) * height;
  uint8_t* v = u + size_t(cw) * ch;
  std::memset(y, cam.y, size_t(width) * height);
  std::memset(u, cam.u, size_t(cw) * ch);
  std::memset(v, cam.v, size_t(cw) * ch);
  const uint32_t block = 16;
  const uint32_t rows = height < block ? height : block;
  // Block 0 carries bit 15 of the counter; with counter 5 (binary 101) only blocks 13 and 15 are
  // white.
  for (uint32_t bit = 0; bit < 16; ++bit) {
    const bool on = (frame_counter >> (15 - bit)) & 1;
    const uint32_t x0 = bit * block;
    // Blocks past the right edge are left out and the last one is cut short: width 100 shows seven
    // blocks, the last one 4 pixels wide.
    if (x0 >= width) break;
    const uint32_t x1 = x0 + block > width ? width : x0 + block;
    for (uint32_t row = 0; row < rows; ++row)
      std::memset(y + size_t(row) * width + x0, on ? 235 : 16, x1 - x0);
    for (uint32_t row = 0; row < rows / 2; ++row) {
      // Neutral chroma under the blocks keeps them grey instead of tinted by the body colour.
      std::memset(u + size_t(row) * cw + x0 / 2, 128, (x1 - x0 + 1) / 2);
      std::memset(v + size_t(row) * cw + x0 / 2, 128, (x1 - x0 + 1) / 2);
    }
  }
}

}  // namespace sorvi_plugins
