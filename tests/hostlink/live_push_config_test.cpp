/*
 * Tests LivePushConfigMgr::Init, which decodes base64 text into an outer JSON object and parses
 * its bitrate field, a JSON string, as a second document that fills bitrate_map. Outer builds the
 * outer text from is_valid, fps, bitrate, cpu_preset, is_low_latency and a drop threshold. Each
 * test encodes that text, calls Init, and checks IsValid, the GetConfig fields and the info and
 * error lines in the captured log.
 */
#include <gtest/gtest.h>

#include <string>

#include <obs/util/base.h>

#include "base/base64.h"
#include "LivePushConfigMgr.h"
#include "log_capture.h"

using hostlink_test::ClearLog;
using hostlink_test::CountLog;
using sorvi_sdk::LivePushConfigMgr;

namespace {

// The inner quotes are already escaped, so the text can sit inside a JSON string once surrounding
// quotes are added.
const char* kBitrate = R"({\"conditionsOfFps\":{\"25\":{\"valDefault\":1200,\"valMax\":1500,\"valMin\":700}}})";

std::string Outer(const std::string& is_valid, const std::string& fps, const std::string& bitrate,
                  const std::string& extra = R"(,"drop_threshold_buffer_size":80)") {
  return R"({"is_valid":)" + is_valid + R"(,"fps":)" + fps + R"(,"bitrate":)" + bitrate +
         R"(,"cpu_preset":"veryfast","is_low_latency":false)" + extra + "}";
}

class LivePushConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostlink_test::InstallLogCapture();
    ClearLog();
  }
  LivePushConfigMgr mgr;
};

}  // namespace

// An empty argument logs the two info lines and nothing else, and leaves the defaults: fps_default
// 25, fps_desktop 20, drop threshold 80, and not valid.
TEST_F(LivePushConfigTest, NoSwitchKeepsDefaults) {
  mgr.Init("");
  EXPECT_EQ(CountLog("live push param json ", LOG_INFO), 1);
  EXPECT_EQ(CountLog("after decode live push param json ", LOG_INFO), 1);
  EXPECT_FALSE(mgr.IsValid());
  EXPECT_EQ(mgr.GetConfig().fps_default, 25);
  EXPECT_EQ(mgr.GetConfig().fps_desktop, 20);
  EXPECT_EQ(mgr.GetConfig().drop_threshold_buffer_size, 80);
  EXPECT_EQ(hostlink_test::LogLines().size(), 2u);
}

TEST_F(LivePushConfigTest, InvalidBase64OnlyLogsTwoInfoLines) {
  mgr.Init("%%%not base64");
  EXPECT_EQ(hostlink_test::LogLines().size(), 2u);
  EXPECT_FALSE(mgr.IsValid());
}

// outer_errors counts failed outer parses and bitrate_errors counts failed bitrate parses. An
// outer failure, including a top-level array, also gives a bitrate error and leaves the fps
// defaults. A bitrate given as an object clears validity, while the outer values stay. The string
// "30" for the fps default yields 0, not 30 and not 25.
TEST_F(LivePushConfigTest, Cases) {
  struct Case {
    const char* name;
    std::string outer;
    bool valid;
    int fps_default;
    int fps_desktop;
    int outer_errors;
    int bitrate_errors;
    size_t map_size;
  };
  const std::string fps = R"({"default":25,"desktop":15})";
  const std::string bitrate = std::string("\"") + kBitrate + "\"";
  const std::vector<Case> cases = {
      {"valid", Outer("true", fps, bitrate), true, 25, 15, 0, 0, 1},
      {"host says invalid", Outer("false", fps, bitrate), false, 25, 15, 0, 0, 1},
      {"bitrate as object", Outer("true", fps, R"({"conditionsOfFps":{}})"), false, 25, 15, 0, 1, 0},
      {"fps default as string", Outer("true", R"({"default":"30","desktop":15})", bitrate), true, 0, 15, 0, 0, 1},
      {"outer array", "[1,2]", false, 25, 20, 0, 1, 0},
      {"outer broken", "{\"is_valid\":true", false, 25, 20, 1, 1, 0},
      {"trailing garbage", Outer("true", fps, bitrate) + "x", false, 25, 20, 1, 1, 0},
  };
  for (const auto& c : cases) {
    ClearLog();
    LivePushConfigMgr m;
    m.Init(base::Base64Encode(c.outer));
    EXPECT_EQ(m.IsValid(), c.valid) << c.name;
    EXPECT_EQ(m.GetConfig().fps_default, c.fps_default) << c.name;
    EXPECT_EQ(m.GetConfig().fps_desktop, c.fps_desktop) << c.name;
    EXPECT_EQ(CountLog("JsonStrToClass live_push_param error", LOG_ERROR), c.outer_errors) << c.name;
    EXPECT_EQ(CountLog("JsonStrToClass live_push_param_internal_.bitrate_map error", LOG_ERROR), c.bitrate_errors)
        << c.name;
    EXPECT_EQ(CountLog("after decode live push param json " + c.outer, LOG_INFO), 1) << c.name;
    EXPECT_EQ(m.GetConfig().bitrate_map.size(), c.map_size) << c.name;
  }
}

