#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <obs/util/base.h>

#include "IPCClientManager.h"
#include "IpcNotifyMgr.h"
#include "log_capture.h"
#include "recording_receivers.h"
#include "support/test_loop.h"

using hostlink_test::Call;
using hostlink_test::RecordingConference;
using hostlink_test::RecordingLinkMic;
using hostlink_test::RecordingMainWindow;

namespace {

// Holds one dispatcher and the recording receivers. The link-mic and conference fakes are
// registered for the whole test, but the window is registered only when ShowWindow is called.
class DispatcherTest : public ::testing::Test {
 protected:
  // Log capture is installed and cleared first so CountLog checks see only this test's lines.
  // Conference commands start out claimed; LiveOnlyBuild turns that off.
  void SetUp() override {
    hostlink_test::InstallLogCapture();
    hostlink_test::ClearLog();
    window = std::make_unique<RecordingMainWindow>();
    SetHostLinkMic(&link_mic);
    SetHostConference(&conference);
    IpcNotifyMgr::SetConferenceCommandsClaimed(true);
  }
  // Unregisters every hook before the fixture's fakes are destroyed, since the hooks were given
  // pointers to these members. The claim flag is set back to true because it is class-level state
  // that outlives this fixture.
  void TearDown() override {
    SetHostLinkMainWindow(nullptr, nullptr);
    SetHostLinkMic(nullptr);
    SetHostConference(nullptr);
    IpcNotifyMgr::SetConferenceCommandsClaimed(true);
  }
  // Registers the same fake in both main-window slots. Until this runs, the window object exists
  // but the dispatcher does not see it.
  void ShowWindow() { SetHostLinkMainWindow(window.get(), window.get()); }
  bool Handle(int cmd, const std::string& payload) { return mgr.HandleNotifyCmds(cmd, payload); }

  IpcNotifyMgr mgr;
  // Held by unique_ptr so a test can destroy the window while it is still registered, which the
  // absent-window cases need.
  std::unique_ptr<RecordingMainWindow> window;
  RecordingLinkMic link_mic;
  RecordingConference conference;
};

}  // namespace

// Probes the edges just outside the claimed ranges 0-19 and 100-106 (20, 99, 107), other nearby
// numbers, -1, and the most negative int, which comes from 0x80000000. Each must return false and
// reach no receiver.
TEST_F(DispatcherTest, UnassignedNumbersAreNotClaimed) {
  ShowWindow();
  for (int cmd : {20, 99, 107, 499, 500, 813, -1, static_cast<int>(0x80000000u)})
    EXPECT_FALSE(Handle(cmd, "{}")) << cmd;
  EXPECT_TRUE(window->calls.empty());
  EXPECT_TRUE(conference.calls.empty());
}

// Each plain notification forwards to exactly one main-window method with the payload unchanged,
// except 6 and 7, which pass no argument. Commands 11, 14 and 16-19 have their own tests.
TEST_F(DispatcherTest, MainWindowNotificationsPassThePayloadOn) {
  ShowWindow();
  struct Case {
    int cmd;
    Call call;
  };
  const std::string p = R"({"any":"thing"})";
  const std::vector<Case> cases = {
      {0, {"InitLiveMetaInfo", {p}}},     {1, {"SetLiveCreateSuccess", {p}}},
      {2, {"SetLiveCreateFailed", {p}}},  {3, {"SetLiveRecoveryInfo", {p}}},
      {4, {"SetLiveStopSuccess", {p}}},   {5, {"SetLiveStopFailed", {p}}},
      {6, {"SetBringToTop", {}}},         {7, {"SetBringToTopExceptShareScreen", {}}},
      {8, {"SetGotNewConvMsg", {p}}},     {9, {"SetLikesCount", {p}}},
      {10, {"SetViewsCount", {p}}},       {12, {"SetLinkLivePush", {p}}},
      {13, {"SetReqLinkMic", {p}}},       {15, {"InitLinkMicInfo", {p}}},
  };
  // Clearing before each case lets the size check prove that one command produced exactly one
  // call.
  for (const auto& c : cases) {
    window->calls.clear();
    EXPECT_TRUE(Handle(c.cmd, p)) << c.cmd;
    ASSERT_EQ(window->calls.size(), 1u) << c.cmd;
    EXPECT_EQ(window->calls[0], c.call) << c.cmd;
  }
}

// With no window registered, every window-bound number is still claimed, so no other handler gets
// it, and nothing leaks to the link-mic fake. Commands 14 and 16 are left out because they reach
// the link-mic receiver even without a window, as ParsedNotifications shows.
TEST_F(DispatcherTest, WithoutMainWindowNotificationsAreClaimedAndDropped) {
  for (int cmd : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 17, 18, 19})
    EXPECT_TRUE(Handle(cmd, R"({"scene":"kick","answer":1,"count":2})")) << cmd;
  EXPECT_TRUE(window->calls.empty());
  EXPECT_TRUE(link_mic.calls.empty());
}

