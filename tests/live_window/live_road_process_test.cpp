// The road of one live with the built studio: the fake host describes the
// live, answers the start with the countdown, hands over the address of a
// local nginx and then ends the live (4) or orders the studio to quit (11).
// The studio pushes, and ends with its live.
#include <gtest/gtest.h>

#include <QPoint>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "frame_colours.h"
#include "main_window_fixture.h"
#include "media_probe.h"
#include "nginx_rtmp_server.h"
#include "support/XTestPointer.h"
#include "support/driver_rect.h"
#include "support/test_limits.h"

namespace {

using namespace mw_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct RoadCase {
  const char* name;
  uint32_t ending;  // 4: the live has ended; 11: quit
  // The camera mode with --auto-start: the first mode change asks the host to start.
  bool cameraAutoStart = false;
};

// The colour at the middle of one frame of the recording (5 s in), as RGB.
bool MiddleColour(const std::string& path, int rgb[3]) {
  const std::string command = "ffmpeg -nostdin -v error -ss 5 -i '" + path +
                              "' -frames:v 1 -vf scale=64:36 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  unsigned char frame[64 * 36 * 3];
  const size_t got = fread(frame, 1, sizeof(frame), pipe);
  pclose(pipe);
  if (got != sizeof(frame)) return false;
  const unsigned char* px = frame + (24 * 64 + 32) * 3;  // below the frame-count rows
  for (int i = 0; i < 3; ++i) rgb[i] = px[i];
  return true;
}

using pellum::test::RectCentre;

class LiveRoadProcessTest : public MainWindowTest, public ::testing::WithParamInterface<RoadCase> {
 protected:
  std::unique_ptr<StudioProcess> StartLive(uint16_t hostPort) {
    std::vector<std::string> args{"--type=live", "--channel=e2e", "--live-mode=2"};
    if (GetParam().cameraAutoStart) args = {"--type=live", "--channel=e2e", "--live-mode=0", "--auto-start"};
    std::map<std::string, std::string> env{
        {"HOME", home_},
        {"XDG_CONFIG_HOME", home_ + "/.config"},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"QT_QPA_PLATFORM", "xcb"},
        {"SORVI_FAKE_DEVICES", "1"},
        {"SORVI_TEST_HOST_PORT", std::to_string(hostPort)},
    };
    auto p = std::make_unique<StudioProcess>(BuildDir() + "/bin/sorvi", args, env);
    p->SetLogReader([this] { return Log(); });
    EXPECT_TRUE(p->Start());
    return p;
  }
  std::vector<fs::path> SceneFiles() const {
    std::vector<fs::path> out;
    const fs::path dir = fs::path(Brisko()) / "basic" / "scenes";
    if (fs::exists(dir))
      for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".json") out.push_back(entry.path());
    return out;
  }
};

std::vector<uint32_t> RoadCommands(pellum::test::FakeHost& host) {
  std::vector<uint32_t> out;
  for (const auto& frame : host.Frames())
    if (frame.command != 510 && frame.command != 514 && frame.command != 515) out.push_back(frame.command);
  return out;
}

bool HasConnectRecord(pellum::test::FakeHost& host) {
  for (const auto& frame : host.Frames())
    if (frame.command == 510 && frame.payload.find("rtmp_connect") != std::string::npos &&
        frame.payload.find(R"(\"retcode\":0)") != std::string::npos)
      return true;
  return false;
}

