// The main window's link-mic control in the test's own process (the live
// window harness: the real main window under Xvfb, the fake host on an
// ephemeral port), with the recording engine behind the controller firing
// the library's events on threads named as the library's. One CTest test per
// switch set; within a suite the tests run in order on one window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <obs.h>
#include <util/base.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HoverMsgWidget.h"
#include "req-link-item-buddy.h"
#include "HoverRemoteWidget.h"
#include "HoverToastWidget.h"
#include "KivoController.h"
#include "KivoMgr.h"
#include "LiveWindowHarness.h"
#include "RecordingKivoEngine.h"
#include "UiTask.h"
#include "base/happens_before.h"
#include "base/time.h"
#include "hostlink/IpcRecords.h"
#include "live_window/live_road_helpers.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Event = std::function<void(kivo::KivoEngineDelegate&)>;

// The recording engine behind the controller for the whole process.
pellum::test::RecordingKivoEngine& Engine() {
  // Built once on first use through a function-local static and installed into the controller's
  // shared instance; every later call returns the same engine. Tests call Engine() before the host
  // sends anything, so the window's session is built on the recording engine.
  static std::shared_ptr<pellum::test::RecordingKivoEngine> engine = [] {
    auto e = std::make_shared<pellum::test::RecordingKivoEngine>();
    KivoController::sharedInstance()->setEngineForTesting(e);
    return e;
  }();
  return *engine;
}

// Both checks are ASSERTs inside a void helper, so a failure returns from Fire only and the
// calling test goes on. The engine must already hold a delegate, and Fire runs the event on a
// thread of the given name, such as "event" or "statistics".
void Fire(const std::string& thread, const Event& event) {
  ASSERT_NE(nullptr, Engine().Delegate());
  ASSERT_TRUE(Engine().Fire(thread, event));
}

// Everything posted to the UI loop before now has run.
void Drain() {
  // The UI loop runs posted tasks in order, so once this marker task has set `ran`, every task
  // posted before it has run too. WaitFor spins the loop until then.
  bool ran = false;
  hostlink::PostUiTask([&ran] { ran = true; });
  ASSERT_TRUE(WaitFor([&ran] { return ran; }));
}

// Declared ahead so Lines::Handle can store the filtered engine call count with each log line.
std::vector<pellum::test::EngineCall> EngineCalls();

// Log lines written from now on, with the engine's call count at each line.
class Lines {
 public:
  // The first call builds one Lines, which is never freed, and puts it in front of the current log
  // handler. Every call, first or later, clears the captured lines, so a test's lookups only see
  // lines logged after its own Start.
  static Lines& Start() {
    static Lines* lines = [] {
      auto* l = new Lines;
      // The previous handler and its parameter are saved before the swap, so Handle can pass every
      // line on to it.
      base_get_log_handler(&l->prev_, &l->prevParam_);
      // libobs's threads log too: they take the handler and its object from
      // libobs's globals, a hand-over TSan cannot see.
      base::HandOverPosted(l);
      base_set_log_handler(&Lines::Handle, l);
      return l;
    }();
    // Cleared under the mutex because log lines may arrive from other threads at the same moment.
    std::lock_guard<std::mutex> lock(lines->mutex_);
    lines->lines_.clear();
    return *lines;
  }
  // Index of the first line containing `text`, or -1.
  int Find(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines are kept in capture order, so comparing two Find results tells which text was logged
    // first. The -1 for an absent text makes EXPECT_LT(-1, x) a presence check.
    for (size_t i = 0; i < lines_.size(); i++)
      if (lines_[i].text.find(text) != std::string::npos) return int(i);
    return -1;
  }
  // Engine calls recorded when the first line containing `text` was written.
  int CallsAt(const std::string& text) {
    // For example, 7 means seven non-frame engine calls had been recorded when the first matching
    // line was written.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l.text.find(text) != std::string::npos) return int(l.calls);
    return -1;
  }

