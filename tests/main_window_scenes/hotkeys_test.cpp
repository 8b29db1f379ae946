// The main window's streaming, recording and force-stop hotkeys of the built
// studio, bound in the profile and pressed through libobs: each reaches its
// start or stop entry point on the UI thread only when the output's state
// allows it, and a pair that did nothing keeps its state.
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

size_t Nth(const std::string& text, const std::string& what, int n) {
  size_t at = text.find(what);
  while (at != std::string::npos && --n > 0) at = text.find(what, at + 1);
  return at;
}

TEST_F(MainWindowTest, StreamRecordAndForceStopHotkeysFollowTheOutputState) {
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  fs::create_directories(home_ + "/rec");
  auto bind = [](const char* name, const char* key) {
    return std::string(name) + "={\"bindings\":[{\"key\":\"" + key + "\"}]}\n";
  };
  WriteProfile("[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=25\n"
               "[AdvOut]\nRecFilePath=" + home_ + "/rec\nRecFormat=mkv\n[Hotkeys]\n" +
               bind("OBSBasic.StartStreaming", "OBS_KEY_F5") + bind("OBSBasic.StopStreaming", "OBS_KEY_F6") +
               bind("OBSBasic.ForceStopStreaming", "OBS_KEY_F7") + bind("OBSBasic.StartRecording", "OBS_KEY_F10") +
               bind("OBSBasic.StopRecording", "OBS_KEY_F11"));
  const std::string url = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(nginx.Url("live") + "/key")))
                              .toStdString();
  auto p = Start(
      "key-press:OBS_KEY_F6@1500,"          // stop while idle: nothing
      "key-press-worker:OBS_KEY_F5@2000,"   // start, pressed from a worker thread
      "key-press:OBS_KEY_F5@5000,"          // start while streaming: nothing
      "key-press:OBS_KEY_F6@5500,"          // stop
      "key-press:OBS_KEY_F5@7500,"          // start again
      "key-press-worker:OBS_KEY_F7@10000,"  // force stop
      "key-press:OBS_KEY_F7@12000,"         // force stop while idle: nothing
      "key-press:OBS_KEY_F11@12500,"        // stop recording while idle: nothing
      "key-press:OBS_KEY_F10@13000,"        // start recording
      "key-press:OBS_KEY_F10@15000,"        // start while recording: nothing
      "key-press-worker:OBS_KEY_F11@16000," // stop recording
      "close@18000",
      {"--rtmp_url=" + url});
  ASSERT_TRUE(p->Wait(90s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();

  // Every callback ran on the UI thread, also for presses from a worker.
  EXPECT_EQ(std::string::npos, log.find("on the wrong thread")) << log;
  EXPECT_EQ(2u, Count(log, "hotkey pressed: OBSBasic.StartStreaming on the UI thread")) << log;
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.StopStreaming on the UI thread")) << log;
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.ForceStopStreaming on the UI thread")) << log;
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.StartRecording on the UI thread")) << log;
  EXPECT_EQ(1u, Count(log, "hotkey pressed: OBSBasic.StopRecording on the UI thread")) << log;

  // The presses reached the entry points in order: start, stop, start, force stop.
  const size_t start1 = Nth(log, "==== Streaming Start", 1);
  const size_t stop1 = log.find("StopStreaming\n", start1);
  const size_t start2 = Nth(log, "==== Streaming Start", 2);
  const size_t force = log.find("ForceStopStreaming\n", start2);
  ASSERT_NE(std::string::npos, start1) << log;
  ASSERT_NE(std::string::npos, stop1) << log;
  ASSERT_NE(std::string::npos, start2) << log;
  ASSERT_NE(std::string::npos, force) << log;
  EXPECT_LT(stop1, Nth(log, "==== Streaming Stop", 1));
  EXPECT_LT(Nth(log, "==== Streaming Stop", 1), start2);
  EXPECT_LT(force, Nth(log, "==== Streaming Stop", 2));
  EXPECT_EQ(2u, Count(log, "==== Streaming Start"));

  // Recording: one start and one stop, after the streaming presses.
  EXPECT_EQ(1u, Count(log, "==== Recording Start")) << log;
  EXPECT_EQ(1u, Count(log, "==== Recording Stop")) << log;
  EXPECT_LT(Nth(log, "==== Streaming Stop", 2), log.find("==== Recording Start"));
  std::string file;
  for (const auto& entry : fs::directory_iterator(home_ + "/rec")) file = entry.path();
  ASSERT_FALSE(file.empty());
  const auto probe = outputs_test::ProbeMedia(file);
  EXPECT_TRUE(probe.ok) << probe.error;
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
}
}  // namespace
