// The main window's streaming, recording and force-stop hotkeys of the built
// studio, bound in the profile and pressed through libobs: each reaches its
// start or stop entry point on the UI thread only when the output's state
// allows it, and a pair that did nothing keeps its state. Ending the live
// closes the studio in live mode, so each run ends with a stream stop.
#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <string>

#include "main_window_fixture.h"
#include "media_probe.h"
#include "nginx_rtmp_server.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

class HotkeysTest : public MainWindowTest {
 protected:
  std::string Run(const std::string& actions) {
    outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
    EXPECT_TRUE(nginx.Start());
    fs::create_directories(home_ + "/rec");
    auto bind = [](const char* name, const char* key) {
      return std::string(name) + "={\"bindings\":[{\"key\":\"" + key + "\"}]}\n";
    };
    WriteProfile("[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=25\n"
                 "[AdvOut]\nRecFilePath=" + home_ + "/rec\nRecFormat=mkv\n[Hotkeys]\n" +
                 bind("OBSBasic.StartStreaming", "OBS_KEY_F5") + bind("OBSBasic.StopStreaming", "OBS_KEY_F6") +
                 bind("OBSBasic.ForceStopStreaming", "OBS_KEY_F7") + bind("OBSBasic.StartRecording", "OBS_KEY_F10") +
                 bind("OBSBasic.StopRecording", "OBS_KEY_F11"));
    const std::string url =
        QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(nginx.Url("live") + "/key"))).toStdString();
    auto p = Start(actions, {"--rtmp_url=" + url});
    EXPECT_TRUE(p->Wait(limit_.Left())) << Log();
    EXPECT_EQ(0, p->exit_code());
    nginx.Stop();
    const std::string log = Log();
    // Every callback ran on the UI thread, also for presses from a worker.
    EXPECT_EQ(std::string::npos, log.find("on the wrong thread")) << log;
    EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
    return log;
  }
};

TEST_F(HotkeysTest, RecordingThenStreamStartAndStopFollowTheOutputState) {
  const std::string log = Run(
      "key-press:OBS_KEY_F11,"         // stop recording while idle: nothing
      "key-press:OBS_KEY_F10,"         // start recording
      "key-press:OBS_KEY_F10,"         // start while recording: nothing
      "key-press-worker:OBS_KEY_F11,"  // stop recording
      "key-press:OBS_KEY_F6,"          // stop streaming while idle: nothing
      "key-press:OBS_KEY_F7,"          // force stop while idle: nothing
      "key-press-worker:OBS_KEY_F5,"   // start, pressed from a worker thread
      "key-press:OBS_KEY_F5,"         // start while streaming: nothing
      "key-press:OBS_KEY_F6,"         // stop: the live ends
      "close");
  // Only the presses the output state allows are logged as acting.
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.StartStreaming on the UI thread")) << log;
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.StopStreaming on the UI thread")) << log;
  EXPECT_EQ(0u, Count(log, "hotkey pressed: OBSBasic.ForceStopStreaming on the UI thread")) << log;
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.StartRecording on the UI thread")) << log;
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.StopRecording on the UI thread")) << log;

  // Recording: one start and one stop, before the stream.
  EXPECT_EQ(1u, Count(log, "==== Recording Start")) << log;
  EXPECT_EQ(1u, Count(log, "==== Recording Stop")) << log;
  std::string file;
  for (const auto& entry : fs::directory_iterator(home_ + "/rec")) file = entry.path();
  ASSERT_FALSE(file.empty());
  const auto probe = outputs_test::ProbeMedia(file);
  EXPECT_TRUE(probe.ok) << probe.error;

  // Streaming: one start, and the stop press reached its entry point.
  EXPECT_EQ(1u, Count(log, "==== Streaming Start")) << log;
  const size_t start = log.find("==== Streaming Start");
  ASSERT_NE(std::string::npos, start) << log;
  EXPECT_LT(log.find("==== Recording Stop"), start);
  const size_t stop = log.find("StopStreaming\n", start);
  ASSERT_NE(std::string::npos, stop) << log;
  EXPECT_LT(stop, log.find("==== Streaming Stop", start));
}

TEST_F(HotkeysTest, ForceStopEndsTheLive) {
  const std::string log = Run(
      "key-press:OBS_KEY_F5,"          // start
      "key-press-worker:OBS_KEY_F7,"   // force stop, pressed from a worker thread
      "close");
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.ForceStopStreaming on the UI thread")) << log;
  const size_t start = log.find("==== Streaming Start");
  ASSERT_NE(std::string::npos, start) << log;
  const size_t force = log.find("ForceStopStreaming\n", start);
  ASSERT_NE(std::string::npos, force) << log;
  EXPECT_LT(force, log.find("==== Streaming Stop", start));
}
}  // namespace