 private:
  struct Line {
    std::string text;
    size_t calls;
  };
  static void Handle(int level, const char* format, va_list args, void* param) {
    auto* self = static_cast<Lines*>(param);
    // Pairs with the HandOverPosted in Start, so the race checker sees the object published before
    // any logging thread uses it.
    base::HandOverReceived(self);
    // vsnprintf consumes the va_list it is given. The copy is used here so `args` is still
    // unconsumed when it is passed on to the previous handler.
    va_list copy;
    va_copy(copy, args);
    // vsnprintf cuts longer messages at 4095 characters and still ends them with a null, so
    // lookups only see the start of a very long line.
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // The count comes from EngineCalls, so it excludes the fake frame calls, just as the op
      // lists in the tests do.
      self->lines_.push_back(Line{buffer, EngineCalls().size()});
    }
    // Passed on with the original format and arguments, so the usual log output is kept.
    if (self->prev_) self->prev_(level, format, args, self->prevParam_);
  }
  std::mutex mutex_;
  std::vector<Line> lines_;
  log_handler_t prev_ = nullptr;
  void* prevParam_ = nullptr;
};

bool LinkMicOutputActive() {
  obs_output_t* output = obs_get_output_by_name("adv_kivo_output");
  // A missing output counts as inactive. The lookup's reference is released whether or not the
  // output is active.
  const bool active = output && obs_output_active(output);
  obs_output_release(output);
  return active;
}

// Yields null when there is no window, and RemoteValid is then false.
HoverRemoteWidget* Remote() { return Window() ? Window()->RemoteWindow() : nullptr; }
bool RemoteValid() { return Remote() && Remote()->IsVaild(); }
std::string Op(const pellum::test::EngineCall& c) { return c.op; }

// Runs the UI loop until the engine has seen `count` calls of `op`.
bool WaitForEngine(const std::string& op, size_t count = 1) {
  // Counts calls of `op` ever recorded since the last Clear, so tests that need fresh calls clear
  // the engine first.
  return WaitFor([&] { return Engine().CallsOf(op).size() >= count; });
}

// The engine's calls but the pictures and the sound.
std::vector<pellum::test::EngineCall> EngineCalls() {
  // The frame calls are dropped, so op lists and fixed indices such as calls[0] or calls[7]
  // describe only the control calls.
  std::vector<pellum::test::EngineCall> out;
  for (auto& c : Engine().Calls())
    if (c.op != "sendFakeVideoFrame" && c.op != "sendFakeAudioFrame") out.push_back(std::move(c));
  return out;
}

std::vector<std::string> EngineOps() {
  std::vector<std::string> ops;
  for (const auto& c : EngineCalls()) ops.push_back(c.op);
  return ops;
}

// ---- The anchor (--link-mic --channel=m --live-mode=0) -----------------------------

