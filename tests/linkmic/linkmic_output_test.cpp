// The built studio's link-mic output feeding the bridge's engine: the mixed
// picture goes to the engine on the output's thread at the canvas size and
// rate, the mixed sound in 441-frame chunks on the delivery pool; on the
// guest the picture still goes out and the sound does not.
#include <gtest/gtest.h>

#include <regex>

#include "streaming_fixture.h"

namespace {
using namespace stream_test;
using namespace std::chrono_literals;

struct VideoReport {
  long frames = 0;
  int width = 0, height = 0, y = -1, u = -1, v = -1;
  double perCanvasFrame = 0, fps = 0;
  std::string threads;
};
struct AudioReport {
  long chunks = -1, others = -1, bytes = -1;
  std::string formats, threads;
};

std::vector<VideoReport> VideoReports(const std::string& log) {
  std::vector<VideoReport> out;
  const std::regex re(
      R"(linkmic engine report: video (\d+) frames (\d+)x(\d+) yuv (-?\d+),(-?\d+),(-?\d+) per canvas frame ([\d.]+) canvas fps ([\d.]+) threads (.*))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out.push_back({std::stol(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                   std::stoi(m[6]), std::stod(m[7]), std::stod(m[8]), m[9]});
  }
  return out;
}

std::vector<AudioReport> AudioReports(const std::string& log) {
  std::vector<AudioReport> out;
  const std::regex re(
      R"(linkmic engine report: audio (\d+) chunks, (\d+) others, (\d+) bytes, formats (\S+) threads (\S*))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out.push_back({std::stol(m[1]), std::stol(m[2]), std::stol(m[3]), m[4], m[5]});
  }
  return out;
}

// A 1280x720 canvas filled with pure red (BT.601, partial range: Y 81,
// U 90, V 240) at 25 frames a second.
TEST_F(StreamingTest, LinkMicOutputFeedsTheEngine) {
  Profile("[Video]\nOutputCX=1280\nOutputCY=720\nColorSpace=601\nColorRange=Partial\n");
  // As the guest: 25 pictures go by (the anchor's last sound with them),
  // then 25 more are counted.
  auto p = Start(
      "linkmic-engine,preview-fill:FF0000FF,linkmic-start,until-linkmic-frames:50,"
      "linkmic-engine-report,linkmic-role:1,linkmic-engine-clear,until-linkmic-frames:25,linkmic-engine-clear,"
      "until-linkmic-frames:25,linkmic-engine-report,linkmic-role:0,linkmic-stop,close-when-idle");
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const auto video = VideoReports(log);
  const auto audio = AudioReports(log);
  ASSERT_EQ(2u, video.size()) << log;
  ASSERT_EQ(2u, audio.size()) << log;

  // The anchor: pictures and sound.
  EXPECT_GE(video[0].frames, 50);
  EXPECT_EQ(1280, video[0].width);
  EXPECT_EQ(720, video[0].height);
  EXPECT_NEAR(81, video[0].y, 2);
  EXPECT_NEAR(90, video[0].u, 2);
  EXPECT_NEAR(240, video[0].v, 2);
  // One picture a canvas frame, at the canvas's 25 frames a second.
  EXPECT_NEAR(1.0, video[0].perCanvasFrame, 0.1);
  EXPECT_DOUBLE_EQ(25.0, video[0].fps);
  EXPECT_EQ(std::string::npos, video[0].threads.find("ui")) << video[0].threads;
  EXPECT_EQ(std::string::npos, video[0].threads.find(';')) << "one output thread: " << video[0].threads;
  EXPECT_GT(audio[0].chunks, 50);
  EXPECT_EQ(0, audio[0].others);
  EXPECT_EQ(audio[0].chunks * 441 * 4, audio[0].bytes);
  EXPECT_EQ("4002", audio[0].formats);  // 4 bytes a sample frame, 2 channels
  // "task_pool_deliver" cut to the 15 characters of a thread name.
  EXPECT_EQ(0u, audio[0].threads.find("task_pool_del")) << audio[0].threads;
  EXPECT_EQ(std::string::npos, audio[0].threads.find(';')) << audio[0].threads;

  // The guest: pictures only.
  EXPECT_GE(video[1].frames, 25);
  EXPECT_EQ(1280, video[1].width);
  EXPECT_NEAR(81, video[1].y, 2);
  EXPECT_EQ(0, audio[1].chunks);
  EXPECT_EQ(0, audio[1].others);
}

// The partner's pictures keep coming from a "render" thread while the main
// window closes and goes, 20 times over: the facade's own reference of the
// remote source is withdrawn before the window goes, so every frame either
// reaches a live source or is dropped (sanitizer builds report otherwise).
TEST_F(StreamingTest, RemoteFramesKeepComingWhileTheMainWindowCloses) {
  // Twenty studio runs: this case's CTest time-out is 600 s (CMakeLists.txt),
  // and its limit comes before it, at the same scale.
  limit_.Restart(std::chrono::seconds(540));
  Profile();
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    fs::remove_all(Brisko() + "/logs");
    auto p = Start("remote-window,remote-feed,until-log:remote feed: 25 frames,remote-settings,close");
    ASSERT_TRUE(p->Wait(limit_.Left()));
    EXPECT_EQ(0, p->exit_code());
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("remote window source: 1")) << log;
    EXPECT_NE(std::string::npos, log.find("remote settings: 1024x768")) << log;
    EXPECT_NE(std::string::npos, log.find("main window destroyed")) << log;
    if (HasFailure()) break;
  }
}

}  // namespace