TEST_P(LiveRoadProcessTest, HostDrivenLiveEndsTheStudio) {
  const RoadCase& c = GetParam();
  // Each step waits for the effect of the one before it, within one limit
  // for the whole test (at the test time scale).
  const pellum::test::Deadline deadline(std::chrono::seconds(360));
  WriteProfile("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\n");
  const std::string nginxDir = home_ + "/nginx";
  fs::create_directories(nginxDir);
  outputs_test::NginxRtmpServer nginx(nginxDir);
  ASSERT_TRUE(nginx.Start(0)) << nginx.ErrorLog();
  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  auto p = StartLive(host.port());
  ASSERT_TRUE(host.WaitForClient(deadline.Left())) << Log();
  // The link opens early in the start-up; the countdown is timed once the
  // window has finished it (a loaded machine can take seconds more).
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, deadline.Left())) << Log();
  // And the preview has drawn: a slow renderer (software GL in a sanitizer
  // build) holds the UI loop for seconds before its first frame.
  ASSERT_TRUE(WaitUntil([&] { return Log().find("first preview frame rendered") != std::string::npos; }, deadline.Left()))
      << Log();

  ASSERT_TRUE(host.SendFrame(0, R"({"cid":"c1","title":"Road","uid":"u1","token":"tok-SECRET","liveType":0,)"
                                R"("orgId":7,"recordSeenLevel":1})"));
  if (c.cameraAutoStart) {
    // The first mode change pressed the start button: the click's event and the start request.
    ASSERT_TRUE(host.WaitForCommand(513, deadline.Left())) << Log();
  }
  const auto asked = Clock::now();
  ASSERT_TRUE(host.SendFrame(18, R"({"answer":0,"cids":[]})"));
  auto create = host.WaitForCommand(500, deadline.Left());
  ASSERT_TRUE(create) << Log();
  // One three-second countdown on the UI loop comes first (a loaded machine
  // may stretch its ticks, never shorten them).
  EXPECT_GE(create->received - asked, 2500ms);
  EXPECT_EQ(1u, Count(Log(), "live countdown started")) << Log();
  EXPECT_EQ(R"({"cid":"c1","title":"Road","coverUrl":"","isLandscape":1,"recordSeenLevel":1,"orgId":7,)"
            R"("liveType":0,"startByPreview":0,"shareToCids":[]})",
            create->payload);

  ASSERT_TRUE(host.SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + nginx.Url("live") +
                                    R"(/KEY-SECRET","status":1,"liveType":0,"orgId":7})"));
  ASSERT_TRUE(host.WaitForCommand(518, deadline.Left())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return HasConnectRecord(host); }, deadline.Left())) << Log();

  if (c.ending == 4) {
    // Ten seconds of push before the host ends the live: the server has
    // recorded them.
    const std::string recording = nginx.RecordingPath("KEY-SECRET");
    auto recorded = [&] {
      const outputs_test::MediaProbe grown = outputs_test::ProbeMedia(recording);
      if (!grown.ok) return 0.0;
      return grown.frame_rate > 0 ? grown.video_frames / grown.frame_rate : grown.duration;
    };
    while (recorded() < 10.0 && !deadline.Passed()) std::this_thread::sleep_for(1s);  // a probe reads the whole file
    ASSERT_GE(recorded(), 10.0) << Log();
  } else {
    for (const auto& file : SceneFiles()) fs::remove(file);
  }
  ASSERT_TRUE(host.SendFrame(c.ending, "{}"));
  ASSERT_TRUE(p->Wait(deadline.Left())) << p->Report();
  EXPECT_EQ(0, p->exit_code());
  nginx.Stop();

  // The exit order closes the window while the push is still stopping: the
  // close asks the host to end the live (501) then.
  std::vector<uint32_t> commands = RoadCommands(host);
  if (c.ending == 11 && commands.size() == 3 && commands[2] == 501) commands.pop_back();
  // Every start of the push tells the host (518): an audio desync, which a
  // loaded machine brings, stops the push and starts it again.
  const size_t restarts = Count(Log(), "NotifyAudioDesyncError\n");
  for (size_t i = 0; i < restarts && commands.size() >= 2 && commands.back() == 518; ++i) {
    if (commands[commands.size() - 2] == 518) commands.pop_back();
  }
  if (c.cameraAutoStart)
    EXPECT_EQ((std::vector<uint32_t>{508, 513, 500, 518}), commands);
  if (c.cameraAutoStart) {
    const auto frames = host.Frames();
    auto bi = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.command == 508; });
    ASSERT_NE(frames.end(), bi);
    EXPECT_NE(std::string::npos, bi->payload.find("im_sorvi_start_btn"));
  }
  else
    EXPECT_EQ((std::vector<uint32_t>{500, 518}), commands);
  const std::string log = Log();
  EXPECT_EQ(std::string::npos, log.find("KEY-SECRET"));
  EXPECT_EQ(std::string::npos, log.find("tok-SECRET"));
  const outputs_test::MediaProbe probe = outputs_test::ProbeMedia(nginx.RecordingPath("KEY-SECRET"));
  ASSERT_TRUE(probe.ok) << probe.error;
  if (c.ending == 4) {
    EXPECT_NE(std::string::npos, log.find("StopStreamingNotify"));
    EXPECT_EQ("h264", probe.video_codec);
    EXPECT_EQ(1280, probe.width);
    EXPECT_EQ(720, probe.height);
    EXPECT_EQ("aac", probe.audio_codec);
    EXPECT_GE(probe.duration, 9.0);
    if (c.cameraAutoStart) {
      // The camera mode's picture is the fake camera's red body.
      int rgb[3] = {0, 0, 0};
      ASSERT_TRUE(MiddleColour(nginx.RecordingPath("KEY-SECRET"), rgb));
      EXPECT_GT(rgb[0], 180) << rgb[0] << "," << rgb[1] << "," << rgb[2];
      EXPECT_LT(rgb[1], 80) << rgb[0] << "," << rgb[1] << "," << rgb[2];
      EXPECT_LT(rgb[2], 80) << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
  } else {
    EXPECT_FALSE(SceneFiles().empty()) << "the scene collection was not written after the exit order";
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, LiveRoadProcessTest,
                         ::testing::Values(RoadCase{"stopped", 4}, RoadCase{"quit", 11},
                                           RoadCase{"camera_auto_start", 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The switch-scene button of the built studio during a live to nginx, with
// the real pointer: two scenes of one colour each, the live on the red one;
// the blue tab selected shows the switch button, and the button puts blue on
// air (nginx records it) and brings pause and stop back.
class LiveSwitchProcessTest : public MainWindowTest {};

TEST_F(LiveSwitchProcessTest, SwitchSceneButtonPutsTheSelectedTabOnAir) {
  using pellum::live_test::Colour;
  const pellum::test::Deadline deadline(360s);  // the whole test, at the test time scale
  auto until = [&](const std::function<bool()>& done) { return WaitUntil(done, deadline.Left()); };
  WriteProfile("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\n");
  // No first-use tip over the tabs.
  std::ofstream(Brisko() + "/global.ini")
      << "[BasicWindow]\nFirstSwitchSenceTip=false\nProfessionStartTips=false\nProfessionStartTips2=false\n";
  const std::string nginxDir = home_ + "/nginx";
  fs::create_directories(nginxDir);
  outputs_test::NginxRtmpServer nginx(nginxDir);
  ASSERT_TRUE(nginx.Start(0)) << nginx.ErrorLog();
  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  // The driver makes the scenes, shows where the blue tab and (once the live
  // runs) the switch button are, and logs the live buttons after the switch.
  const std::string actions =
      "scene-add:Red,item-add:Red|RedFill|color_source|0xFF0000FF,"
      "scene-add:Blue,item-add:Blue|BlueFill|color_source|0xFFFF0000,scene-select:Red,"
      "await-rect:tab@Blue,until-log:Streaming started.,await-rect:switchSceneBtn,"
      "until-log:on_switchSceneBtn_clicked,output-state";
  StudioProcess p(BuildDir() + "/bin/sorvi", {"--type=live", "--channel=switch", "--live-mode=2"},
                  {{"HOME", home_},
                   {"XDG_CONFIG_HOME", home_ + "/.config"},
                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"SORVI_FAKE_DEVICES", "1"},
                   {"SORVI_TEST_HOST_PORT", std::to_string(host.port())},
                   {"SORVI_TEST_ACTIONS", actions}});
  p.SetLogReader([this] { return Log(); });
  ASSERT_TRUE(p.Start());
  ASSERT_TRUE(until([&] { return host.HasClient(); })) << Log();
  QPoint blueTab;
  ASSERT_TRUE(until([&] { return RectCentre(Log(), "tab@Blue", &blueTab); })) << Log();

  // The live, on the red scene.
  ASSERT_TRUE(host.SendFrame(0, R"({"cid":"c1","title":"Switch","uid":"u1","liveType":0,"orgId":7})"));
  ASSERT_TRUE(host.SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + nginx.Url("live") +
                                    R"(/switch","status":1,"liveType":0,"orgId":7})"));
  const std::string recording = nginx.RecordingPath("switch");
  auto frames = [&](Colour colour) { return pellum::live_test::CountOf(pellum::live_test::FrameColours(recording), colour); };
  ASSERT_TRUE(until([&] { return frames(Colour::kRed) >= 10; })) << Log();

  // The blue tab with the pointer: the switch button shows.
  FakeLeftClick(blueTab);
  QPoint switchButton;
  ASSERT_TRUE(until([&] { return RectCentre(Log(), "switchSceneBtn", &switchButton); })) << Log();
  EXPECT_EQ(0u, frames(Colour::kBlue));
  // The switch button with the pointer: blue goes out.
  FakeLeftClick(switchButton);
  ASSERT_TRUE(until([&] { return frames(Colour::kBlue) >= 10; })) << Log();
  ASSERT_TRUE(until([&] { return Log().find("output state: ") != std::string::npos; })) << Log();
  const std::string log = Log();
  const std::string state = log.substr(log.find("output state: "), 120);
  EXPECT_NE(std::string::npos, state.find("streaming=1")) << state;
  EXPECT_NE(std::string::npos, state.find("stop=1 pause=1")) << state;

  // The host ends the live; the whole recording is red, then blue.
  ASSERT_TRUE(host.SendFrame(4, "{}"));
  ASSERT_TRUE(p.Wait(deadline.Left())) << p.Report();
  nginx.Stop();
  EXPECT_EQ("", pellum::live_test::RedThenBlue(pellum::live_test::FrameColours(recording), 2));
}
