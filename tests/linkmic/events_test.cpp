// The engine's events as the controller reacts to them, for the anchor and
// for the guest: each fired by the recording engine on a thread named as the
// library's ("event", "statistics"), against the recording main window and
// the fake host.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <obs.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "UiTask.h"
#include "base/json_reader.h"
#include "base/values.h"
#include "hostlink/log_capture.h"
#include "linkmic_fixture.h"

namespace linkmic_test {
namespace {
using pellum::test::FakeHostFrame;
using namespace std::chrono_literals;

using Strings = std::vector<std::string>;
using Event = std::function<void(kivo::KivoEngineDelegate&)>;

// The usage events "linkmic_connect" received so far: "result=<bool> retcode=<n>".
std::vector<std::string> ConnectResults() {
  // Collects every "linkmic_connect" report sent as command 510 so far. Each 510 payload is a JSON
  // object whose "reqs" list holds one entry per report, and any frame or entry that does not have
  // that shape is skipped without a line.
  std::vector<std::string> out;
  for (const auto& f : HostFramesNow()) {
    if (f.command != 510) continue;
    auto root = base::JSONReader::Read(f.payload);
    const base::DictionaryValue* dict = nullptr;
    const base::ListValue* reqs = nullptr;
    if (!root || !root->GetAsDictionary(&dict) || !dict->GetList("reqs", &reqs)) continue;
    for (size_t i = 0; i < reqs->GetSize(); i++) {
      const base::DictionaryValue* req = nullptr;
      if (!reqs->GetDictionary(i, &req)) continue;
      std::string point, arg;
      req->GetString("monitorPoint", &point);
      req->GetString("arg", &arg);
      if (point != "linkmic_connect") continue;
      // The "arg" field is itself JSON carried inside a string, so it is parsed a second time.
      auto parsed = base::JSONReader::Read(arg);
      const base::DictionaryValue* args = nullptr;
      // If "retcode" is missing or "arg" does not parse, the line keeps -100 and false. For
      // example, an arg of "not json" yields "result=false retcode=-100".
      int code = -100;
      bool result = false;
      if (parsed && parsed->GetAsDictionary(&args)) {
        args->GetInteger("retcode", &code);
        // "result" is accepted either as a boolean or as an integer, so {"result":1,"retcode":0}
        // and {"result":true,"retcode":0} both give "result=true retcode=0".
        if (!args->GetBoolean("result", &result)) {
          int asInt = 0;
          if (args->GetInteger("result", &asInt)) result = asInt != 0;
        }
      }
      // Lines are added in the order of the frames and of their entries, so the newest report is
      // the vector's last element.
      out.push_back(std::string("result=") + (result ? "true" : "false") + " retcode=" + std::to_string(code));
    }
  }
  return out;
}

// Keeps the frames with the given command in their arrival order. The frames are moved out of the
// range that HostFramesNow returned, so that range is not read again afterwards.
std::vector<FakeHostFrame> FramesOf(int command) {
  std::vector<FakeHostFrame> out;
  for (auto& f : HostFramesNow())
    if (f.command == command) out.push_back(std::move(f));
  return out;
}

// Adds, on top of the LinkMicTest fixture, helpers that log on in a role, fire events on named
// threads and wait on the recorded main-window calls.
class LinkMicEventsTest : public LinkMicTest {
 protected:
  // Logged on in a role; the records start empty.
  void LogonAs(int role) {
    // The role is set before logon. The assertion then requires logon to have registered a
    // delegate with the recording engine, because every later Fire goes through that delegate.
    controller()->setRoleType(role);
    controller()->logon();
    ASSERT_NE(nullptr, engine->Delegate());
    // The records are cleared after logon so that the engine calls, window calls, host frames and
    // log lines made by logon itself never show up in a test's expectations.
    engine->Clear();
    main.Clear();
    HostFramesNow();
    Host().ClearFrames();
    hostlink_test::ClearLog();
  }
  // Several tests read the controller's state or the engine's calls right after Fire, with no
  // wait. Those checks rely on the handler having run on the named thread before Fire returns.
  void Fire(const std::string& thread, const Event& event) { ASSERT_TRUE(engine->Fire(thread, event)); }
  // Everything posted to the UI loop before now has run.
  void Drain() {
    bool ran = false;
    // The flag is captured by reference, and the wait must finish before this function returns, so
    // the task never writes to a dead variable unless WaitFor gives up.
    hostlink::PostUiTask([&ran] { ran = true; });
    ASSERT_TRUE(WaitFor([&ran] { return ran; }));
  }
  bool WaitForOp(const std::string& op) {
    // True once the recording main window has at least one call of op. This does not wait for any
    // calls posted after it.
    return WaitFor([&] { return !main.CallsOf(op).empty(); });
  }
  // Every recorded call of the main window ran on the UI thread.
  void ExpectAllOnUiThread() {
    for (const auto& call : main.Calls()) EXPECT_TRUE(call.onUiThread) << call.op;
  }
  int LogCount(const std::string& text, int level) { return hostlink_test::CountLog(text, level); }
};

// ---- Channel creation and join ---------------------------------------------------------

TEST_F(LinkMicEventsTest, ACreatedChannelIsJoinedInsideCreateOnTheUiThread) {
  // Both roles go through the same path. A channel is created with the bizId and joined whatever
  // the role.
  for (int role : {0, 1}) {
    SCOPED_TRACE(role);
    LogonAs(role);
    engine->SetChannelIdToCreate("ch-" + std::to_string(role));
    controller()->setBizId("1234");
    controller()->startLive();
    // Exactly two engine calls are expected. The join uses the id that createChannel produced,
    // runs on the "ui" thread, and that id is stored as the controller's channel id.
    const auto calls = engine->Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("createChannel", calls[0].op);
    EXPECT_EQ(Strings{"1234"}, calls[0].args);
    EXPECT_EQ("joinChannel", calls[1].op);
    EXPECT_EQ(Strings{"ch-" + std::to_string(role)}, calls[1].args);
    EXPECT_EQ("ui", calls[1].thread);
    EXPECT_EQ("ch-" + std::to_string(role), controller()->channelId());
  }
}

TEST_F(LinkMicEventsTest, JoinedInvokesLinkMicStartAndReportsTheAnchorsConnection) {
  struct Case {
    int role;
    std::vector<std::string> usage;
  };
  // Only the anchor (role 0) reports a successful connection. The guest (role 1) must report
  // nothing.
  for (const Case& c : {Case{0, {"result=true retcode=0"}}, Case{1, {}}}) {
    SCOPED_TRACE(c.role);
    LogonAs(c.role);
    Fire("event", [](kivo::KivoEngineDelegate& d) { d.onJoinChannelSuccess("ch", 12); });
    ASSERT_TRUE(WaitForOp("LinkMicStart"));
    EXPECT_EQ(Strings{"LinkMicStart"}, main.Ops());
    ExpectAllOnUiThread();
    if (!c.usage.empty()) ASSERT_TRUE(WaitFor([] { return !ConnectResults().empty(); }));
    // An error event of the anchor follows as a marker: all of this event's usage has arrived before it.
    controller()->setRoleType(0);
    Fire("event", [](kivo::KivoEngineDelegate& d) { d.onError(99, 1, "marker"); });
    std::vector<std::string> usage;
    ASSERT_TRUE(WaitFor([&] {
      usage = ConnectResults();
      return !usage.empty() && usage.back() == "result=false retcode=100";
    }));
    // The marker's own line is dropped, so the comparison covers only what the join reported.
    usage.pop_back();
    EXPECT_EQ(c.usage, usage);
  }
}

TEST_F(LinkMicEventsTest, ErrorEventsReportTheAnchorsConnectionOnly) {
  // The guest's error comes first and the anchor's second. Exactly one report arrives, the
  // anchor's, and neither error makes any main-window call.
  LogonAs(1);
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onError(3, 7, "guest"); });
  LogonAs(0);
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onError(3, 7, "anchor"); });
  std::vector<std::string> usage;
  ASSERT_TRUE(WaitFor([&] {
    usage = ConnectResults();
    return !usage.empty();
  }));
  EXPECT_EQ(Strings{"result=false retcode=4"}, usage);
  Drain();
  EXPECT_TRUE(main.Calls().empty());
}