// Destroying the window is enough to unregister it: the hook then reads null, and a notification
// is still claimed.
TEST_F(DispatcherTest, MainWindowDestroyedCountsAsAbsent) {
  ShowWindow();
  window.reset();
  EXPECT_TRUE(Handle(1, "{}"));
  EXPECT_EQ(HostLinkMainWindow(), nullptr);
}

// Payloads that are parsed as JSON. A field of the wrong type, or a malformed payload, reads as an
// empty string or a default value, and the call still happens. For 16, only an integer answer of 1
// passes through as Answer 1; the string "1", true, 2, 7 and an empty payload all become Answer 2.
// The window's SetLinkMicInfo runs only when a window is shown.
TEST_F(DispatcherTest, ParsedNotifications) {
  struct Case {
    int cmd;
    const char* payload;
    bool with_window;
    std::vector<Call> window_calls;
    std::vector<Call> link_mic_calls;
  };
  // More defaults from the table. For 17, a numeric code becomes an empty string. For 18, answers
  // of -1, 1 and 3 read as true, while 0 or a missing answer reads as false; a non-string cid
  // becomes "", and a cids value that is not an array gives no cid arguments. For 19, a quoted
  // count reads as 0.
  const std::vector<Case> cases = {
      {14, R"({"uid":"u","avatar_url":"a","nick":"n"})", false, {}, {{"StartCall", {"u", "a", "n"}}}},
      {14, "not json", true, {}, {{"StartCall", {"", "", ""}}}},
      {14, R"(["u"])", true, {}, {{"StartCall", {"", "", ""}}}},
      {14, R"({"uid":5,"nick":"n"})", true, {}, {{"StartCall", {"", "", "n"}}}},
      {16, R"({"answer":1,"cid":"x","liveUuid":"y","liveTitle":"z"})", true,
       {{"SetLinkMicInfo", {"x", "y", "z"}}}, {{"Answer", {"1"}}}},
      {16, R"({"answer":1,"cid":"x","liveUuid":"y","liveTitle":"z"})", false, {}, {{"Answer", {"1"}}}},
      {16, R"({"answer":"1"})", true, {{"SetLinkMicInfo", {"", "", ""}}}, {{"Answer", {"2"}}}},
      {16, R"({"answer":true})", true, {{"SetLinkMicInfo", {"", "", ""}}}, {{"Answer", {"2"}}}},
      {16, R"({"answer":2})", true, {{"SetLinkMicInfo", {"", "", ""}}}, {{"Answer", {"2"}}}},
      {16, R"({"answer":7})", false, {}, {{"Answer", {"2"}}}},
      {16, "", false, {}, {{"Answer", {"2"}}}},
      {17, R"({"code":"5","scene":"joinChannel","errMsg":"x"})", true,
       {{"HandleLinkMicError", {"joinChannel", "5", "x"}}}, {}},
      {17, R"({"code":5,"scene":"joinChannel","errMsg":"x"})", true,
       {{"HandleLinkMicError", {"joinChannel", "", "x"}}}, {}},
      {17, R"({"scene":"kick"})", true, {{"HandleLinkMicError", {"kick", "", ""}}}, {}},
      {18, R"({"answer":3,"cids":["a","b"]})", true, {{"HandleStartAndShareNtf", {"true", "a", "b"}}}, {}},
      {18, R"({"cids":[1,"b"]})", true, {{"HandleStartAndShareNtf", {"false", "", "b"}}}, {}},
      {18, R"({"answer":-1,"cids":[]})", true, {{"HandleStartAndShareNtf", {"true"}}}, {}},
      {18, R"({"answer":0,"cids":["a"]})", true, {{"HandleStartAndShareNtf", {"false", "a"}}}, {}},
      {18, R"({"answer":1,"cids":"a"})", true, {{"HandleStartAndShareNtf", {"true"}}}, {}},
      {18, "{broken", true, {{"HandleStartAndShareNtf", {"false"}}}, {}},
      {19, R"({"count":12})", true, {{"HandleShareLiveCountChange", {"12"}}}, {}},
      {19, R"({"count":"12"})", true, {{"HandleShareLiveCountChange", {"0"}}}, {}},
  };
  // Window registration is set per case, so the cases without a window also prove that the
  // link-mic call does not depend on one.
  for (const auto& c : cases) {
    window->calls.clear();
    link_mic.calls.clear();
    if (c.with_window)
      ShowWindow();
    else
      SetHostLinkMainWindow(nullptr, nullptr);
    EXPECT_TRUE(Handle(c.cmd, c.payload)) << c.cmd << " " << c.payload;
    EXPECT_EQ(window->calls, c.window_calls) << c.cmd << " " << c.payload;
    EXPECT_EQ(link_mic.calls, c.link_mic_calls) << c.cmd << " " << c.payload;
  }
}