TEST(LinkMicWindowAnchor, StartHandsTheSessionOverThenStartsTheOutputThenTheChannel) {
  // First test of the suite. The exit observer and the engine go in before the host connects.
  // Frame 0 brings the meta info, and its uid is awaited before frame 1 starts the live. The
  // send-rate flag is set to true as a marker that the start must clear.
  SetForceExitObserverForTesting(&NoteExitRequest);
  Engine();
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_TRUE(Host().SendFrame(0, R"({"cid":"c1","title":"Mic","uid":"u1","liveType":0,"orgId":7})"));
  ASSERT_TRUE(WaitFor([] { return Window()->GetLiveMetaInfo().uid == "u1"; }));
  Window()->SetSendRateInited(true);
  Lines& lines = Lines::Start();
  // `before` and `after` bracket the business id. With before 1000 and after 1020, a biz of "1012"
  // passes, and "1021" or "10a2" fails.
  const int64_t before = base::Time::TickCount();
  ASSERT_TRUE(Host().SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":"rtmp://127.0.0.1:1/live/k","status":1})"));
  ASSERT_TRUE(WaitForEngine("joinChannel"));
  const int64_t after = base::Time::TickCount();
  EXPECT_FALSE(Window()->GetSendRateInited());
  EXPECT_EQ((Strings{"sharedEngineWithOption", "setOutputLogLevel", "setBroadcastRole", "setAVCaptureCallbackSwitch",
                     "setChannelProfile", "setBroadcastConfig", "setVideoProfile", "createChannel", "joinChannel"}),
            EngineOps());
  const auto calls = EngineCalls();
  // Every control call made during the start happens on the UI thread.
  for (const auto& c : calls) EXPECT_EQ("ui", c.thread) << c.op;
  // userId and deviceId as the window stored them; external sound for the anchor.
  EXPECT_EQ("u1", calls[0].args[2]);
  EXPECT_EQ(Window()->GetLiveMetaInfo().did, calls[0].args[3]);
  EXPECT_EQ("true", calls[0].args[4]);
  // Broadcast role "0" is the anchor's; the guest gets "1".
  EXPECT_EQ(Strings{"0"}, calls[2].args);
  EXPECT_EQ("rtmp://127.0.0.1:1/live/k", calls[5].args[0]);
  // The business id: the tick count in decimal.
  const std::string biz = calls[7].args[0];
  ASSERT_FALSE(biz.empty());
  EXPECT_TRUE(std::all_of(biz.begin(), biz.end(), [](char ch) { return std::isdigit(uint8_t(ch)) != 0; })) << biz;
  EXPECT_GE(std::stoll(biz), before);
  EXPECT_LE(std::stoll(biz), after);
  EXPECT_EQ("channel-1", KivoController::sharedInstance()->channelId());
  // The output started after the log-on and before the channel.
  EXPECT_EQ(7, lines.CallsAt("link-mic output started"));
  EXPECT_TRUE(LinkMicOutputActive());
}

TEST(LinkMicWindowAnchor, JoiningShowsTheLiveAndReportsTheConnection) {
  // Cleared so Payloads(510) only holds usage records sent after the join.
  Host().ClearFrames();
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onJoinChannelSuccess("channel-1", 30); });
  ASSERT_TRUE(WaitFor([] { return Window()->LinkMicActive(); }));
  EXPECT_EQ("-S-S", Buttons());
  ASSERT_TRUE(WaitFor([] {
    for (const auto& p : Payloads(510))
      if (p.find("linkmic_connect") != std::string::npos) return true;
    return false;
  }));
  // The last matching record is taken. The retcode is searched with escaped quotes because the
  // record travels as a JSON string inside the frame's JSON.
  std::string usage;
  for (const auto& p : Payloads(510))
    if (p.find("linkmic_connect") != std::string::npos) usage = p;
  EXPECT_NE(std::string::npos, usage.find(R"(\"retcode\":0)")) << usage;
}

TEST(LinkMicWindowAnchor, StatisticsAndInterruptionsSetTheStatusBarsRate) {
  // Fired on the statistics thread, so the rate reaches the window only through the UI loop. Stats
  // set the rate-inited flag, and an interruption zeroes the rate but leaves the flag set.
  Fire("statistics", [](kivo::KivoEngineDelegate& d) {
    kivo::KIVOEngineKitStatsInfo stats;
    stats.txKBitRate = 850;
    d.onKivoStats(stats);
  });
  ASSERT_TRUE(WaitFor([] { return Window()->GetLinkmicKbps() == 850; }));
  EXPECT_TRUE(Window()->GetSendRateInited());
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onConnectionInterrupted(); });
  ASSERT_TRUE(WaitFor([] { return Window()->GetLinkmicKbps() == 0; }));
  EXPECT_TRUE(Window()->GetSendRateInited());
}

TEST(LinkMicWindowAnchor, TheGuestLeavingEndsTheCallWithANotice) {
  Window()->ShowLinkliveWnd();
  ASSERT_TRUE(RemoteValid());
  // With the status set to InCall, the guest leaving counts as ending a call: the status turns
  // Ended and a toast is shown.
  KivoMgr::instance()->SetLinkMicStatus(LinkMicStatus::InCall);
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onUserLeftChannel("g1", 1, ""); });
  ASSERT_TRUE(WaitFor([] { return !RemoteValid(); }));
  EXPECT_FALSE(Remote()->isVisible());
  EXPECT_EQ(LinkMicStatus::Ended, KivoMgr::instance()->GetLinkMicStatus());
  ASSERT_NE(nullptr, Window()->Toast());
  EXPECT_EQ(Window()->GetString("Sorvi.ToastLinkMicCancelbyFans"), Window()->Toast()->ToastLabel()->text());
  // The toast must show the translated text, not the lookup key itself.
  EXPECT_NE(QString("Sorvi.ToastLinkMicCancelbyFans"), Window()->Toast()->ToastLabel()->text());
}