// ---- The call's end -------------------------------------------------------------------------

TEST_F(LinkMicEventsTest, TheGuestLeavingEndsTheAnchorsCall) {
  LogonAs(0);
  // The anchor must be in a call beforehand. Afterwards the status is Ended, and the notice, hover
  // update, layout switch and window close happen in that fixed order.
  mgr()->SetLinkMicStatus(LinkMicStatus::InCall);
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onUserLeftChannel("g1", 1, ""); });
  ASSERT_TRUE(WaitForOp("CloseLinkliveWnd"));
  EXPECT_EQ((Strings{"ShowFansEndCallNotify", "UpdateHoverMsgWndStatus", "SwitchRemoteLayout", "CloseLinkliveWnd"}),
            main.Ops());
  // The hover update is called with the arguments 5 and 0.
  EXPECT_EQ((Strings{"5", "0"}), main.CallsOf("UpdateHoverMsgWndStatus")[0].args);
  EXPECT_EQ(Strings{"false"}, main.CallsOf("SwitchRemoteLayout")[0].args);
  EXPECT_EQ(LinkMicStatus::Ended, mgr()->GetLinkMicStatus());
  ExpectAllOnUiThread();
  EXPECT_EQ(1, LogCount("User left channel id=g1", LOG_INFO));
}

