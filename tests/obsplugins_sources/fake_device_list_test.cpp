// The fake-device list file: parsing, and the lists read from the file named
// by SORVI_FAKE_DEVICE_LIST at every call, the built-in lists otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sources/fake_devices.h"

namespace {
using sorvi_plugins::ParseFakeDeviceList;

TEST(FakeDeviceListTest, ParsesKindsAndSkipsBrokenLines) {
  struct Case {
    const char* text;
    size_t cameras, inputs, outputs;
  };
  const Case cases[] = {
      {"", 0, 0, 0},
      {"camera|a|A\ncamera|b|B\n", 2, 0, 0},
      {"mic|m|Mic|440|0.5\r\nspeaker|s|Out\n", 0, 1, 1},
      {"# comment\n\ncamera||no value\ncamera|x\ncamera|x|X|extra\n", 0, 0, 0},
      {"mic|m|M|nan|0.5\nmic|m|M|440|2\nmic|m|M|0|0.5\nmic|m|M|440\nmic|m|M|440|0.5x\n", 0, 0, 0},
      {"tv|t|T\nmic|m|M|25000|0.5\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto lists = ParseFakeDeviceList(c.text);
    EXPECT_EQ(c.cameras, lists.cameras.size()) << c.text;
    EXPECT_EQ(c.inputs, lists.inputs.size()) << c.text;
    EXPECT_EQ(c.outputs, lists.outputs.size()) << c.text;
    EXPECT_EQ(c.cameras > 0, lists.has_cameras);
  }
  // A kind alone lists that kind, with no device when none follows.
  const auto none = ParseFakeDeviceList("camera\nspeaker\n");
  EXPECT_TRUE(none.has_cameras);
  EXPECT_TRUE(none.cameras.empty());
  EXPECT_TRUE(none.has_outputs);
  EXPECT_FALSE(none.has_inputs);
  EXPECT_TRUE(ParseFakeDeviceList("camera\ncamera|a|A\n").cameras.size() == 1);
  const auto lists = ParseFakeDeviceList("mic|tone|Tone|880|0.125\ncamera|c0|Zero\ncamera|c1|One\n");
  EXPECT_EQ("tone", lists.inputs[0].value);
  EXPECT_EQ("Tone", lists.inputs[0].name);
  EXPECT_DOUBLE_EQ(880.0, lists.inputs[0].frequency_hz);
  EXPECT_FLOAT_EQ(0.125f, lists.inputs[0].amplitude);
  // Cameras take the built-in colours in turn.
  const auto builtIn = sorvi_plugins::FakeCameras();
  EXPECT_EQ(builtIn[0].y, lists.cameras[0].y);
  EXPECT_EQ(builtIn[1].v, lists.cameras[1].v);
}

TEST(FakeDeviceListTest, ReadFromTheFileAtEveryCall) {
  const char* path = std::getenv("SORVI_FAKE_DEVICE_LIST");
  ASSERT_NE(nullptr, path);
  std::remove(path);
  // No file: the built-in lists.
  ASSERT_EQ(2u, sorvi_plugins::FakeCameras().size());
  ASSERT_EQ(3u, sorvi_plugins::FakeInputDevices().size());
  std::ofstream(path, std::ios::trunc) << "camera|only|Only Camera\n";
  ASSERT_EQ(1u, sorvi_plugins::FakeCameras().size());
  EXPECT_EQ("Only Camera", sorvi_plugins::FakeCameras()[0].name);
  // A kind the file leaves out keeps its built-in list.
  EXPECT_EQ(3u, sorvi_plugins::FakeInputDevices().size());
  EXPECT_EQ(2u, sorvi_plugins::FakeOutputDevices().size());
  std::ofstream(path, std::ios::trunc) << "camera|a|A\ncamera|b|B\ncamera|c|C\nmic|m|M\n";
  EXPECT_EQ(3u, sorvi_plugins::FakeCameras().size());
  EXPECT_EQ(1u, sorvi_plugins::FakeInputDevices().size());
  std::ofstream(path, std::ios::trunc) << "camera\n";
  EXPECT_TRUE(sorvi_plugins::FakeCameras().empty());
  std::remove(path);
}

}  // namespace