TEST(LinkMicWindowAnchor, OnlyAKickReportedWithoutErrorClosesTheRemoteView) {
  Window()->ShowLinkliveWnd();
  // A kick with a nonzero code (5) leaves the view open, checked after Drain so any posted
  // reaction has run. Only code 0 closes it.
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onKick("channel-1", "g1", 5, "busy", ""); });
  Drain();
  EXPECT_TRUE(RemoteValid());
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onKick("channel-1", "g1", 0, "", ""); });
  ASSERT_TRUE(WaitFor([] { return !RemoteValid(); }));
}

TEST(LinkMicWindowAnchor, Notification12HandsOnlyDecodedBytesToTheEngine) {
  // Cleared so only this test's signalling calls are counted. The six bad payloads are a missing
  // key, a number, an empty string, non-base64 text, non-JSON and a top-level array.
  Engine().Clear();
  for (const char* payload : {R"({"other":"AAFhYmM="})", R"({"base64Data":7})", R"({"base64Data":""})",
                              R"({"base64Data":"%%not base64%%"})", "not json", R"(["AAFhYmM="])"})
    ASSERT_TRUE(Host().SendFrame(12, payload));
  ASSERT_TRUE(Host().SendFrame(12, R"({"base64Data":"AAFhYmM="})"));
  ASSERT_TRUE(WaitForEngine("onRecvSignalingMessage"));
  Drain();
  const auto calls = Engine().CallsOf("onRecvSignalingMessage");
  // Exactly one call after the valid frame shows that none of the six bad frames produced a call.
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(std::string("\x00\x01" "abc", 5), calls[0].args[0]);
  // On the host link's signalling worker, not the UI loop, which may be
  // waiting in the engine for a leave reply that comes this way.
  EXPECT_EQ("lm_signal/1", calls[0].thread);
}

TEST(LinkMicWindowAnchor, Notification13ReachesThePanelOnlyForTheCurrentLive) {
  // The panel is created before any list arrives. The live id L1 comes from the start test.
  Window()->InitHoverMsgWnd();
  HoverMsgWidget* panel = Window()->HoverMessages();
  ASSERT_NE(nullptr, panel);
  ASSERT_EQ("L1", Window()->GetLiveMetaInfo().liveUuid);
  ASSERT_TRUE(Host().SendFrame(
      13, R"({"cid":"c1","uuid":"L1","users":[{"openid":"o1","avatar_url":"","nick":"A"},{"openid":"o2","nick":"B"}]})"));
  // The second user has no avatar_url and still gets a row.
  ASSERT_TRUE(WaitFor([panel] { return panel->ReqLinkRowCount() == 2; }));
  // Another live by one byte, or only by length: the panel is not touched.
  for (const char* payload : {R"({"uuid":"L2","users":[{"openid":"o3"}]})", R"({"uuid":"L1 ","users":[]})",
                              R"({"uuid":"L","users":[]})", "not json"})
    ASSERT_TRUE(Host().SendFrame(13, payload));
  // The element 5 is skipped. Two rows, o4 and o5, show that the list replaces the earlier rows
  // rather than adding to them.
  ASSERT_TRUE(Host().SendFrame(13, R"({"uuid":"L1","users":[{"openid":"o4"},5,{"openid":"o5"}]})"));
  ASSERT_TRUE(WaitFor([panel] {
    return panel->ReqLinkRowCount() == 2 && panel->ReqLinkRow(0) && panel->ReqLinkRow(0)->GetOpenId() == "o4";
  }));
  EXPECT_EQ("o5", panel->ReqLinkRow(1)->GetOpenId());
}