TEST_F(LinkMicEventsTest, TheAnchorLeavingStopsTheGuest) {
  LogonAs(1);
  // On the guest, the other side leaving stops the link mic as a fan with false, followed by a
  // hover update.
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onUserLeftChannel("a1", 1, ""); });
  ASSERT_TRUE(WaitForOp("UpdateHoverMsgWndStatus"));
  EXPECT_EQ((Strings{"StopLinkMicAsFans", "UpdateHoverMsgWndStatus"}), main.Ops());
  EXPECT_EQ(Strings{"false"}, main.CallsOf("StopLinkMicAsFans")[0].args);
  ExpectAllOnUiThread();
}

TEST_F(LinkMicEventsTest, OnlyAConfirmedKickClosesTheRemoteView) {
  struct Case {
    int role;
    int code;
    bool closes;
  };
  // Error code 0 closes the remote view for either role. Error code 5 makes no window call at all,
  // but the kick is still logged with its code.
  for (const Case& c : {Case{0, 0, true}, Case{0, 5, false}, Case{1, 0, true}, Case{1, 5, false}}) {
    SCOPED_TRACE(std::to_string(c.role) + "/" + std::to_string(c.code));
    LogonAs(c.role);
    Fire("event", [&c](kivo::KivoEngineDelegate& d) { d.onKick("ch-k", "g1", c.code, "m", ""); });
    Drain();
    EXPECT_EQ(c.closes, !main.CallsOf("CloseLinkliveWnd").empty());
    if (!c.closes) EXPECT_TRUE(main.Calls().empty());
    EXPECT_EQ(1, LogCount("onKick channelId=ch-k,errCode=" + std::to_string(c.code), LOG_INFO));
  }
}

TEST_F(LinkMicEventsTest, KickedStopsTheLinkMic) {
  LogonAs(0);
  // A kicked anchor ends with status Ended.
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onKicked("ch-k", "a1", ""); });
  ASSERT_TRUE(WaitForOp("UpdateHoverMsgWndStatus"));
  EXPECT_EQ(LinkMicStatus::Ended, mgr()->GetLinkMicStatus());
  EXPECT_EQ(1, LogCount("onKick channelId=ch-k", LOG_WARNING));
  // The second logon clears the records, so the StopLinkMicAsFans check only sees what the guest
  // did.
  LogonAs(1);
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onKicked("ch-k", "a1", ""); });
  ASSERT_TRUE(WaitForOp("StopLinkMicAsFans"));
  EXPECT_EQ(Strings{"false"}, main.CallsOf("StopLinkMicAsFans")[0].args);
  ExpectAllOnUiThread();
}

