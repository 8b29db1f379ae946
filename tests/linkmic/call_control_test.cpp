// Call control of the link-mic facade: dialling, the countdown, the answer,
// the 35-second timeout, ending a call by its state, the guest's answer, the
// avatar download, and what happens without an engine or a main window.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>

#include <atomic>
#include <thread>

#include "linkmic_fixture.h"
#include "hostlink/log_capture.h"
#include "support/test_loop.h"

using linkmic_test::CallResults;
using linkmic_test::Host;
using linkmic_test::LinkMicTest;
using linkmic_test::RunTimersFor;
using linkmic_test::WaitFor;
using pellum::test::RecordingLinkMicMainWindow;

namespace {

// Extension string the guest passes as the last argument of every answer, both for its own accept
// ("1") and for the decline relayed from the host ("2"). It carries a fixed landscape size of 1024
// by 768.
const char kAnswerExtension[] = R"({"isLandscape":true,"width":1024,"height":768})";

// The loopback HTTP server of solid-colour avatars (tests/support/http_test_server.py).
class AvatarServer {
 public:
  // Starts python3 on the script under PELLUM_SOURCE_DIR. It waits up to 5 s for the process to
  // start and up to 10 s for its first line. A line "port N" gives the port through mid(5); any
  // other outcome leaves port_ at 0, which the tests catch with ASSERT_NE before using the server.
  AvatarServer() {
    const QString script = QString::fromUtf8(std::getenv("PELLUM_SOURCE_DIR")) + "/tests/support/http_test_server.py";
    process_.start("/usr/bin/python3", QStringList{script});
    if (process_.waitForStarted(5000) && process_.waitForReadyRead(10000)) {
      const QString line = QString::fromUtf8(process_.readLine()).trimmed();
      if (line.startsWith("port ")) port_ = line.mid(5).toInt();
    }
  }
  // Kills the server and waits up to 5 s, so the process does not outlive the test that made it.
  ~AvatarServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  // Builds a loopback URL on the reported port; with port_ still 0 it yields a URL on port 0.
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  QProcess process_;
  int port_ = 0;
};

// A loopback port nothing listens on.
int ClosedPort() {
  // Binds a TCP socket to loopback port 0 so the kernel picks a free port, reads that port back
  // with getsockname, then closes the socket without listening. A connect to the returned port is
  // then refused, as long as nothing else takes it in between.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Turns a literal list into strings so it compares directly with the recorded ops and args of the
// fakes.
std::vector<std::string> Strings(std::initializer_list<const char*> list) {
  return std::vector<std::string>(list.begin(), list.end());
}

}  // namespace

// The engine's "call" gets the channel, the guest and a JSON extension. That extension joins
// isLandscape with the cid and liveUuid the main window reports through SetLiveMeta.
TEST_F(LinkMicTest, DialCountsDownAndTimesOutWithNoAnswer) {
  controller()->setChannelId("ch-1");
  main.SetLiveMeta("c-9", "L-1");
  mgr()->StartCall("g1", "", "Nick");
  const auto calls = engine->CallsOf("call");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ((std::vector<std::string>{"ch-1", "g1", R"({"isLandscape":true,"cid":"c-9","liveUuid":"L-1"})"}),
            calls[0].args);
  EXPECT_EQ("g1", mgr()->GetRemoteUserId());
  EXPECT_EQ(LinkMicStatus::Calling, mgr()->GetLinkMicStatus());
  EXPECT_EQ(1u, mgr()->PendingCalls().count("g1"));
  EXPECT_EQ(Strings({"UpdateCalleeInfo", "UpdateHoverMsgWndStatus", "ShowLinkliveWnd"}), main.Ops());
  EXPECT_EQ(Strings({"g1", "Nick", ""}), main.CallsOf("UpdateCalleeInfo")[0].args);

  // 5 at dialling, then 4, 3, 2, 1, 0 a second apart, and no more.
  ASSERT_TRUE(WaitFor([this] { return !mgr()->CountdownRunning(); }));
  // Six values, one per tick, with 0 last. Every hover update during the countdown carries status
  // "1".
  EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1, 0}), main.Countdowns());
  for (const auto& c : main.CallsOf("UpdateHoverMsgWndStatus")) EXPECT_EQ("1", c.args[0]);

  // 35 s without an answer: usage code 2 only; the status stays.
  ASSERT_TRUE(WaitFor([this] { return mgr()->PendingCalls().empty(); }));
  // Exactly one usage result, code 2, comes from the 35 s timeout. Nothing cancels the call and
  // nothing resets the status or the countdown.
  EXPECT_EQ(std::vector<int>{2}, CallResults());
  EXPECT_EQ(LinkMicStatus::Calling, mgr()->GetLinkMicStatus());
  EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1, 0}), main.Countdowns());
  EXPECT_TRUE(engine->CallsOf("cancelCall").empty());
}

