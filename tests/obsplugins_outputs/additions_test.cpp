// The libobs additions: masks, CPU tracker, counters, session switches,
// source callbacks, services and the profiler text.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "obs-additions-emit.h"
#include "obs-additions.h"
#include "obs_test_env.h"
#include "outputs/stream_url.h"

using namespace std::chrono_literals;

namespace outputs_test {
namespace {

using sorvi_plugins::StreamUrl;

// Join leaves one slash between base and key, and an empty key returns the base unchanged.
// HostPort defaults to port 1935, skips user info and strips IPv6 brackets. It fails on an empty
// host or the port 99999.
TEST(StreamUrlTest, JoinAndHostPort) {
  EXPECT_EQ(StreamUrl::Join("rtmp://h/live/", "/k"), "rtmp://h/live/k");
  EXPECT_EQ(StreamUrl::Join("rtmp://h/live", ""), "rtmp://h/live");
  std::string host;
  int port = 0;
  ASSERT_TRUE(StreamUrl::HostPort("rtmp://example.org/live/k", &host, &port));
  EXPECT_EQ(host, "example.org");
  EXPECT_EQ(port, 1935);
  ASSERT_TRUE(StreamUrl::HostPort("rtmps://u:p@[::1]:8443/a", &host, &port));
  EXPECT_EQ(host, "::1");
  EXPECT_EQ(port, 8443);
  EXPECT_FALSE(StreamUrl::HostPort("rtmp:///live", &host, &port));
  EXPECT_FALSE(StreamUrl::HostPort("rtmp://h:99999/live", &host, &port));
}

TEST(AdditionsTest, SystemCpuUsageCoversTheInterval) {
  os_sys_cpu_usage_info_t* info = os_sys_cpu_usage_info_start();
  ASSERT_NE(info, nullptr);
  auto until = std::chrono::steady_clock::now() + 300ms;
  // volatile keeps the 300-ms busy loop from being removed, so the CPU is actually loaded between
  // start and query.
  volatile uint64_t spin = 0;
  while (std::chrono::steady_clock::now() < until) spin = spin + 1;
  double usage = os_sys_cpu_usage_info_query(info);
  EXPECT_GT(usage, 0.0);
  EXPECT_LE(usage, 100.0);
  os_sys_cpu_usage_info_destroy(info);
  // A null info queries as 0.
  EXPECT_EQ(os_sys_cpu_usage_info_query(nullptr), 0.0);
}

TEST(AdditionsTest, SessionSwitchesAndCountersWithoutOutput) {
  ASSERT_TRUE(StartObs());
  obs_set_use_device_timestamp(true);
  EXPECT_TRUE(obs_get_use_device_timestamp());
  obs_set_use_device_timestamp(false);
  EXPECT_FALSE(obs_get_use_device_timestamp());

  // Each obs_get_anchor result is a copy freed with bfree. A null anchor reads back as the empty
  // string.
  obs_init_anchor("dXNlci00Mg==");
  char* anchor = obs_get_anchor();
  EXPECT_STREQ(anchor, "dXNlci00Mg==");
  bfree(anchor);
  obs_init_anchor(nullptr);
  anchor = obs_get_anchor();
  EXPECT_STREQ(anchor, "");
  bfree(anchor);

  // With a null output, total and dropped frames are 0, while drawn and lagged frames equal the
  // global counters.
  EXPECT_EQ(obs_additions_get_total_frames(nullptr), 0u);
  EXPECT_EQ(obs_get_total_dropped_frames(nullptr), 0u);
  EXPECT_EQ(obs_get_total_drawn_frames(nullptr), obs_get_total_frames());
  EXPECT_EQ(obs_get_total_lagged_frames(nullptr), obs_get_lagged_frames());
}

// These record how often OnAvFrame ran and the last arguments it got.
std::atomic<int> g_av_calls{0};
std::atomic<int> g_av_kind{0};
std::atomic<bool> g_av_flag{false};
void OnAvFrame(int kind, bool flag) {
  ++g_av_calls;
  g_av_kind = kind;
  g_av_flag = flag;
}

TEST(AdditionsTest, SourceFrameCallbackEndsWithTheSource) {
  ASSERT_TRUE(StartObs());
  obs_source_t* source = CreateTestPatternSource("av frame source", PatternSettings{});
  obs_source_set_av_frame_callback(source, OnAvFrame);
  // The counts are checked right after the emit, so the callback runs before
  // obs_additions_emit_av_frame returns.
  obs_additions_emit_av_frame(source, 1, true);
  EXPECT_EQ(g_av_calls, 1);
  EXPECT_EQ(g_av_kind, 1);
  EXPECT_TRUE(g_av_flag);
  obs_source_set_av_frame_callback(source, nullptr);
  obs_additions_emit_av_frame(source, 1, false);
  EXPECT_EQ(g_av_calls, 1);
  // The callback is set again before release, so the last emit shows that the release alone stops
  // delivery.
  obs_source_set_av_frame_callback(source, OnAvFrame);
  obs_source_t* stale = source;
  obs_source_release(source);
  obs_additions_emit_av_frame(stale, 1, false);  // gone: nothing runs
  EXPECT_EQ(g_av_calls, 1);
}

TEST(AdditionsTest, ServicesGiveAddressAndKey) {
  ASSERT_TRUE(StartObs());
  struct Case {
    const char* id;
    const char* upload_url;
    const char* server;
    const char* key;
    const char* url;
  };
  // An rtmp_custom upload_url becomes the URL; otherwise the server does. The key passes through,
  // and each service reports rtmp_output.
  const Case cases[] = {
      {"rtmp_custom", "rtmp://h/live/k1", "", "", "rtmp://h/live/k1"},
      {"rtmp_custom", "", "rtmp://h/live", "k2", "rtmp://h/live"},
      {"rtmp_common", "", "rtmp://c/app", "k3", "rtmp://c/app"},
  };
  for (const Case& c : cases) {
    ObsData s;
    obs_data_set_string(s.p, "upload_url", c.upload_url);
    obs_data_set_string(s.p, "server", c.server);
    obs_data_set_string(s.p, "key", c.key);
    obs_service_t* service = obs_service_create(c.id, "svc", s.p, nullptr);
    ASSERT_NE(service, nullptr) << c.id;
    EXPECT_STREQ(obs_service_get_url(service), c.url);
    EXPECT_STREQ(obs_service_get_key(service), c.key);
    EXPECT_STREQ(obs_service_get_output_type(service), "rtmp_output");
    obs_service_release(service);
  }
}

TEST(AdditionsTest, EncoderTypesAndAacBitrates) {
  ASSERT_TRUE(StartObs());
  EXPECT_STREQ(obs_get_encoder_codec("obs_x264"), "h264");
  EXPECT_STREQ(obs_get_encoder_codec("ffmpeg_aac"), "AAC");
  obs_properties_t* props = obs_get_encoder_properties("ffmpeg_aac");
  obs_property_t* bitrate = obs_properties_get(props, "bitrate");
  ASSERT_NE(bitrate, nullptr);
  EXPECT_EQ(obs_property_get_type(bitrate), OBS_PROPERTY_LIST);
  EXPECT_EQ(obs_property_list_format(bitrate), OBS_COMBO_FORMAT_INT);
  // The AAC bitrate property is an integer list of 11 choices. The x264 defaults are a bitrate of
  // 2500 with low delay off.
  EXPECT_EQ(obs_property_list_item_count(bitrate), 11u);
  obs_properties_destroy(props);
  obs_data_t* defaults = obs_encoder_defaults("obs_x264");
  EXPECT_EQ(obs_data_get_int(defaults, "bitrate"), 2500);
  EXPECT_FALSE(obs_data_get_bool(defaults, "use_low_delay_config"));
  obs_data_release(defaults);
  for (const char* id : {"rtmp_output", "ffmpeg_muxer", "ffmpeg_output", "kivo_output"})
    EXPECT_NE(obs_output_get_display_name(id), nullptr) << id;
}

// Reads one pixel of an X window as 0xRRGGBB.
uint32_t WindowPixel(Display* display, Window window, int x, int y) {
  // XSync makes sure the server has handled earlier drawing requests before the pixel is read.
  XSync(display, False);
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  // 0xFFFFFFFF has a high byte no masked pixel has, and within the low three bytes it is near
  // neither test colour, so a failed read fails the check.
  if (!image) return 0xFFFFFFFF;
  unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return uint32_t(pixel & 0xFFFFFF);
}

TEST(AdditionsTest, DisplayTakesItsBackgroundAsRgb) {
  ASSERT_TRUE(StartObs());
  Display* display = TestDisplay();
  // The window is 64 by 64 and black, so a match must come from the display's background.
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  struct gs_init_data init = {};
  init.window.id = uint32_t(window);
  init.window.display = display;
  init.cx = 64;
  init.cy = 64;
  init.format = GS_BGRA;
  init.zsformat = GS_ZS_NONE;
  // 0x204080 is taken as red 0x20, green 0x40, blue 0x80 (RGB order).
  obs_display_t* obs_display = obs_additions_display_create(&init, 0x204080);
  ASSERT_NE(obs_display, nullptr);
  // Each of the three colour bytes may differ by at most 3.
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3) return false;
    return true;
  };
  uint32_t pixel = 0;
  // Polls the window's centre up to 100 times at 50-ms intervals, about 5 s, until the background
  // shows.
  for (int i = 0; i < 100 && !near(pixel, 0x204080); ++i) {
    std::this_thread::sleep_for(50ms);
    pixel = WindowPixel(display, window, 32, 32);
  }
  EXPECT_TRUE(near(pixel, 0x204080)) << std::hex << pixel;
  obs_additions_display_set_background_rgb(obs_display, 0xC0A020);
  for (int i = 0; i < 100 && !near(pixel, 0xC0A020); ++i) {
    std::this_thread::sleep_for(50ms);
    pixel = WindowPixel(display, window, 32, 32);
  }
  EXPECT_TRUE(near(pixel, 0xC0A020)) << std::hex << pixel;
  obs_display_destroy(obs_display);
  XDestroyWindow(display, window);
  XSync(display, False);
}

TEST(AdditionsTest, ProfileTextIsJsonOrNothing) {
  ASSERT_TRUE(StartObs());
  profile_register_root("outputs test root", 0);
  profile_start("outputs test root");
  profile_end("outputs test root");
  char* text = alloc_and_print_profile_qm();
  // A null result passes; any text returned must parse as a JSON object.
  if (text) {
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_TRUE(doc.isObject());
  }
  free_print_profile_qm_buffer(text);
}

}  // namespace
}  // namespace outputs_test