TEST(LinkMicWindowAnchor, TheRemoteLayoutInCameraModeOnlyStoresTheFlag) {
  // In camera mode, four toggles change only the stored flag and never the label's or the
  // preview's visibility.
  ASSERT_EQ(LIVE_MODE_CAMERA, Window()->GetCurLiveMode());
  const bool labelShown = Form()->screenLabel->isVisibleTo(Window());
  const bool previewShown = Form()->previewWidget->isVisibleTo(Window());
  for (bool on : {true, false, true, false}) {
    Window()->SwitchRemoteLayout(on);
    EXPECT_EQ(on, Window()->GetSwitchRemoteLayout());
    EXPECT_EQ(labelShown, Form()->screenLabel->isVisibleTo(Window()));
    EXPECT_EQ(previewShown, Form()->previewWidget->isVisibleTo(Window()));
  }
}

TEST(LinkMicWindowAnchor, TheFansCallFlagStaysFalseInTheAnchor) {
  // In the anchor, neither the UI-thread call nor the call from another thread sets the flag.
  // Drain lets any posted task run before the check.
  Window()->SetFansCallInited();
  OBSBasic* window = Window();
  std::thread other([window] { window->SetFansCallInited(); });
  other.join();
  Drain();
  EXPECT_FALSE(Window()->IsFansCallInited());
}

TEST(LinkMicWindowAnchor, TheAvatarCacheGivesCopies) {
  // The length is given explicitly so the embedded zero bytes stay in the string.
  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  Window()->SetAvatarUrlCache("http://127.0.0.1/a.png", png);
  std::string copy = Window()->GetAvatarUrlCache("http://127.0.0.1/a.png");
  EXPECT_EQ(png, copy);
  // Changing the returned string leaves the cached value alone. An unknown URL gives "", and a
  // second set overwrites the entry.
  copy[0] = 'X';
  EXPECT_EQ(png, Window()->GetAvatarUrlCache("http://127.0.0.1/a.png"));
  EXPECT_EQ("", Window()->GetAvatarUrlCache("http://127.0.0.1/b.png"));
  Window()->SetAvatarUrlCache("http://127.0.0.1/a.png", "new");
  EXPECT_EQ("new", Window()->GetAvatarUrlCache("http://127.0.0.1/a.png"));
}

TEST(LinkMicWindowAnchor, ThePreviewSourceIsTheDrawnSceneWithAReferenceOfItsOwn) {
  OBSSource preview = Window()->GetPreviewSource();
  OBSScene current = Window()->GetCurrentScene();
  ASSERT_NE(nullptr, current.Get());
  // The preview source must be the current scene's own source.
  EXPECT_EQ(obs_scene_get_source(current), preview.Get());
}

TEST(LinkMicWindowAnchor, ARemoteViewShownWhileTheWindowIsHiddenIsValidButNotShown) {
  // With the window hidden, the remote view is set up (IsVaild) but not shown. The window is shown
  // again at the end, and the test waits for it, so later tests find it visible.
  Window()->CloseLinkliveWnd();
  Window()->hide();
  Window()->ShowLinkliveWnd();
  ASSERT_NE(nullptr, Remote());
  EXPECT_TRUE(Remote()->IsVaild());
  EXPECT_FALSE(Remote()->isVisible());
  Window()->CloseLinkliveWnd();
  Window()->show();
  ASSERT_TRUE(WaitFor([] { return Window()->isVisible(); }));
}

TEST(LinkMicWindowAnchor, LeavingTheChannelStopsTheLinkMic) {
  ASSERT_TRUE(Window()->LinkMicActive());
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onLeaveChannel(""); });
  // Waits until both the output has stopped and the buttons are back.
  ASSERT_TRUE(WaitFor([] { return !LinkMicOutputActive() && Buttons() == "S---"; }));
}