// Two answers are traced. Answer 1 gives InCall, result 0 and no toast. Answer 3 gives Rejected,
// result 1 and the reject toast.
TEST_F(LinkMicTest, AnswerStopsTheCountdownAtOnceAndReportsTheCall) {
  struct Case {
    int answer;
    LinkMicStatus status;
    int retcode;
    bool rejectToast;
  };
  for (const Case& c : {Case{1, LinkMicStatus::InCall, 0, false}, Case{3, LinkMicStatus::Rejected, 1, true}}) {
    SCOPED_TRACE(c.answer);
    main.Clear();
    Host().ClearFrames();
    // Reset to Idle before each case so StartCall dials at once instead of asking to end a call.
    mgr()->SetLinkMicStatus(LinkMicStatus::Idle);
    mgr()->StartCall("g1", "", "");
    // Waits until 5 and 4 have been shown, so the answer lands in the middle of the countdown.
    ASSERT_TRUE(WaitFor([this] { return main.Countdowns().size() >= 2; }));  // 5 and 4 shown
    mgr()->onAnswered("ch", "call-1", "g1", c.answer);
    // The countdown is stopped by the time onAnswered returns, not at its next tick.
    EXPECT_FALSE(mgr()->CountdownRunning());
    EXPECT_EQ(c.status, mgr()->GetLinkMicStatus());
    const auto updates = main.CallsOf("UpdateHoverMsgWndStatus");
    // The last hover update is the new status as its integer value, followed by "0".
    EXPECT_EQ((std::vector<std::string>{std::to_string(static_cast<int>(c.status)), "0"}), updates.back().args);
    EXPECT_EQ(c.rejectToast ? 1u : 0u, main.CallsOf("ShowRejectByPeer").size());
    EXPECT_TRUE(mgr()->PendingCalls().empty());
    // The result is reported once and the pending entry is gone, so the later 35 s timeout finds
    // nothing to report.
    EXPECT_EQ(std::vector<int>{c.retcode}, CallResults());
    // Every tick that was due until the countdown's end has passed: none was shown.
    RunTimersFor(base::TimeDelta::FromSeconds(6));
    EXPECT_EQ(updates.size(), main.CallsOf("UpdateHoverMsgWndStatus").size());
    EXPECT_TRUE(hostlink_test::LogContains("sorvi: onAnswered channelId=ch, callId=call-1, peerUserId=g1, answer=" +
                                           std::to_string(c.answer)));
  }
}

// Once the timeout has reported code 2, a late answer still moves the status to InCall but adds no
// second result.
TEST_F(LinkMicTest, AnswerAfterTheTimeoutChangesTheStatusOnly) {
  mgr()->StartCall("g1", "", "");
  ASSERT_TRUE(WaitFor([] { return CallResults() == std::vector<int>{2}; }));
  mgr()->onAnswered("ch", "call-1", "g1", 1);
  EXPECT_EQ(LinkMicStatus::InCall, mgr()->GetLinkMicStatus());
  EXPECT_EQ(std::vector<int>{2}, CallResults());
}

TEST_F(LinkMicTest, SameGuestDialledTwiceKeepsOneEntryWithTheLaterTick) {
  mgr()->StartCall("g1", "", "");
  const int64_t first = mgr()->PendingCalls().at("g1");
  // Waits for the tick counter to move past its current value, so the second dial is stamped with
  // a strictly larger tick.
  const int64_t later = base::Time::TickCount() + 1;
  ASSERT_TRUE(WaitFor([later] { return base::Time::TickCount() >= later; }));
  // The pending map is keyed by guest, so the second dial overwrites the tick of the first while
  // both dials still reach the engine.
  mgr()->StartCall("g1", "", "");
  ASSERT_EQ(1u, mgr()->PendingCalls().size());
  EXPECT_GT(mgr()->PendingCalls().at("g1"), first);
  EXPECT_EQ(2u, engine->CallsOf("call").size());
  // The first timeout reports and removes the entry, the second finds nothing.
  ASSERT_TRUE(WaitFor([this] { return mgr()->PendingCalls().empty(); }));
  // Another 36 s lets the second dial's timer fire too. The single code 2 shows it reported
  // nothing.
  RunTimersFor(base::TimeDelta::FromSeconds(36));
  EXPECT_EQ(std::vector<int>{2}, CallResults());
}

