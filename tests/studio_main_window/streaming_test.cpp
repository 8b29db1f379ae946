// The built studio streaming its scene to a local nginx-rtmp, the failure
// and reconnect paths, and recording to a file.
#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <regex>
#include <thread>

#include "main_window_fixture.h"
#include "media_probe.h"
#include "nginx_rtmp_server.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

const char kKey[] = "k3yS3cretValue";

std::string Encoded(const std::string& url) {
  return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(url))).toStdString();
}

class StreamingTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    WriteProfile("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=25\n"
                 "[Output]\nRetryDelay=1\nMaxRetries=2\n[AdvOut]\nRecFilePath=" + home_ + "/rec\nRecFormat=mkv\n");
    fs::create_directories(home_ + "/rec");
  }
};

TEST_F(StreamingTest, StreamsTenSecondsToNginxAndStops) {
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  const std::string url = nginx.Url("live") + "/" + kKey;
  auto p = Start("stream-start@300,stream-stop@10800,close@13500", {"--rtmp_url=" + Encoded(url)});
  ASSERT_TRUE(p->Wait(90s));
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("==== Streaming Start")) << log;
  EXPECT_NE(std::string::npos, log.find("==== Streaming Stop"));
  EXPECT_NE(std::string::npos, log.find("Rtmp service config: ")) << log;
  EXPECT_NE(std::string::npos, log.find("rtmp://127.0.0.1:" + std::to_string(nginx.port()) + "/live/***"));
  // service.json: the push address as the host gave it, under an rtmp_custom service.
  const std::string service = ReadFile(Brisko() + "/basic/profiles/未命名/service.json");
  EXPECT_NE(std::string::npos, service.find("\"rtmp_custom\"")) << service;
  EXPECT_NE(std::string::npos, service.find("\"upload_url\"")) << service;
  EXPECT_EQ(std::string::npos, log.find(kKey)) << "stream key in the log";
  const auto probe = outputs_test::ProbeMedia(nginx.RecordingPath(kKey));
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
  EXPECT_EQ("aac", probe.audio_codec);
  EXPECT_EQ(640, probe.width);
  EXPECT_EQ(360, probe.height);
  EXPECT_GE(probe.duration, 9.0);
}

TEST_F(StreamingTest, NoServerEndsInTheFailurePathAndTheWindowStillCloses) {
  const int port = outputs_test::FreeLoopbackPort();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/" + kKey;
  auto p = Start("stream-start@300,close@8000", {"--rtmp_url=" + Encoded(url)});
  ASSERT_TRUE(p->Wait(60s));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_EQ(std::string::npos, log.find("==== Streaming Start")) << log;
  EXPECT_TRUE(log.find("stream stopped with code -2") != std::string::npos ||
              log.find("StartStreaming failed") != std::string::npos)
      << log;
  EXPECT_EQ(std::string::npos, log.find(kKey));
}

TEST_F(StreamingTest, ServerVanishingMidStreamReconnectsAsConfiguredThenStops) {
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  const std::string url = nginx.Url("live") + "/" + kKey;
  auto p = Start("stream-start@300", {"--rtmp_url=" + Encoded(url)});
  ASSERT_TRUE(WaitUntil([&] { return Log().find("==== Streaming Start") != std::string::npos; }, 60s)) << Log();
  std::this_thread::sleep_for(2s);
  nginx.Kill();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("==== Streaming Stop") != std::string::npos; }, 40s)) << Log();
  const std::string log = Log();
  EXPECT_EQ(2u, Count(log, "Reconnecting in")) << log;  // MaxRetries=2
  EXPECT_NE(std::string::npos, log.find("stream stopped with code"));
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(30s));
  EXPECT_EQ(0, p->exit_code());
}

// The link-mic output hands pictures and audio to its callbacks, and
// rebuilding the outputs while only it runs leaves it running.
TEST_F(StreamingTest, LinkMicOutputSurvivesAnOutputResetAndDeliversFrames) {
  auto p = Start("linkmic-start@300,reset-outputs@1500,linkmic-state@2500,linkmic-stop@3000,close@4000");
  ASSERT_TRUE(p->Wait(60s));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("link-mic output started")) << log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(link-mic output active: (\d), video frames: (\d+), audio frames: (\d+))")))
      << log;
  EXPECT_EQ("1", m[1].str());
  EXPECT_GT(std::stol(m[2].str()), 10);
  EXPECT_GT(std::stol(m[3].str()), 1000);
  EXPECT_NE(std::string::npos, log.find("link-mic output stopped"));
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
}

TEST_F(StreamingTest, RecordsToAFileInTheProfileFormat) {
  auto p = Start("record-start@300,record-stop@4300,close@6500");
  ASSERT_TRUE(p->Wait(60s));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("==== Recording Start")) << log;
  EXPECT_NE(std::string::npos, log.find("==== Recording Stop"));
  std::string file;
  for (const auto& entry : fs::directory_iterator(home_ + "/rec")) file = entry.path();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(".mkv", fs::path(file).extension());
  const auto probe = outputs_test::ProbeMedia(file);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
  EXPECT_EQ(640, probe.width);
  EXPECT_GE(probe.duration, 3.0);
}
}  // namespace