// Last: the anchor's stop ends the studio.
TEST(LinkMicWindowAnchor, StopEndsTheChannelTheOutputTheEngineAndTheStudio) {
  // The link mic is restarted so the stop has an active output to end. The engine and log are
  // cleared after it is running.
  Window()->StartLinkMic();
  ASSERT_TRUE(WaitFor([] { return LinkMicOutputActive(); }));
  Engine().Clear();
  Lines& lines = Lines::Start();
  const int exits = g_exitRequests;
  Window()->StopLinkMic();
  // Checked without waiting: leaveChannel and destroy happen inside StopLinkMic itself.
  EXPECT_EQ((Strings{"leaveChannel", "destroy"}), EngineOps());
  EXPECT_EQ(Strings{""}, EngineCalls()[0].args);
  EXPECT_FALSE(Window()->LivePaused());
  const int stop = lines.Find("KivoMgr: stop live");
  const int output = lines.Find("link-mic output stopped");
  const int logout = lines.Find("KivoMgr: logout");
  const int notify = lines.Find("StopStreamingNotify");
  // The chain of LT checks gives the order stop live, output stopped, logout, notify, and the
  // first check requires the stop line to be present.
  EXPECT_LT(-1, stop);
  EXPECT_LT(stop, output);
  EXPECT_LT(output, logout);
  EXPECT_LT(logout, notify);
  // The stop asks for exactly one exit. The output may still be active at return, hence the final
  // wait.
  EXPECT_EQ(exits + 1, g_exitRequests);
  ASSERT_TRUE(WaitFor([] { return !LinkMicOutputActive(); }));
}

// ---- The anchor in screen mode (--link-mic --live-mode=1) ----------------------------

TEST(LinkMicWindowScreen, TheRemoteLayoutTogglesThePreviewAndThePicture) {
  // In screen mode the layout flag swaps which of the preview and the picture label is shown.
  ASSERT_EQ(LIVE_MODE_SCREEN, Window()->GetCurLiveMode());
  Window()->SwitchRemoteLayout(true);
  EXPECT_TRUE(Form()->previewWidget->isVisibleTo(Window()));
  EXPECT_FALSE(Form()->screenLabel->isVisibleTo(Window()));
  Window()->SwitchRemoteLayout(false);
  EXPECT_FALSE(Form()->previewWidget->isVisibleTo(Window()));
  EXPECT_TRUE(Form()->screenLabel->isVisibleTo(Window()));
}

// No live created here: an unparseable list (the empty record, whose live id
// equals the empty one) still reaches the panel, which then has no rows.
TEST(LinkMicWindowScreen, AnUnreadableListBeforeAnyLiveEmptiesThePanel) {
  // No live exists here, so the live id is empty and a list with no uuid matches it.
  ASSERT_EQ("", Window()->GetLiveMetaInfo().liveUuid);
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  Window()->InitHoverMsgWnd();
  HoverMsgWidget* panel = Window()->HoverMessages();
  ASSERT_NE(nullptr, panel);
  ASSERT_TRUE(Host().SendFrame(13, R"({"users":[{"openid":"o1","nick":"A"}]})"));
  ASSERT_TRUE(WaitFor([panel] { return panel->ReqLinkRowCount() == 1; }));
  ASSERT_TRUE(Host().SendFrame(13, "{not json"));
  ASSERT_TRUE(WaitFor([panel] { return panel->ReqLinkRowCount() == 0; }));
}

// ---- The guest (--as-fans --channel=f) ------------------------------------------------

void GuestStarted() {
  // Frame 15 brings the guest's device and user ids. The start stops at setVideoProfile, with no
  // channel, and then shows the remote view.
  SetForceExitObserverForTesting(&NoteExitRequest);
  Engine();
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  ASSERT_TRUE(Host().SendFrame(15, R"({"did":"d6","uid":"u6"})"));
  ASSERT_TRUE(WaitForEngine("setVideoProfile"));
  ASSERT_TRUE(WaitFor([] { return RemoteValid(); }));
}