// During a call, a new dial first asks the user. Declining leaves the status, the remembered guest
// and the engine untouched, but the new guest's avatar is still fetched and shown.
TEST_F(LinkMicTest, DialDuringACallDeclinedChangesNothingButTheAvatar) {
  AvatarServer server;
  ASSERT_NE(0, server.port());
  controller()->setRemoteUserId("g1");
  mgr()->SetLinkMicStatus(LinkMicStatus::InCall);
  main.SetAnswerYes(false);
  mgr()->StartCall("g2", server.Url("/avatar/ff0000.png"), "N2");
  EXPECT_EQ(Strings({"AskYesNo"}), main.Ops());
  EXPECT_EQ(Strings({"ConfirmStartLinkMic.Text", "ConfirmStartLinkMic.Title"}), main.Calls()[0].args);
  EXPECT_EQ(LinkMicStatus::InCall, mgr()->GetLinkMicStatus());
  EXPECT_EQ("g1", mgr()->GetRemoteUserId());
  EXPECT_TRUE(mgr()->PendingCalls().empty());
  EXPECT_TRUE(engine->Calls().empty());
  ASSERT_TRUE(WaitFor([this] { return !main.CallsOf("UpdateCalleeAvatar").empty(); }));
  // The avatar bytes handed to the window begin with the 8-byte PNG signature the server sends.
  EXPECT_EQ(0, main.CallsOf("UpdateCalleeAvatar")[0].args[0].compare(0, 8, "\x89PNG\r\n\x1a\n"));
  // Two more seconds show that no delayed dial follows a declined prompt.
  RunTimersFor(base::TimeDelta::FromSeconds(2));
  EXPECT_TRUE(engine->Calls().empty());
}

// Confirming kicks the current guest, ends the call and resets the countdown display to 0. The
// dial to the new guest follows later, so the test waits for it.
TEST_F(LinkMicTest, DialDuringACallConfirmedKicksAndDialsASecondLater) {
  controller()->setChannelId("ch");
  controller()->setRemoteUserId("g1");
  mgr()->SetLinkMicStatus(LinkMicStatus::InCall);
  main.SetAnswerYes(true);
  mgr()->StartCall("g2", "", "N2");
  EXPECT_EQ(Strings({"kick"}), engine->Ops());
  EXPECT_EQ(Strings({"ch", "g1", ""}), engine->Calls()[0].args);
  EXPECT_EQ(LinkMicStatus::Ended, mgr()->GetLinkMicStatus());
  EXPECT_EQ((std::vector<int>{0}), main.Countdowns());
  ASSERT_TRUE(WaitFor([this] { return !engine->CallsOf("call").empty(); }));
  EXPECT_EQ("g2", engine->CallsOf("call")[0].args[1]);
  EXPECT_EQ(LinkMicStatus::Calling, mgr()->GetLinkMicStatus());
  const auto updates = main.CallsOf("UpdateHoverMsgWndStatus");
  ASSERT_GE(updates.size(), 2u);
  // The second hover update is status "1" with the countdown restarting at "5".
  EXPECT_EQ(Strings({"1", "5"}), updates[1].args);
  // Answering clears the pending entry, so no timeout result outlives the test.
  mgr()->onAnswered("ch", "call-2", "g2", 1);
}

