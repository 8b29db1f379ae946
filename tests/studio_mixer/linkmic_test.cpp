// The built studio's link-mic state: the live buttons after the bridge's
// start, stop and pause, the desync and channel-error notices, and the
// remote-guest window kept 13 px inside the preview's bottom-right corner.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

struct RemoteDump {
  int refX, refY, refW, refH, x, y, w, h, valid, visible;
};

std::vector<RemoteDump> RemoteDumps(const std::string& log) {
  std::vector<RemoteDump> out;
  const std::regex line(
      "remote: reference=(-?\\d+),(-?\\d+),(\\d+),(\\d+) remote=(-?\\d+),(-?\\d+),(\\d+),(\\d+) valid=(\\d) "
      "visible=(\\d)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    RemoteDump d{};
    int* fields[] = {&d.refX, &d.refY, &d.refW, &d.refH, &d.x, &d.y, &d.w, &d.h, &d.valid, &d.visible};
    for (int i = 0; i < 10; i++) *fields[i] = std::stoi((*it)[i + 1]);
    out.push_back(d);
  }
  return out;
}

bool AtCorner(const RemoteDump& d) {
  return d.x == d.refX + d.refW - 1 - 13 - (d.w - 1) && d.y == d.refY + d.refH - 1 - 13 - (d.h - 1);
}

TEST_F(MainWindowTest, RemoteWindowFollowsThePreviewsCornerAboveSixHundredPixels) {
  auto p = Start(
      "window-geometry:0|0|1400|860,remote-show,remote-dump,"
      // 600 px wide: an ordinary adjustment leaves the window where it is; a forced one moves it.
      "preview-width:600,remote-move:5|5,remote-adjust:0,remote-adjust:1,"
      // 601 px: an ordinary adjustment moves it.
      "preview-width:601,remote-move:5|5,remote-adjust:0,"
      // Another window position: the corner follows.
      "window-geometry:40|30|1300|820,remote-move:5|5,remote-adjust:0,"
      "remote-close,remote-dump,close",
      {});
  ASSERT_TRUE(p->Wait(90s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::vector<RemoteDump> d = RemoteDumps(log);
  ASSERT_EQ(6u, d.size()) << log;
  // Shown for a call: valid, visible, at the corner of the wide preview.
  EXPECT_EQ(1, d[0].valid);
  EXPECT_EQ(1, d[0].visible);
  EXPECT_GT(d[0].refW, 600);
  EXPECT_TRUE(AtCorner(d[0])) << log;
  EXPECT_EQ(600, d[1].refW);
  EXPECT_EQ(5, d[1].x);
  EXPECT_EQ(5, d[1].y);
  EXPECT_TRUE(AtCorner(d[2])) << log;
  EXPECT_EQ(601, d[3].refW);
  EXPECT_TRUE(AtCorner(d[3])) << log;
  EXPECT_EQ(d[3].refX + 40, d[4].refX);
  EXPECT_TRUE(AtCorner(d[4])) << log;
  // The bridge's stop of the remote view hides it and marks it not valid.
  EXPECT_EQ(0, d[5].valid);
  EXPECT_EQ(0, d[5].visible);
}

TEST_F(MainWindowTest, LinkMicStartStopAndPauseSetTheLiveButtons) {
  auto p = Start(
      "linkmic-signal:start,linkmic-signal:stop,linkmic-signal:start,"
      "linkmic-signal:pause,linkmic-signal:stop,desync,channel-error,linkmic-signal:unpause,"
      "close",
      {});
  ASSERT_TRUE(p->Wait(90s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::regex line("linkmic (\\w+): (start=.* recoverable=\\d)");
  std::vector<std::pair<std::string, std::string>> states;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    states.emplace_back((*it)[1], (*it)[2]);
  ASSERT_EQ(6u, states.size()) << log;
  const std::string started = "start=hidden stop=shown pause=shown restart=hidden joined=1 recoverable=";
  EXPECT_EQ(started + "0", states[0].second);
  EXPECT_EQ("start=shown stop=hidden pause=hidden restart=hidden joined=0 recoverable=1", states[1].second);
  EXPECT_EQ(started + "1", states[2].second);
  // Pause: start disabled and hidden, restart shown, stop unchanged (still shown).
  EXPECT_EQ("start=hidden/disabled stop=shown pause=hidden restart=shown joined=0 recoverable=1", states[3].second);
  // A stop while paused changes nothing.
  EXPECT_EQ(states[3].second, states[4].second);
  EXPECT_EQ(1u, Count(log, "warning:LinkMicStop\n")) << log;
  // The log handler's desync line reaches the window; without an output only audio is reset.
  EXPECT_NE(std::string::npos, log.find("warning:NotifyAudioDesyncError")) << log;
  EXPECT_NE(std::string::npos, log.find("ipc channel broken: 1")) << log;
}
// An audio desync during the anchor's link-mic call restarts the whole
// link-mic connection: remote view closed, channel left, stopped, and the
// link-mic output started again from the UI loop.
TEST_F(MainWindowTest, AudioDesyncInAnchorLinkMicRestartsTheConnection) {
  auto p = Start(
      "linkmic-start,linkmic-signal:start,linkmic-state,desync,until-log:link-mic restart after audio desync,"
      "until-log:link-mic output started,linkmic-state,"
      "linkmic-stop,close",
      {"--link-mic"});
  ASSERT_TRUE(p->Wait(90s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const size_t desync = log.find("warning:NotifyAudioDesyncError");
  ASSERT_NE(std::string::npos, desync) << log;
  const std::string after = log.substr(desync);
  const size_t leave = after.find("KivoMgr: leave channel");
  const size_t stop = after.find("warning:LinkMicStop");
  const size_t restarted = after.find("link-mic output started", after.find("link-mic restart after audio desync"));
  ASSERT_NE(std::string::npos, leave) << after;
  ASSERT_NE(std::string::npos, stop) << after;
  ASSERT_NE(std::string::npos, restarted) << after;
  EXPECT_LT(leave, stop);
  EXPECT_LT(stop, restarted);
  EXPECT_NE(std::string::npos, after.find("link-mic output active: 1")) << after;
  // No audio reset: the connection restart replaces it.
  EXPECT_EQ(std::string::npos, after.substr(0, restarted).find("audio reset:")) << after;
}
}  // namespace
