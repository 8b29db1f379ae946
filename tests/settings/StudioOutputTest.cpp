// The Output page in the built studio: what is chosen in the settings window
// and saved with OK is what the main window's next stream and recording use.
#include <gtest/gtest.h>

#include <sstream>

#include "media_probe.h"
#include "streaming_fixture.h"

namespace {
using namespace stream_test;
using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream encoder view's bitrate, saved with OK, drives the next stream.
TEST_F(StreamingTest, TheStreamEncoderViewBitrateDrivesTheNextStream) {
  Profile();
  WriteProfileFile("streamEncoder.json", R"({"bitrate": 2500, "keyint_sec": 1, "preset": "veryfast"})");
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  auto p = Start("settings-open:action,settings-encoder:stream|bitrate|800,settings-ok,stream-start,wait:10500,"
                 "stream-stop",
                 {StreamUrl(nginx)});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("settings encoder bitrate: set")) << log;
  EXPECT_NE(std::string::npos, log.find("Settings changed (outputs)")) << log;
  const std::string profile = Brisko() + "/basic/profiles/未命名/";
  const std::string saved = ReadAll(profile + "streamEncoder.json");
  EXPECT_NE(std::string::npos, saved.find("\"bitrate\":800")) << saved;
  EXPECT_NE(std::string::npos, ReadAll(profile + "streamEncoder.json.bak").find("\"bitrate\": 2500"));
  EXPECT_FALSE(fs::exists(profile + "streamEncoder.json.tmp"));
  // The streaming encoder is configured from the saved file.
  EXPECT_NE(std::string::npos, log.find("bitrate 800, keyint 25")) << log;
  const auto probe = outputs_test::ProbeMedia(nginx.RecordingPath(kKey));
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
  EXPECT_EQ("aac", probe.audio_codec);
  EXPECT_GE(probe.duration, 9.0);
  // The received video keeps 800 kb/s within 15 %: x264's CBR pads the still
  // test scene with filler data. Taken per frame (mean packet size times the
  // frame rate) from the second keyframe on, so frames a loaded machine
  // skipped do not lower it; the rate over the wall-clock window is printed.
  ASSERT_GT(probe.frame_rate, 0.0);
  const double kbps =
      outputs_test::VideoBytesPerPacketBetween(nginx.RecordingPath(kKey), 1.0, probe.duration + 1) * 8 *
      probe.frame_rate / 1000;
  const double windowKbps =
      outputs_test::VideoBytesBetween(nginx.RecordingPath(kKey), 1.0, probe.duration) * 8 / (probe.duration - 1) / 1000;
  std::printf("received video: %.1f kb/s per frame at %.2f fps, %.1f kb/s over the window\n", kbps,
              probe.frame_rate, windowKbps);
  EXPECT_GE(kbps, 800 * 0.85);
  EXPECT_LE(kbps, 800 * 1.15);
}

// FFmpeg output chosen on the Recording tab: a Matroska file with H.264 and AAC.
TEST_F(StreamingTest, AnFFmpegRecordingChosenInTheWindowIsMatroskaWithH264AndAac) {
  Profile("[AdvOut]\nFFFilePath=" + home_ + "/rec\n");
  auto p = Start("settings-open:action,settings-set:advOutRecType|#1,settings-set:advOutFFType|#0,"
                 "settings-set:advOutFFFormat|matroska,settings-set:advOutFFVEncoder|libx264,"
                 "settings-set:advOutFFAEncoder|aac,settings-ok,record-start,wait:3000,record-stop,"
                 "wait:1500,close-when-idle",
                 {});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_EQ(std::string::npos, log.find(": not found")) << log;
  const std::string file = OnlyFileIn(home_ + "/rec");
  ASSERT_FALSE(file.empty()) << log;
  const auto record = outputs_test::ProbeMedia(file);
  ASSERT_TRUE(record.ok) << record.error;
  EXPECT_EQ("h264", record.video_codec);
  EXPECT_EQ("aac", record.audio_codec);
  EXPECT_GE(record.duration, 2.0);
  const std::string format = ReadAll(Brisko() + "/basic/profiles/未命名/basic.ini");
  EXPECT_NE(std::string::npos, format.find("FFFormat=matroska")) << format;
}

}  // namespace