TEST_F(LinkMicEventsTest, LeavingTheChannelInvokesLinkMicStopOnTheAnchor) {
  LogonAs(0);
  // On the anchor, leaving the channel makes no window call other than LinkMicStop.
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onLeaveChannel(""); });
  ASSERT_TRUE(WaitForOp("LinkMicStop"));
  EXPECT_EQ(Strings{"LinkMicStop"}, main.Ops());
  ExpectAllOnUiThread();
  EXPECT_EQ(1, LogCount("onLeaveChannel", LOG_WARNING));
}

TEST_F(LinkMicEventsTest, ALostConnectionEndsTheAnchorsCall) {
  LogonAs(0);
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onConnectionLost(); });
  ASSERT_TRUE(WaitForOp("LinkMicStop"));
  EXPECT_EQ((Strings{"SwitchRemoteLayout", "CloseLinkliveWnd", "LinkMicStop"}), main.Ops());
  // A lost connection leaves the channel exactly once, with an empty argument. The leave is issued
  // from the "ui" thread, not from the library's event thread.
  const auto leaves = engine->CallsOf("leaveChannel");
  ASSERT_EQ(1u, leaves.size());
  EXPECT_EQ(Strings{""}, leaves[0].args);
  EXPECT_EQ("ui", leaves[0].thread);
  ExpectAllOnUiThread();
  EXPECT_EQ(1, LogCount("onConnectionLost", LOG_INFO));
}

TEST_F(LinkMicEventsTest, AnInterruptionZeroesTheSendRate) {
  // Both roles zero the displayed send rate when the connection is interrupted.
  for (int role : {0, 1}) {
    LogonAs(role);
    Fire("event", [](kivo::KivoEngineDelegate& d) { d.onConnectionInterrupted(); });
    ASSERT_TRUE(WaitForOp("SetLinkmicKbps"));
    EXPECT_EQ(Strings{"0"}, main.CallsOf("SetLinkmicKbps")[0].args);
    ExpectAllOnUiThread();
  }
}

TEST_F(LinkMicEventsTest, StatisticsSetTheSendRateAndTheFirstReportTheFlag) {
  LogonAs(0);
  // These are the extremes of the uint16_t rate plus a typical value, and 0 is passed through as
  // it is. SetSendRateInited(true) follows only the first report and is never sent again.
  for (uint16_t kbps : {850, 0, 65535}) {
    Fire("statistics", [kbps](kivo::KivoEngineDelegate& d) {
      kivo::KIVOEngineKitStatsInfo stats;
      stats.txKBitRate = kbps;
      d.onKivoStats(stats);
    });
  }
  // The wait is for all three rate calls, because they are posted and may land after Fire returns.
  ASSERT_TRUE(WaitFor([&] { return main.CallsOf("SetLinkmicKbps").size() == 3; }));
  EXPECT_EQ((Strings{"SetLinkmicKbps", "SetSendRateInited", "SetLinkmicKbps", "SetLinkmicKbps"}), main.Ops());
  EXPECT_EQ(Strings{"850"}, main.CallsOf("SetLinkmicKbps")[0].args);
  EXPECT_EQ(Strings{"65535"}, main.CallsOf("SetLinkmicKbps")[2].args);
  EXPECT_EQ(Strings{"true"}, main.CallsOf("SetSendRateInited")[0].args);
  ExpectAllOnUiThread();
}

// ---- The guest's incoming call -------------------------------------------------------------

TEST_F(LinkMicEventsTest, AnIncomingCallOnTheAnchorOnlyLogs) {
  LogonAs(0);
  Fire("event", [](kivo::KivoEngineDelegate& d) {
    // On the anchor an incoming call is only logged: no channel or call id is stored, no window
    // call is made and no 506 frame is sent.
    d.onCalled("ch-x", "call-x", "u-x", true, 1, 1, R"({"cid":"c","liveUuid":"L"})");
  });
  Drain();
  EXPECT_TRUE(main.Calls().empty());
  EXPECT_EQ("", controller()->channelId());
  EXPECT_EQ("", controller()->callId());
  EXPECT_TRUE(FramesOf(506).empty());
  EXPECT_EQ(1, LogCount("anchor onCalled!", LOG_WARNING));
}