// What StopLinkMic does depends on the status. Calling and CallTimeout cancel the call, InCall
// kicks the guest, and the rest send nothing. Calling, CallTimeout and Rejected also switch the
// layout back and close the link window. Every case ends with status Ended and a final hover
// update of "5","0".
TEST_F(LinkMicTest, StopLinkMicActsByStatus) {
  struct Case {
    LinkMicStatus from;
    std::vector<std::string> engineOps;
    std::vector<std::string> windowOps;
  };
  const std::vector<std::string> closed = {"SwitchRemoteLayout", "CloseLinkliveWnd", "UpdateHoverMsgWndStatus"};
  const Case cases[] = {
      {LinkMicStatus::Calling, {"cancelCall"}, closed},
      {LinkMicStatus::CallTimeout, {"cancelCall"}, closed},
      {LinkMicStatus::InCall, {"kick"}, {"UpdateHoverMsgWndStatus"}},
      {LinkMicStatus::Rejected, {}, closed},
      {LinkMicStatus::Idle, {}, {"UpdateHoverMsgWndStatus"}},
      {LinkMicStatus::Ended, {}, {"UpdateHoverMsgWndStatus"}},
  };
  controller()->setChannelId("ch");
  controller()->setRemoteUserId("g1");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.from));
    engine->Clear();
    main.Clear();
    mgr()->SetLinkMicStatus(c.from);
    mgr()->StopLinkMic(false);
    EXPECT_EQ(c.engineOps, engine->Ops());
    // Each engine call names the current channel and guest with an empty third argument.
    for (const auto& call : engine->Calls()) EXPECT_EQ(Strings({"ch", "g1", ""}), call.args);
    EXPECT_EQ(c.windowOps, main.Ops());
    EXPECT_EQ(Strings({"5", "0"}), main.CallsOf("UpdateHoverMsgWndStatus").back().args);
    if (!main.CallsOf("SwitchRemoteLayout").empty()) EXPECT_EQ(Strings({"false"}), main.CallsOf("SwitchRemoteLayout")[0].args);
    EXPECT_EQ(LinkMicStatus::Ended, mgr()->GetLinkMicStatus());
  }
}

// With no remembered guest, Redial touches neither the engine nor the window. Once a guest is
// remembered, it dials them with an empty avatar and nick.
TEST_F(LinkMicTest, RedialDialsTheRememberedGuestOnly) {
  mgr()->Redial();
  EXPECT_TRUE(engine->Calls().empty());
  EXPECT_TRUE(main.Calls().empty());
  controller()->setRemoteUserId("g1");
  mgr()->Redial();
  ASSERT_EQ(1u, engine->CallsOf("call").size());
  EXPECT_EQ("g1", engine->CallsOf("call")[0].args[1]);
  EXPECT_EQ(Strings({"g1", "", ""}), main.CallsOf("UpdateCalleeInfo")[0].args);
  mgr()->onAnswered("ch", "call-1", "g1", 1);
}

// Without an engine the call is only shown. No pending entry is made, so no timeout result ever
// appears, even after 36 s.
TEST_F(LinkMicTest, WithoutAnEngineTheDialOnlyShowsTheCall) {
  controller()->setEngineForTesting(nullptr);
  mgr()->StartCall("g1", "", "");
  EXPECT_EQ(LinkMicStatus::Calling, mgr()->GetLinkMicStatus());
  EXPECT_TRUE(mgr()->PendingCalls().empty());
  EXPECT_EQ(1u, main.CallsOf("ShowLinkliveWnd").size());
  ASSERT_TRUE(WaitFor([this] { return !mgr()->CountdownRunning(); }));
  EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1, 0}), main.Countdowns());
  RunTimersFor(base::TimeDelta::FromSeconds(36));
  EXPECT_TRUE(CallResults().empty());
  EXPECT_TRUE(engine->Calls().empty());
  // A stop skips the cancel.
  mgr()->StopLinkMic(false);
  EXPECT_TRUE(engine->Calls().empty());
  EXPECT_EQ(LinkMicStatus::Ended, mgr()->GetLinkMicStatus());
}

// With no main window, StopLinkMic(true) and StopRemoteView leave the status at InCall.
TEST_F(LinkMicTest, WithoutAMainWindowNothingChanges) {
  controller()->setRemoteUserId("g1");
  mgr()->SetLinkMicStatus(LinkMicStatus::InCall);
  DropMainWindow();
  mgr()->StopLinkMic(true);
  mgr()->StopRemoteView();
  EXPECT_EQ(LinkMicStatus::InCall, mgr()->GetLinkMicStatus());
  mgr()->SetLinkMicStatus(LinkMicStatus::Idle);
  // The host dials before the main window exists: the dial is refused.
  ASSERT_TRUE(Host().SendFrame(14, R"({"uid":"g2","avatar_url":"","nick":"N"})"));
  ASSERT_TRUE(WaitFor([] { return hostlink_test::LogContains("KivoMgr: dial refused, no main window"); }));
  EXPECT_EQ(LinkMicStatus::Idle, mgr()->GetLinkMicStatus());
  EXPECT_EQ("g1", mgr()->GetRemoteUserId());
  EXPECT_FALSE(mgr()->CountdownRunning());
  EXPECT_TRUE(engine->Calls().empty());
  EXPECT_TRUE(main.Calls().empty());
}