namespace {
using namespace stream_test;
using namespace std::chrono_literals;

// The Stream page in the built studio: a server and key typed into the
// service view and saved with OK become the service of the next stream,
// written owner-only, and the key never reaches the log.
TEST_F(StreamingTest, AServiceSavedOnTheStreamPageCarriesTheNextStream) {
  Profile();
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  const std::string key = "pageKey7Qx";
  auto p = Start("settings-open:action,settings-service-text:0|" + nginx.Url("live") + ",settings-service-text:1|" +
                     key + ",settings-ok,stream-start,wait:5000,stream-stop",
                 {});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  EXPECT_EQ(2u, Count(log, ": typed")) << log;
  EXPECT_NE(std::string::npos, log.find("==== Streaming Start")) << log;
  // The key reaches the log nowhere but in the test's own typing step.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("test action: ") == std::string::npos) EXPECT_EQ(std::string::npos, line.find(key)) << line;
  const std::string file = Brisko() + "/basic/profiles/未命名/service.json";
  const std::string service = ReadAll(file);
  EXPECT_NE(std::string::npos, service.find("\"rtmp_custom\"")) << service;
  EXPECT_NE(std::string::npos, service.find(key)) << service;
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(file).permissions() & fs::perms::all);
  const auto probe = outputs_test::ProbeMedia(nginx.RecordingPath(key));
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
  EXPECT_GE(probe.duration, 3.0);
}

}  // namespace

namespace {
using namespace stream_test;
using namespace std::chrono_literals;

// The Audio page's sample rate is written for the next start: the studio
// that saved it keeps its rate, the next one on the profile runs at 48 kHz.
TEST_F(StreamingTest, ASampleRateSavedOnTheAudioPageTakesEffectAtTheNextStart) {
  Profile();
  auto first = Start("settings-open:action,settings-set:sampleRate|48khz,settings-ok,close", {});
  ASSERT_TRUE(first->Wait(limit_.Left()));
  EXPECT_EQ(0, first->exit_code());
  const std::string before = Log();
  EXPECT_NE(std::string::npos, before.find("settings set sampleRate: done")) << before;
  EXPECT_NE(std::string::npos, before.find("Settings changed (audio)")) << before;
  EXPECT_EQ(1u, Count(before, "audio reset: 44100 Hz")) << before;
  EXPECT_EQ(0u, Count(before, "samples per sec: 48000")) << before;
  const std::string ini = ReadAll(Brisko() + "/basic/profiles/未命名/basic.ini");
  EXPECT_NE(std::string::npos, ini.find("SampleRate=48000")) << ini;

  auto second = Start("close", {});
  ASSERT_TRUE(second->Wait(limit_.Left()));
  EXPECT_EQ(0, second->exit_code());
  const std::string after = Log().substr(before.size());
  EXPECT_EQ(1u, Count(after, "audio reset: 48000 Hz")) << after;
  // libobs's own line of its audio reset.
  EXPECT_NE(std::string::npos, after.find("samples per sec: 48000")) << after;
}

// A front-end binding changed on the hidden Hotkeys page is written to the
// profile, and the next main window registers its hotkey with it.
TEST_F(StreamingTest, AHotkeyBoundInTheSettingsWindowActsInTheNextMainWindow) {
  Profile();
  // 0xffc1: the X11 key symbol of F4.
  auto first = Start("settings-open:action,settings-hotkey:OBSBasic.Transition|ffc1,settings-ok,close", {});
  ASSERT_TRUE(first->Wait(limit_.Left()));
  EXPECT_EQ(0, first->exit_code());
  const std::string before = Log();
  EXPECT_NE(std::string::npos, before.find("settings hotkey OBSBasic.Transition: pressed")) << before;
  EXPECT_NE(std::string::npos, before.find("Settings changed (hotkeys)")) << before;
  const std::string ini = ReadAll(Brisko() + "/basic/profiles/未命名/basic.ini");
  EXPECT_NE(std::string::npos, ini.find("OBSBasic.Transition={\"bindings\":[{\"key\":\"OBS_KEY_F4\"}]}")) << ini;

  // The second window also saves a binding of its own (the main window's
  // save of basic.ini).
  auto second = Start("key-press:OBS_KEY_F4,hotkey-bind:OBSBasic.ForceStopStreaming|OBS_KEY_F6,close", {});
  ASSERT_TRUE(second->Wait(limit_.Left()));
  EXPECT_EQ(0, second->exit_code());
  const std::string after = Log().substr(before.size());
  EXPECT_NE(std::string::npos, after.find("hotkey OBSBasic.Transition: 1 bindings")) << after;
  EXPECT_EQ(1u, Count(after, "hotkey pressed: OBSBasic.Transition on the UI thread")) << after;

  // basic.ini may hold output credentials: it stays owner-only through the
  // main window's own saves as well as the settings window's, and no save
  // of either run failed.
  const std::string log = Log();
  EXPECT_NE(std::string::npos, after.find("hotkey bindings saved to the profile")) << after;
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(Brisko() + "/basic/profiles/未命名/basic.ini").permissions() & fs::perms::all);
  EXPECT_EQ(std::string::npos, log.find("config_save_safe: failed")) << log;
  EXPECT_EQ(std::string::npos, log.find("failed to save")) << log;
}

}  // namespace