TEST_F(LinkMicEventsTest, TheGuestStoresTheCallAndAsksTheHost) {
  struct Case {
    const char* exten;
    const char* payload;
  };
  // The 506 payload takes anchor_id from the caller's user id. It copies "cid" and "liveUuid" only
  // when the extension is a JSON object holding them as strings. Non-object, unparsable, empty or
  // non-string input gives empty strings, and other keys such as isLandscape are dropped.
  const Case cases[] = {
      {R"({"isLandscape":true,"cid":"c-9","liveUuid":"L-1"})", R"({"anchor_id":"a1","cid":"c-9","liveUuid":"L-1"})"},
      {"{}", R"({"anchor_id":"a1","cid":"","liveUuid":""})"},
      {"not json", R"({"anchor_id":"a1","cid":"","liveUuid":""})"},
      {R"({"cid":7,"liveUuid":["L"]})", R"({"anchor_id":"a1","cid":"","liveUuid":""})"},
      {R"(["c-9","L-1"])", R"({"anchor_id":"a1","cid":"","liveUuid":""})"},
      {"", R"({"anchor_id":"a1","cid":"","liveUuid":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exten);
    LogonAs(1);
    Fire("event", [&c](kivo::KivoEngineDelegate& d) { d.onCalled("ch-g", "call-g", "a1", true, 0, 0, c.exten); });
    // The channel id, remote user id and call id are already stored when Fire returns. The window
    // call and the 506 frame are only waited for after that.
    EXPECT_EQ("ch-g", controller()->channelId());
    EXPECT_EQ("a1", controller()->remoteUserId());
    EXPECT_EQ("call-g", controller()->callId());
    ASSERT_TRUE(WaitForOp("SetFansCallInited"));
    ExpectAllOnUiThread();
    const auto frames = FramesOf(506);
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(c.payload, frames[0].payload);
    Host().ClearFrames();
  }
}

TEST_F(LinkMicEventsTest, TheGuestsAnswerJoinsOnTheEventThreadWhateverTheResult) {
  // Every result, including the unexpected 2 and -3, joins "ch-a" on the event thread and then
  // shows the link window.
  for (int result : {0, 1, 2, -3}) {
    SCOPED_TRACE(result);
    LogonAs(1);
    Fire("event", [result](kivo::KivoEngineDelegate& d) { d.onAnswer("ch-a", "call-a", result, "m", ""); });
    const auto joins = engine->CallsOf("joinChannel");
    ASSERT_EQ(1u, joins.size());
    EXPECT_EQ(Strings{"ch-a"}, joins[0].args);
    EXPECT_EQ("event", joins[0].thread);
    ASSERT_TRUE(WaitForOp("ShowLinkliveWnd"));
    ExpectAllOnUiThread();
    EXPECT_EQ(1, LogCount("sorvi: onAnswer channelId=ch-a, callId=call-a", LOG_INFO));
  }
}

// ---- The guest's answer on the anchor --------------------------------------------------

TEST_F(LinkMicEventsTest, TheAnswerSetsTheStateAndALayoutOnlyForASize) {
  struct Case {
    int result;
    const char* exten;
    LinkMicStatus status;
    int layouts;
    int fansWidth;
  };
  // A layout is set only when "width" and "height" are both positive integers. A missing width, a
  // width of 0, a string width or a fractional width each give none, and the stored fans size then
  // stays 0 by 0.
  const Case cases[] = {
      {1, R"({"isLandscape":true,"width":1024,"height":768})", LinkMicStatus::InCall, 1, 1024},
      {1, R"({"isLandscape":true,"height":768})", LinkMicStatus::InCall, 0, 0},
      {1, R"({"width":0,"height":768})", LinkMicStatus::InCall, 0, 0},
      {1, R"({"width":"1024","height":768})", LinkMicStatus::InCall, 0, 0},
      {1, R"({"width":1024.5,"height":768})", LinkMicStatus::InCall, 0, 0},
      {1, "not json", LinkMicStatus::InCall, 0, 0},
      // Refused: the extension is not read.
      {2, R"({"width":1024,"height":768})", LinkMicStatus::Rejected, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.result) + " " + c.exten);
    LogonAs(0);
    // The ids are set and the fans size is zeroed before each case, so any size the controller
    // ends up with comes only from this answer's extension.
    controller()->setUserId("own");
    controller()->setRemoteUserId("g1");
    controller()->setFansWidth(0);
    controller()->setFansHeight(0);
    // The anchor is put in the Calling state first. Result 1 moves it to InCall, and result 2
    // moves it to Rejected.
    mgr()->SetLinkMicStatus(LinkMicStatus::Calling);
    Fire("event", [&c](kivo::KivoEngineDelegate& d) { d.onAnswered("ch-b", "call-b", "g1", c.result, 1, c.exten); });
    // The layout is set on the event thread before the event returns.
    const auto layouts = engine->CallsOf("setVideoLayout");
    EXPECT_EQ(size_t(c.layouts), layouts.size());
    for (const auto& l : layouts) EXPECT_EQ("event", l.thread);
    EXPECT_EQ(c.fansWidth, controller()->fansWidth());
    // The height 768 is stored only in the case that also produced a layout. The other cases leave
    // it at 0.
    EXPECT_EQ(c.layouts ? 768 : 0, controller()->fansHeight());
    ASSERT_TRUE(WaitFor([&] { return mgr()->GetLinkMicStatus() == c.status; }));
    ASSERT_TRUE(WaitForOp("UpdateHoverMsgWndStatus"));
    ExpectAllOnUiThread();
    EXPECT_EQ(1, LogCount("sorvi: onAnswered channelId=ch-b, callId=call-b", LOG_INFO));
  }
}