// A dial from the host reaches the engine on the "ui" thread, with the nick from the frame passed
// to the callee info.
TEST_F(LinkMicTest, DialFromTheHostReachesTheFacade) {
  main.SetLiveMeta("c-1", "L-1");
  ASSERT_TRUE(Host().SendFrame(14, R"({"uid":"g3","avatar_url":"","nick":"N3"})"));
  ASSERT_TRUE(WaitFor([this] { return !engine->CallsOf("call").empty(); }));
  EXPECT_EQ("g3", engine->CallsOf("call")[0].args[1]);
  EXPECT_EQ("ui", engine->CallsOf("call")[0].thread);
  EXPECT_EQ(Strings({"g3", "N3", ""}), main.CallsOf("UpdateCalleeInfo")[0].args);
  mgr()->onAnswered("ch", "call", "g3", 1);
}

// As a guest, Answer(Accept) sends "answer" with the channel, the call id, the anchor and "1". It
// switches the window to live mode "0" and then shows the hover window.
TEST_F(LinkMicTest, GuestAnswers) {
  SetSwitches({"--as-fans"});
  mgr()->SetRole(KivoMgr::Guest);
  controller()->setChannelId("ch");
  controller()->setCallId("call-1");
  controller()->setRemoteUserId("anchor");
  mgr()->Answer(KivoMgr::Accept);
  ASSERT_EQ(1u, engine->Calls().size());
  EXPECT_EQ("answer", engine->Calls()[0].op);
  EXPECT_EQ(Strings({"ch", "call-1", "anchor", "1", kAnswerExtension}), engine->Calls()[0].args);
  EXPECT_EQ(Strings({"ChangeLiveMode", "ShowHoverMsgWnd"}), main.Ops());
  EXPECT_EQ(Strings({"0"}), main.Calls()[0].args);

  // The host's decline (notification 16) reaches the facade.
  engine->Clear();
  main.Clear();
  // Answer 2 in frame 16 becomes an engine answer with "2", StopLinkMicAsFans(true) and status
  // Ended.
  ASSERT_TRUE(Host().SendFrame(16, R"({"answer":2,"cid":"c","liveUuid":"L","liveTitle":"t"})"));
  ASSERT_TRUE(WaitFor([this] { return !main.Calls().empty(); }));
  ASSERT_EQ(1u, engine->Calls().size());
  EXPECT_EQ(Strings({"ch", "call-1", "anchor", "2", kAnswerExtension}), engine->Calls()[0].args);
  EXPECT_EQ(Strings({"StopLinkMicAsFans", "UpdateHoverMsgWndStatus"}), main.Ops());
  EXPECT_EQ(Strings({"true"}), main.Calls()[0].args);
  EXPECT_EQ(LinkMicStatus::Ended, mgr()->GetLinkMicStatus());

  // Without an engine, Answer leaves the window alone as well.
  controller()->setEngineForTesting(nullptr);
  main.Clear();
  mgr()->Answer(KivoMgr::Accept);
  EXPECT_TRUE(main.Calls().empty());
}