TEST_F(LivePushConfigTest, ValidTextFillsEveryField) {
  mgr.Init(base::Base64Encode(Outer("true", R"({"default":25,"desktop":15})", std::string("\"") + kBitrate + "\"",
                                        R"(,"drop_threshold_buffer_size":60)")));
  const auto& c = mgr.GetConfig();
  ASSERT_TRUE(mgr.IsValid());
  ASSERT_EQ(c.bitrate_map.count("25"), 1u);
  EXPECT_EQ(c.bitrate_map.at("25").valDefault, 1200);
  EXPECT_EQ(c.bitrate_map.at("25").valMax, 1500);
  EXPECT_EQ(c.bitrate_map.at("25").valMin, 700);
  EXPECT_EQ(c.cpu_preset, "veryfast");
  EXPECT_EQ(c.drop_threshold_buffer_size, 60);
  EXPECT_FALSE(c.is_low_latency);
}

// A second Init puts drop_threshold_buffer_size back to 80 when the new text lacks it. It keeps
// the fps values and the bitrate map from the first call, and an empty bitrate object still counts
// as valid.
TEST_F(LivePushConfigTest, SecondInitResetsDropThresholdAndKeepsMissingFields) {
  mgr.Init(base::Base64Encode(Outer("true", R"({"default":30,"desktop":12})",
                                        std::string("\"") + kBitrate + "\"", R"(,"drop_threshold_buffer_size":60)")));
  mgr.Init(base::Base64Encode(R"({"is_valid":true,"fps":{},"bitrate":"{}"})"));
  const auto& c = mgr.GetConfig();
  EXPECT_EQ(c.drop_threshold_buffer_size, 80);
  EXPECT_EQ(c.fps_default, 30);
  EXPECT_EQ(c.fps_desktop, 12);
  EXPECT_EQ(c.bitrate_map.size(), 1u) << "conditionsOfFps missing keeps the map";
  EXPECT_TRUE(mgr.IsValid());
}

// Map keys are copied exactly, so "25 " with a trailing space does not match "25". A value that is
// not an object, such as 3 under "20", still adds an entry with zeroed limits.
TEST_F(LivePushConfigTest, BitrateKeysAreTakenVerbatim) {
  const std::string bitrate = R"("{\"conditionsOfFps\":{\"25 \":{\"valMax\":9},\"20\":3}}")";
  mgr.Init(base::Base64Encode(Outer("true", R"({"default":25})", bitrate)));
  const auto& map = mgr.GetConfig().bitrate_map;
  EXPECT_EQ(map.count("25"), 0u);
  ASSERT_EQ(map.count("25 "), 1u);
  EXPECT_EQ(map.at("25 ").valMax, 9);
  ASSERT_EQ(map.count("20"), 1u);
  EXPECT_EQ(map.at("20").valMax, 0) << "a non-object gives zeros";
}