TEST(LinkMicWindowGuest, StartSwitchesTheLayoutLogsOnAsGuestAndShowsTheRemoteView) {
  // The mode is read before the guest start, which may change what is shown.
  const bool screen = Window()->GetCurLiveMode() == LIVE_MODE_SCREEN;
  GuestStarted();
  EXPECT_TRUE(Window()->GetSwitchRemoteLayout());
  const auto calls = EngineCalls();
  ASSERT_EQ((Strings{"sharedEngineWithOption", "setOutputLogLevel", "setBroadcastRole", "setAVCaptureCallbackSwitch",
                     "setChannelProfile", "setBroadcastConfig", "setVideoProfile"}),
            EngineOps());
  EXPECT_EQ("u6", calls[0].args[2]);
  EXPECT_EQ("d6", calls[0].args[3]);
  // "false" for the guest, where the anchor passed "true".
  EXPECT_EQ("false", calls[0].args[4]);
  EXPECT_EQ(Strings{"1"}, calls[2].args);
  EXPECT_EQ("", calls[5].args[0]);  // no push address for the guest
  EXPECT_EQ((Strings{"11", "false", "1"}), calls[6].args);
  ASSERT_TRUE(WaitFor([] { return LinkMicOutputActive(); }));
  // The remote view is shown only while the window itself is visible.
  EXPECT_EQ(Window()->isVisible(), Remote()->isVisible());
  if (screen) {
    // In screen mode the preview is shown in place of the picture.
    EXPECT_TRUE(Form()->previewWidget->isVisibleTo(Window()));
    EXPECT_FALSE(Form()->screenLabel->isVisibleTo(Window()));
  }
}

TEST(LinkMicWindowGuest, TheAnchorsCallMarksTheProcessAndAsksTheHost) {
  Host().ClearFrames();
  // Reset so the wait below only passes on the flag set by this call.
  Window()->ResetFansCallInitedForTesting();
  Fire("event", [](kivo::KivoEngineDelegate& d) {
    d.onCalled("ch-g", "call-g", "a1", true, 0, 0, R"({"isLandscape":true,"cid":"c-9","liveUuid":"L-1"})");
  });
  ASSERT_TRUE(WaitFor([] { return Window()->IsFansCallInited(); }));
  ASSERT_TRUE(WaitFor([] { return Count(506) == 1; }));
  // The 506 payload carries the anchor id plus cid and liveUuid from the call's JSON; isLandscape
  // is not passed on.
  EXPECT_EQ(R"({"anchor_id":"a1","cid":"c-9","liveUuid":"L-1"})", Payloads(506)[0]);
}

TEST(LinkMicWindowGuest, TheFansCallFlagSetOnAnotherThreadIsPostedToTheUiLoop) {
  Window()->ResetFansCallInitedForTesting();
  OBSBasic* window = Window();
  std::thread other([window] { window->SetFansCallInited(); });
  other.join();
  // Read right after join: the flag set from another thread is not set yet, only once the UI loop
  // runs the posted task.
  EXPECT_FALSE(Window()->IsFansCallInited());
  ASSERT_TRUE(WaitFor([] { return Window()->IsFansCallInited(); }));
}

TEST(LinkMicWindowGuest, TheAnswerJoinsOnTheEventThreadAndShowsTheRemoteView) {
  Window()->CloseLinkliveWnd();
  Engine().Clear();
  // Checked without waiting, so joinChannel runs inside the event on the event thread itself, into
  // the channel named by the answer, even with code 2 and "refused".
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onAnswer("ch-g", "call-g", 2, "refused", ""); });
  const auto joins = Engine().CallsOf("joinChannel");
  ASSERT_EQ(1u, joins.size());
  EXPECT_EQ("event", joins[0].thread);
  EXPECT_EQ(Strings{"ch-g"}, joins[0].args);
  ASSERT_TRUE(WaitFor([] { return RemoteValid(); }));
}

TEST(LinkMicWindowGuest, ACancelledCallReportsAndMarksTheHostLinkBroken) {
  Host().ClearFrames();
  // The Ex variant leaves the host link unbroken, checked after Drain. The plain cancel marks it
  // broken and sends 509 with an empty payload.
  ASSERT_FALSE(Window()->IpcChannelBroken());
  KivoMgr::instance()->SetLinkMicStatus(LinkMicStatus::InCall);
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onCanceledCallEX("ch-g", "a1", ""); });
  Drain();
  EXPECT_FALSE(Window()->IpcChannelBroken());
  Fire("event", [](kivo::KivoEngineDelegate& d) { d.onCanceledCall("ch-g", "a1", ""); });
  ASSERT_TRUE(WaitFor([] { return Window()->IpcChannelBroken(); }));
  ASSERT_TRUE(WaitFor([] { return Count(509) == 1; }));
  EXPECT_EQ("", Payloads(509)[0]);
}