// On success the avatar's PNG bytes reach UpdateCalleeAvatar. On any failure ResetCalleeAvatar is
// called once, and exactly one download error line is logged. Both window calls happen on the UI
// thread.
TEST_F(LinkMicTest, AvatarDownload) {
  AvatarServer server;
  ASSERT_NE(0, server.port());
  struct Case {
    const char* name;
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"200", server.Url("/avatar/00ff00.png"), true},
      {"404", server.Url("/missing"), false},
      {"closed port", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/a.png", false},
      {"signed address", server.Url("/missing?token=s3cretTok"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main.Clear();
    hostlink_test::ClearLog();
    mgr()->SetLinkMicStatus(LinkMicStatus::Idle);
    mgr()->StartCall("g1", c.url, "");
    EXPECT_EQ(1u, main.CallsOf("ShowLinkliveWnd").size());
    // Waits for either outcome, because the download finishes asynchronously.
    ASSERT_TRUE(WaitFor([this] {
      return !main.CallsOf("UpdateCalleeAvatar").empty() || !main.CallsOf("ResetCalleeAvatar").empty();
    }));
    const char* op = c.ok ? "UpdateCalleeAvatar" : "ResetCalleeAvatar";
    ASSERT_EQ(1u, main.CallsOf(op).size());
    EXPECT_TRUE(main.CallsOf(op)[0].onUiThread);
    if (c.ok) EXPECT_EQ(0, main.CallsOf(op)[0].args[0].compare(0, 4, "\x89PNG"));
    int errors = 0;
    for (const auto& line : hostlink_test::LogLines()) {
      // A token in the query string must not appear in any log line.
      EXPECT_EQ(std::string::npos, line.text.find("s3cretTok")) << line.text;
      // Counts the lines at level 100 that start with the download error prefix.
      errors += line.level == 100 && line.text.rfind("download avatar_url error,", 0) == 0;
    }
    EXPECT_EQ(c.ok ? 0 : 1, errors);
    // The exact "prefix + URL" line is checked only for URLs without a token, since a tokenised
    // URL must not be logged in full.
    if (c.url.find("token=") == std::string::npos)
      EXPECT_EQ(c.ok ? 0 : 1, hostlink_test::CountLog("download avatar_url error," + c.url, 100));
    // Answering clears the pending entry before the next case dials the same guest.
    mgr()->onAnswered("ch", "call", "g1", 1);
  }
}

// Library threads fire events, relay signalling and change the layout while
// the UI thread dials and stops (run under TSan as well).
TEST_F(LinkMicTest, LibraryThreadsAndTheUiThreadAtOnce) {
  // Logon registers the controller as the engine delegate, so the fired callbacks reach it.
  controller()->setUserId("own");
  mgr()->Logon();
  std::atomic<bool> stop{false};
  std::atomic<int> relayed{0};
  // Each library thread repeatedly fires, under its own thread name, a signalling send, a channel
  // change, a status read and layout setters. The success callback counts relays.
  auto library = [&](const char* name) {
    return std::thread([&, name] {
      while (!stop.load()) {
        engine->Fire(name, [&](kivo::KivoEngineDelegate& d) {
          kivo::KivoSignalingParams p;
          p.requestId = "r";
          p.channelId = "ch";
          p.data = {0, 1, 2};
          d.onSendingSignalingMessage("c", p, [&](const kivo::KivoSignalingParams&) { relayed++; }, nullptr);
          d.onChannelIdUpdated("ch-lib");
          (void)KivoMgr::instance()->GetLinkMicStatus();
          controller()->setFansWidth(1024);
          controller()->setFansHeight(768);
          controller()->switchLayout(true);
        });
      }
    });
  };
  std::thread event = library("event");
  std::thread statistics = library("statistics");
  std::thread render = library("render");
  // The UI thread dials one of three guests, runs the loop 2 ms, stops and switches layout, twenty
  // times over.
  for (int i = 0; i < 20; ++i) {
    mgr()->StartCall("g" + std::to_string(i % 3), "", "");
    pellum::test::RunLoopFor(std::chrono::milliseconds(2));
    mgr()->StopLinkMic(false);
    mgr()->SwitchLayout(i % 2 == 0);
  }
  // At least 30 relays guarantee the library threads overlapped the UI work before they are
  // stopped.
  ASSERT_TRUE(WaitFor([&] { return relayed.load() >= 30; }));
  stop = true;
  event.join();
  statistics.join();
  render.join();
  // Answers each of g0, g1 and g2 so no pending entry keeps a timeout running after the test.
  mgr()->onAnswered("ch", "call", "g0", 1);
  mgr()->onAnswered("ch", "call", "g1", 1);
  mgr()->onAnswered("ch", "call", "g2", 1);
  EXPECT_FALSE(engine->CallsOf("setVideoLayout").empty());
}

// Role 0 (the anchor) ends the call, switches the layout and closes the link window. Role 1 only
// closes the window and stays InCall. Neither sends anything to the engine, and both clear the
// announced remote size.
TEST_F(LinkMicTest, StopRemoteViewEndsTheCallOnTheAnchorOnly) {
  struct Case {
    const char* name;
    int role;
    LinkMicStatus after;
    std::vector<std::string> windowOps;
  };
  const Case cases[] = {
      {"anchor", 0, LinkMicStatus::Ended, {"SwitchRemoteLayout", "CloseLinkliveWnd"}},
      {"guest", 1, LinkMicStatus::InCall, {"CloseLinkliveWnd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main.Clear();
    controller()->setRoleType(c.role);
    mgr()->SetLinkMicStatus(LinkMicStatus::InCall);
    mgr()->StopRemoteView();
    EXPECT_EQ(c.after, mgr()->GetLinkMicStatus());
    EXPECT_EQ(c.windowOps, main.Ops());
    EXPECT_FALSE(mgr()->RemoteSizeAnnounced());
    EXPECT_TRUE(engine->Calls().empty());
  }
}