// ---- Cancelled calls on the guest -----------------------------------------------------------

TEST_F(LinkMicEventsTest, ACancelledCallMakesTheGuestReportAndMarkItsLinkBroken) {
  // On the anchor both cancel variants are only logged. Neither one sends a 509 frame or takes the
  // channel-error path.
  LogonAs(0);
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onCanceledCall("ch", "a1", ""); });
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onCanceledCallEX("ch", "a1", ""); });
  EXPECT_TRUE(FramesOf(509).empty());
  EXPECT_EQ(0, LogCount("OnChannelError", LOG_WARNING));
  EXPECT_EQ(1, LogCount("onCanceledCall", LOG_WARNING));
  EXPECT_EQ(1, LogCount("onCanceledCallEX", LOG_WARNING));

  LogonAs(1);
  // On the guest, the plain cancel always reports. The counts are read with no wait, so the 509
  // frame and the channel-error log must both happen before Fire returns.
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onCanceledCall("ch", "a1", ""); });
  // 509 (empty), then the channel-error path, both on the event thread before it returns.
  EXPECT_EQ(1, LogCount("OnChannelError", LOG_WARNING));
  const auto frames = FramesOf(509);
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ("", frames[0].payload);
}

TEST_F(LinkMicEventsTest, TheCancelVariantIsIgnoredWhileTheGuestIsInACall) {
  struct Case {
    LinkMicStatus status;
    size_t reports;
  };
  // Only InCall suppresses the EX variant. Idle, Ended and Calling each produce one 509 frame and
  // one channel-error warning.
  for (const Case& c : {Case{LinkMicStatus::InCall, 0}, Case{LinkMicStatus::Idle, 1}, Case{LinkMicStatus::Ended, 1},
                        Case{LinkMicStatus::Calling, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.status));
    LogonAs(1);
    mgr()->SetLinkMicStatus(c.status);
    Fire("event", [](kivo::KivoEngineDelegate& d) { d.onCanceledCallEX("ch", "a1", ""); });
    EXPECT_EQ(c.reports, FramesOf(509).size());
    EXPECT_EQ(int(c.reports), LogCount("OnChannelError", LOG_WARNING));
  }
}

// ---- Lines, records and ids -----------------------------------------------------------------

