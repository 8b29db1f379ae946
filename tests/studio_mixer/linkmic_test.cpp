// The built studio's link-mic state: the live buttons after the engine's
// join and leave and the live's pause, the anchor's stop, the desync and
// channel-error notices, and the remote-guest window kept 13 px inside the
// preview's bottom-right corner and closed with the minimised window.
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
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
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

// The remote-guest window stays on top of everything: minimising the main
// window closes it (hidden, still valid), and it can be placed again once
// the window is back.
TEST_F(MainWindowTest, MinimisingTheWindowClosesTheRemoteWindow) {
  auto p = Start(
      "window-geometry:0|0|1400|860,remote-show,remote-dump,window-minimize,remote-dump,"
      "window-normal,remote-adjust:1,remote-dump,close",
      {});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::vector<RemoteDump> d = RemoteDumps(log);
  // Shown, minimised, placed again (the adjustment logs too), dumped.
  ASSERT_EQ(4u, d.size()) << log;
  EXPECT_EQ(1, d[0].valid);
  EXPECT_EQ(1, d[0].visible);
  EXPECT_EQ(1, d[1].valid);
  EXPECT_EQ(0, d[1].visible) << log;
  for (int i : {2, 3}) {
    EXPECT_EQ(1, d[i].valid) << i;
    EXPECT_EQ(1, d[i].visible) << i;
    EXPECT_TRUE(AtCorner(d[i])) << log;
  }
}

// The anchor's start through the engine (the driver's probe engine): the
// library's join and leave, fired on its event thread, set the live buttons;
// a leave while the live is paused changes nothing; the anchor's stop clears
// the paused flag and ends the studio.
TEST_F(MainWindowTest, EngineEventsSetTheLiveButtonsAndTheStopEndsTheStudio) {
  auto p = Start(
      "desync,channel-error,"
      "linkmic-engine,linkmic-anchor-start,until-log:linkmic engine: joinChannel probe-channel on ui,"
      "linkmic-event:join,until-log:LinkMicStart,linkmic-buttons:joined,"
      "linkmic-event:leave,until-log:LinkMicStop,linkmic-buttons:left,"
      "linkmic-event:join,until-log:LinkMicStart,"
      "linkmic-signal:pause,linkmic-event:leave,until-log:linkmic event leave fired,linkmic-buttons:paused-left,"
      "linkmic-anchor-stop",
      {"--link-mic"});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::regex line("linkmic ([\\w-]+): (start=.* recoverable=\\d)");
  std::vector<std::pair<std::string, std::string>> states;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    states.emplace_back((*it)[1], (*it)[2]);
  ASSERT_EQ(4u, states.size()) << log;
  EXPECT_EQ("joined", states[0].first);
  EXPECT_EQ("start=hidden stop=shown pause=shown restart=hidden joined=1 recoverable=0", states[0].second);
  EXPECT_EQ("start=shown stop=hidden pause=hidden restart=hidden joined=0 recoverable=1", states[1].second);
  // Pause: start disabled and hidden, restart shown, stop unchanged (still shown).
  EXPECT_EQ("start=hidden/disabled stop=shown pause=hidden restart=shown joined=0 recoverable=1", states[2].second);
  // The library's leave while paused changes nothing.
  EXPECT_EQ("paused-left", states[3].first);
  EXPECT_EQ(states[2].second, states[3].second);
  // The live state label is drawn as the stream's is: on air, then idle.
  const std::regex look("linkmic [\\w-]+: start=.* recoverable=\\d bg=(#[0-9a-f]{6}) ");
  std::vector<std::string> looks;
  for (std::sregex_iterator it(log.begin(), log.end(), look), end; it != end; ++it) looks.push_back((*it)[1]);
  EXPECT_EQ((std::vector<std::string>{"#f25643", "#e9e9e9", "#e9e9e9", "#e9e9e9"}), looks) << log;
  // On a starved machine libobs can reach its audio buffering limit again by
  // itself once the call runs; the studio then leaves and restarts the call,
  // one more stop each time.
  const size_t desyncRestarts = Count(log, "warning:link-mic restart after audio desync\n");
  EXPECT_EQ(1u + desyncRestarts, Count(log, "warning:LinkMicStop\n")) << log;
  // The log handler's desync line reaches the window; without an output only audio is reset.
  EXPECT_NE(std::string::npos, log.find("warning:NotifyAudioDesyncError")) << log;
  EXPECT_NE(std::string::npos, log.find("ipc channel broken: 1")) << log;
  // The anchor's stop: channel left and engine destroyed, the paused flag cleared, the studio ends.
  const size_t stop = log.find("KivoMgr: stop live");
  ASSERT_NE(std::string::npos, stop) << log;
  const std::string after = log.substr(stop);
  EXPECT_NE(std::string::npos, after.find("linkmic engine: leaveChannel '' on ui")) << after;
  EXPECT_NE(std::string::npos, after.find("linkmic engine: destroy")) << after;
  EXPECT_NE(std::string::npos, after.find("KivoMgr: logout")) << after;
  EXPECT_NE(std::string::npos, after.find("linkmic anchor stopped: paused=0")) << after;
  EXPECT_NE(std::string::npos, after.find("warning:ForceExit")) << after;
}