// Commands 100-106 map in order onto the conference receiver, and 106 carries no argument. The
// main window is shown but receives nothing.
TEST_F(DispatcherTest, ConferenceCommandsReachTheConferenceOnly) {
  ShowWindow();
  for (int cmd = 100; cmd <= 106; ++cmd)
    EXPECT_TRUE(Handle(cmd, "p")) << cmd;
  const std::vector<Call> expected = {
      {"OnIpcConfJoin", {"p"}},      {"OnIpcConfMemberChanged", {"p"}}, {"OnIpcConfUserProfileChanged", {"p"}},
      {"OnIpcMemberCommand", {"p"}}, {"OnIpcStartPublish", {"p"}},      {"OnIpcConfTerminate", {"p"}},
      {"OnIpcAddMemberFinish", {}},
  };
  EXPECT_EQ(conference.calls, expected);
  EXPECT_TRUE(window->calls.empty());
}

// With the claim flag off, 100-106 are returned unclaimed and not delivered, while the
// notification range keeps working.
TEST_F(DispatcherTest, LiveOnlyBuildHandlesZeroToNineteenOnly) {
  IpcNotifyMgr::SetConferenceCommandsClaimed(false);
  ShowWindow();
  for (int cmd = 100; cmd <= 106; ++cmd)
    EXPECT_FALSE(Handle(cmd, "p")) << cmd;
  EXPECT_TRUE(conference.calls.empty());
  EXPECT_TRUE(Handle(19, R"({"count":1})"));
}

// Command 11 ignores its payload. It logs a warning at once and posts ForceExitProcess to the UI
// thread, so nothing is recorded until the loop runs.
TEST_F(DispatcherTest, ExitByHostActsOnlyIfTheWindowStillExists) {
  ShowWindow();
  EXPECT_TRUE(Handle(11, "ignored"));
  EXPECT_EQ(hostlink_test::CountLog("OnExitByHost", LOG_WARNING), 1);
  EXPECT_TRUE(window->calls.empty()) << "the exit runs later, in its own UI task";
  // Gives the posted task up to two seconds of event-loop time.
  pellum::test::RunLoopUntil([&] { return !window->calls.empty(); }, std::chrono::seconds(2));
  ASSERT_EQ(window->calls.size(), 1u);
  EXPECT_EQ(window->calls[0].op, "ForceExitProcess");
  EXPECT_TRUE(window->calls[0].on_main_thread);

  // The second round destroys the window before the posted task runs, so the task finds no window
  // and records nothing. The warning count still reaches 2 because the log line is written at
  // dispatch time.
  window->calls.clear();
  EXPECT_TRUE(Handle(11, ""));
  window.reset();  // closed before the posted task runs
  pellum::test::RunLoopFor(std::chrono::milliseconds(50));
  EXPECT_EQ(hostlink_test::CountLog("OnExitByHost", LOG_WARNING), 2);
}

// ReqQMUpload is called from another thread. The record is posted to the UI thread and delivered
// only if the window still exists when the task runs.
TEST_F(DispatcherTest, QMUploadHandsOverOnTheUiThreadOnlyWhileTheWindowExists) {
  ShowWindow();
  NtfQMUploadReq req;
  req.page = "DoriRuredo";
  req.monitorPoint = "m";
  req.arg = "{}";
  // The call returns on the library thread before delivery, so the window is still empty right
  // after join.
  std::thread library_thread([&] { mgr.ReqQMUpload(req); });
  library_thread.join();
  EXPECT_TRUE(window->calls.empty());
  pellum::test::RunLoopUntil([&] { return !window->calls.empty(); }, std::chrono::seconds(2));
  ASSERT_EQ(window->calls.size(), 1u);
  EXPECT_EQ(window->calls[0], (Call{"ReqQMUpload", {"DoriRuredo", "m", "{}"}}));
  EXPECT_TRUE(window->calls[0].on_main_thread);

  // This upload is posted while the window exists, but the window is destroyed before the loop
  // runs the task, so the record is dropped.
  std::thread late([&] { mgr.ReqQMUpload(req); });
  late.join();
  window.reset();
  pellum::test::RunLoopFor(std::chrono::milliseconds(50));  // no crash, record dropped
}