TEST_F(LinkMicEventsTest, LibraryLinesAreWarningsAndChannelUpdatesAreStored) {
  LogonAs(0);
  // The library's log lines are accepted from any thread, here one that is neither "event" nor
  // "statistics". Each is written as a warning with the "[kivo log]: " prefix.
  Fire("worker-7", [](kivo::KivoEngineDelegate& d) { d.onKivoLog("engine says hi"); });
  EXPECT_EQ(1, LogCount("[kivo log]: engine says hi", LOG_WARNING));
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onChannelIdUpdated("ch-upd"); });
  EXPECT_EQ("ch-upd", controller()->channelId());
  EXPECT_EQ(1, LogCount("onChannelIdUpdated", LOG_WARNING));
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onUserJoinedChannel("g7"); });
  EXPECT_EQ(1, LogCount("User join channel id=g7", LOG_INFO));
  // Events the studio has no reaction to.
  Fire("event", [](kivo::KivoEngineDelegate& d) {
    d.onInitializeSuccess();
    d.onCall("ch", "c", "u", 0, "m", "{}");
    d.onFirstRemoteVideoFrame(1, 2, 3);
    d.onFirstLocalVideoFrame(1, 2, 3);
  });
  Drain();
  EXPECT_TRUE(main.Calls().empty());
  EXPECT_TRUE(engine->Calls().empty());
}

// ---- The UI thread busy ----------------------------------------------------------------

// The library holds its dispatch lock while it calls us: no event may wait
// for the UI thread. The UI thread is kept busy (it runs no loop) while a
// library thread fires every event; they all return while it is still busy.
TEST_F(LinkMicEventsTest, EventsReturnAtOnceWhileTheUiThreadIsBusy) {
  for (int role : {0, 1}) {
    SCOPED_TRACE(role);
    LogonAs(role);
    // The ids are set so that onAnswered with a 1024x768 extension reaches the layout path here as
    // well.
    controller()->setUserId("own");
    controller()->setRemoteUserId("g1");
    std::promise<void> done;
    auto returned = done.get_future();
    // The library thread fires all fifteen events in turn. Meanwhile the test thread blocks on the
    // future and runs no UI loop, so a handler that waited for the UI thread would hold the
    // sequence past the one-second limit.
    std::thread library([&] {
      const Event events[] = {
          [](kivo::KivoEngineDelegate& d) { d.onJoinChannelSuccess("ch", 1); },
          [](kivo::KivoEngineDelegate& d) { d.onUserJoinedChannel("g"); },
          [](kivo::KivoEngineDelegate& d) { d.onUserLeftChannel("g", 0, ""); },
          [](kivo::KivoEngineDelegate& d) { d.onKick("ch", "g", 0, "", ""); },
          [](kivo::KivoEngineDelegate& d) { d.onKicked("ch", "g", ""); },
          [](kivo::KivoEngineDelegate& d) { d.onError(3, 1, ""); },
          [](kivo::KivoEngineDelegate& d) { d.onCalled("ch", "c", "a", true, 0, 0, "{}"); },
          [](kivo::KivoEngineDelegate& d) { d.onAnswer("ch", "c", 1, "", ""); },
          [](kivo::KivoEngineDelegate& d) { d.onAnswered("ch", "c", "g1", 1, 1, R"({"width":1024,"height":768})"); },
          [](kivo::KivoEngineDelegate& d) { d.onConnectionInterrupted(); },
          [](kivo::KivoEngineDelegate& d) { d.onKivoStats(kivo::KIVOEngineKitStatsInfo()); },
          [](kivo::KivoEngineDelegate& d) { d.onCanceledCall("ch", "a", ""); },
          [](kivo::KivoEngineDelegate& d) { d.onCanceledCallEX("ch", "a", ""); },
          [](kivo::KivoEngineDelegate& d) { d.onChannelIdUpdated("ch2"); },
          [](kivo::KivoEngineDelegate& d) { d.onKivoLog("line"); },
      };
      for (const Event& e : events) engine->Fire("event", e);
      done.set_value();
    });
    // Busy: no loop runs here until the events have returned or a second has passed.
    const bool inTime = returned.wait_for(1s) == std::future_status::ready;
    library.join();
    EXPECT_TRUE(inTime);
    // What the events posted runs once the UI thread is free again.
    ASSERT_TRUE(WaitForOp("SetLinkmicKbps"));
    Drain();
    ExpectAllOnUiThread();
  }
}

}  // namespace
}  // namespace linkmic_test