// Each of these ends the window (its own CTest test). Without close the stop
// comes the library's way (the anchor removed us: onKicked); with close it is
// called from the UI loop as the hover bar's button does, and a re-post of the
// fans-call flag is queued while the window closes: it finds no window.
void ExpectTheGuestsStop(bool byClose) {
  // The queued usage record must leave in a 510 batch ahead of 507. QPointer turns null when the
  // window is destroyed, which is what the wait for `!window` detects.
  GuestStarted();
  NtfQMUploadReq record;
  record.page = "p";
  record.monitorPoint = "guest_point";
  record.arg = "{}";
  Window()->QueueUsageEvent(record);
  Host().ClearFrames();
  Engine().Clear();
  Lines& lines = Lines::Start();
  QPointer<OBSBasic> window = Window();
  // Right after the stop: the window, the panel and the remote view are hidden.
  bool hiddenAfterStop = false;
  if (byClose) {
    window->ShowHoverMsgWnd();
    ASSERT_TRUE(WaitFor([] { return Window()->HoverMessages() && Window()->HoverMessages()->isVisible(); }));
    // The stop runs inside a UI task, as a button click would, and the visibility is checked right
    // after it within the same task. `hiddenAfterStop` is captured by reference and read only
    // after the window is gone.
    hostlink::PostUiTask([window, &hiddenAfterStop] {
      window->StopLinkMicAsFans(true);
      hiddenAfterStop = !window->isVisible() && !window->HoverMessages()->isVisible() &&
                        !window->RemoteWindow()->IsVaild() && !window->RemoteWindow()->isVisible();
      OBSBasic* raw = window.data();
      // Setting the flag from another thread posts a re-set, which runs after the window has
      // closed.
      std::thread other([raw] { raw->SetFansCallInited(); });
      other.join();
    });
  } else {
    Fire("event", [](kivo::KivoEngineDelegate& d) { d.onKicked("ch-g", "a1", ""); });
  }
  ASSERT_TRUE(WaitFor([&] { return !window; }));
  Drain();
  if (byClose) EXPECT_TRUE(hiddenAfterStop);
  // The guest only leaves the channel, with no destroy as in the anchor's stop.
  EXPECT_EQ(Strings{"leaveChannel"}, EngineOps());
  ASSERT_TRUE(WaitFor([] { return Count(507) == 1; }));
  EXPECT_EQ(byClose ? "close" : "", Payloads(507)[0]);
  // The batch went out before 507, with the record.
  bool batchFirst = false;
  // Frames are scanned in send order and the scan stops at 507, so only batches sent before it
  // count.
  for (const auto& frame : Host().Frames()) {
    if (frame.command == 507) break;
    if (frame.command == 510 && frame.payload.find("guest_point") != std::string::npos) batchFirst = true;
  }
  EXPECT_TRUE(batchFirst);
  // The guest stops the output before leaving and leaves before logging out. Neither path logs a
  // ConfirmExitLinkMic line.
  const int stopped = lines.Find("link-mic output stopped");
  const int leave = lines.Find("KivoMgr: leave channel");
  const int logout = lines.Find("KivoMgr: logout");
  EXPECT_LT(-1, stopped);
  EXPECT_LT(stopped, leave);
  EXPECT_LT(leave, logout);
  EXPECT_EQ(-1, lines.Find("ConfirmExitLinkMic"));
}

// Each stop ends the window, so each variant runs as its own CTest test.
TEST(LinkMicWindowGuestStop, WithoutCloseSends507Empty) { ExpectTheGuestsStop(false); }
TEST(LinkMicWindowGuestStop, ByCloseSends507Close) { ExpectTheGuestsStop(true); }

}  // namespace
