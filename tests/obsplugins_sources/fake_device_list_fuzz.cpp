// Fuzz target: the fake-device list file of the device-backed sources.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sources/fake_devices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const sorvi_plugins::FakeDeviceLists lists = sorvi_plugins::ParseFakeDeviceList(text);
  // Every device kept has a value, and tones stay in range.
  for (const auto& list : {lists.inputs, lists.outputs})
    for (const auto& d : list)
      if (d.value.empty() || !(d.frequency_hz > 0 && d.frequency_hz <= 20000) || d.amplitude < 0 || d.amplitude > 1)
        std::abort();
  for (const auto& c : lists.cameras)
    if (c.value.empty()) std::abort();
  if (lists.has_cameras != !lists.cameras.empty() || lists.has_inputs != !lists.inputs.empty()) std::abort();
  return 0;
}