// An audio desync during the anchor's link-mic call restarts the whole
// link-mic connection: remote view closed, channel left, stopped, and the
// anchor started again from the UI loop (log-on, output, a new channel).
TEST_F(MainWindowTest, AudioDesyncInAnchorLinkMicRestartsTheConnection) {
  auto p = Start(
      "linkmic-engine,linkmic-anchor-start,until-log:linkmic engine: joinChannel probe-channel on ui,"
      "linkmic-event:join,until-log:LinkMicStart,linkmic-state,desync,"
      "until-log:link-mic restart after audio desync,until-log:link-mic output started,linkmic-state,"
      "linkmic-stop,close",
      {"--link-mic"});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  // The test's own desync: the first notice after its action (a starved
  // libobs may report one of its own at any time).
  const size_t action = log.find("test action: desync");
  ASSERT_NE(std::string::npos, action) << log;
  const size_t desync = log.find("warning:NotifyAudioDesyncError", action);
  ASSERT_NE(std::string::npos, desync) << log;
  const std::string after = log.substr(desync);
  const size_t leave = after.find("linkmic engine: leaveChannel '' on ui");
  const size_t stop = after.find("warning:LinkMicStop");
  const size_t restart = after.find("link-mic restart after audio desync");
  const size_t logon = after.find("linkmic engine: logon", restart);
  const size_t restarted = after.find("link-mic output started", restart);
  const size_t channel = after.find("linkmic engine: createChannel", restart);
  ASSERT_NE(std::string::npos, leave) << after;
  ASSERT_NE(std::string::npos, stop) << after;
  ASSERT_NE(std::string::npos, logon) << after;
  ASSERT_NE(std::string::npos, restarted) << after;
  ASSERT_NE(std::string::npos, channel) << after;
  EXPECT_LT(leave, stop);
  EXPECT_LT(stop, restart);
  EXPECT_LT(logon, restarted);
  EXPECT_LT(restarted, channel);
  EXPECT_NE(std::string::npos, after.find("link-mic output active: 1")) << after;
  // No audio reset: the connection restart replaces it. A starved libobs may
  // report a desync of its own meanwhile (the output is then stopped, so the
  // studio resets the audio for it); each reset before the restart follows
  // such a later report, never the test's own.
  const std::string before = after.substr(0, restarted);
  for (size_t reset = before.find("audio reset:"); reset != std::string::npos;
       reset = before.find("audio reset:", reset + 1)) {
    const size_t reported = before.rfind("warning:NotifyAudioDesyncError", reset);
    EXPECT_NE(0u, reported) << "the test's own desync reset the audio\n" << after;
  }
}

// An audio desync while the program fades to another scene: the fade is cut
// to its destination before the reset. A reset under a running fade was
// answered by libobs's next desync line at once, and the studio reset again
// and again (a crash in libobs's audio thread within seconds).
TEST_F(MainWindowTest, AudioResetDuringAFadeCutsItFirst) {
  auto p = Start("scene-add:B,desync-in-transition:B,close", {});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const size_t running = log.find("transition running: 1 destination=B");
  ASSERT_NE(std::string::npos, running) << log;
  const size_t reset = log.find("audio reset:", running);
  ASSERT_NE(std::string::npos, reset) << log;
  // Right after the notice's reset the program shows B with no fade left
  // (the 10-s fade would still run).
  const size_t after = log.find("transition running: ", reset);
  ASSERT_NE(std::string::npos, after) << log.substr(running);
  EXPECT_EQ(0u, log.compare(after, 38, "transition running: 0 destination=none")) << log.substr(running);
}
// libobs logs the desync line once per audio output, so a line right after
// the studio's own desync reset is that reset's echo (sources running ahead
// of the fresh output's clock): it gets no reset of its own. Answering it
// brought the next echo, without end.
TEST_F(MainWindowTest, AnAudioDesyncResetsTheAudioButNotForTheResetsOwnEcho) {
  auto p = Start("desync,until-log:audio reset:,desync,until-log:NotifyAudioDesyncError,close", {});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const size_t first = log.find("test action: desync");
  ASSERT_NE(std::string::npos, first) << log;
  const std::string after = log.substr(first);
  // A starved libobs (a loaded machine, a sanitizer) may report the reset's
  // echo itself before the test's second desync: each line after the first
  // is then answered without a reset.
  const size_t desyncs = Count(after, "warning:NotifyAudioDesyncError\n");
  EXPECT_GE(desyncs, 2u) << after;
  EXPECT_EQ(desyncs - 1, Count(after, "audio desync right after a desync reset: no further reset")) << after;
  EXPECT_EQ(1u, Count(after, "audio reset:")) << after;
}
}  // namespace
