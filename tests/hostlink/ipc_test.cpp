/*
 * Exercises the IPC layer end to end. Each fixture test starts a FakeHost, points a
 * TCPClientManager at its port, installs that link as the transport of the IPCClientManager
 * singleton, and waits for the connected log line before it clears the captured log. Tests then
 * drive the singleton, its notify manager or its request manager. They check what the host
 * receives, what the log capture records, and which calls a RecordingMainWindow gets and on which
 * thread. Because the manager is process-wide, TearDown flushes it and detaches the window and
 * transport before it destroys the link, so no later test sees this one's objects.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <QObject>
#include <obs/util/base.h>

#include "FakeHost.h"
#include "base/base64.h"
#include "IPCClientManager.h"
#include "IpcNotifyMgr.h"
#include "IpcRecords.h"
#include "IpcRequestMgr.h"
#include "TCPClientManager.h"
#include "log_capture.h"
#include "recording_receivers.h"
#include "support/test_loop.h"

using hostlink_test::CountLog;
using hostlink_test::LogContains;
using hostlink_test::RecordingMainWindow;
using pellum::test::FakeHost;
using pellum::test::FakeHostReply;
using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;

namespace {

// Returns a port that a probe host bound and then released, so nothing listens on it once the
// probe stops.
uint16_t DeadPort() {
  FakeHost probe;
  EXPECT_TRUE(probe.Start(0));
  const uint16_t port = probe.port();
  probe.Stop();
  return port;
}

// Every test talks to its own fake host through the process-wide manager.
class IpcTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before any fixture builds a link.
  static void SetUpTestSuite() {
    // Nothing in this process may reach a real host on 1938/1939.
    TCPClientManager::SetDefaultPortsForTesting({DeadPort()});
  }
  // The singleton is both the link's receiver and the owner of its transport, so both are wired
  // before startServer. The wait covers both the host's accept and the OnChannelConnected log
  // line, and clearing the log afterwards makes every count in a test start at zero.
  void SetUp() override {
    hostlink_test::InstallLogCapture();
    ASSERT_TRUE(host.Start());
    TCPClientManager::Options options;
    options.ports = {host.port()};
    options.receiver = IPCClientManager::instance();
    link = std::make_unique<TCPClientManager>(options);
    ipc()->SetTransportForTesting(link.get());
    link->startServer();
    ASSERT_TRUE(host.WaitForClient());
    ASSERT_TRUE(RunLoopUntil([] { return CountLog("OnChannelConnected", LOG_INFO) > 0; }));
    hostlink_test::ClearLog();
  }
  // Flushing the worker and pumping the loop for 20 ms lets queued sends and posted callbacks run
  // while the link still exists. The window and the transport are then unset on the singleton
  // before the link is freed, so the singleton keeps no pointer into this fixture.
  void TearDown() override {
    ipc()->FlushWorkerForTesting();
    RunLoopFor(std::chrono::milliseconds(20));
    SetHostLinkMainWindow(nullptr, nullptr);
    ipc()->SetTransportForTesting(nullptr);
    link.reset();
  }
  static IPCClientManager* ipc() { return IPCClientManager::instance(); }
  std::shared_ptr<IpcNotifyMgr> notify() { return ipc()->GetNotifyMgr(); }

  FakeHost host;
  std::unique_ptr<TCPClientManager> link;
};

}  // namespace

// PostMsg hands the frame to the worker. The host sees the bytes, but the send result is logged
// only once the worker has run, so the log is checked after the flush; retCode 1 here marks a
// frame that was written.
TEST_F(IpcTest, PostPutsTheExactFrameOnTheWire) {
  ipc()->PostMsg(500, "ab");
  ASSERT_TRUE(host.WaitForFrames(1));
  // The frame is fourteen bytes: a 12-byte header followed by the two payload bytes. Inside the
  // header, the command 500 appears as 0x01F4 and the payload length as 2.
  const std::string expected("\x06\x86\x00\x00\x00\x00\x01\xF4\x00\x00\x00\x02"
                             "ab",
                             14);
  EXPECT_EQ(host.RawBytes(), expected);
  ipc()->FlushWorkerForTesting();
  EXPECT_EQ(CountLog("SendMsg: 500, ab, retCode:1", LOG_WARNING), 1);
}

// Calls every notify sender once, except ReqLiveLinkCmd and NtfLinkMicStop, which are called
// twice, and checks the command number and JSON body of each of the 18 frames.
TEST_F(IpcTest, SendersWriteTheirRecordsAndTransports) {
  auto n = notify();
  n->ReqCreateLive(2, "", 7, "", "", 1, 0, {});
  n->ReqLiveStartAndShare("c", "t", "u", 3);
  n->ReqStopLive(1, "", -5, "");
  n->ReqLiveShare(-10, 20);
  n->ReqLiveLinkCmd("cmd", "ch", "s1", "");
  n->ReqLiveLinkCmd("cmd", "ch", "s2", std::string("\x00\xff\x10", 3));
  n->ReqReceiveLinkMicCall("a", "c", "l");
  n->NtfLinkMicStop(false);
  n->NtfLinkMicStop(true);
  NtfBILogReq bi;
  bi.gm_key = "im_sorvi_stop_btn";
  n->ReqBILog(bi);
  NtfFrameDrop drop;
  drop.drop_frame = 3;
  n->NtfFrameDropInfo(drop);
  n->ReqConfirmStartAndShare();
  n->ReqCheckStartOrShare();
  n->NtfMainframeShow();
  NtfSendMessage msg;
  msg.message = "q\"";
  n->NtfSendMessageToGroup(msg);
  n->NtfStreamSuccess();
  n->ReqUploadQMs(NtfQMUploadCache{});
  n->ReqUploadQMsSync(NtfQMUploadCache{});
  ipc()->FlushWorkerForTesting();

  // A multimap compares command and body pairs without regard to arrival order. Worked values: the
  // bytes 00 FF 10 become base64 "AP8Q", NtfLinkMicStop(true) sends "close" and false sends an
  // empty body, the quote in q" is escaped, and an unset double is written as 0.0.
  const std::multimap<uint32_t, std::string> expected = {
      {500, R"({"cid":"","title":"","coverUrl":"","isLandscape":1,"recordSeenLevel":1,"orgId":7,"liveType":2,"startByPreview":0,"shareToCids":[]})"},
      {511, R"({"cid":"c","title":"t","coverUrl":"u","isLandscape":1,"recordSeenLevel":3,"orgId":0,"liveType":0,"startByPreview":0,"shareToCids":[]})"},
      {501, R"({"cid":"","liveUuid":"","liveType":1,"orgId":-5})"},
      {503, R"({"x":-10,"y":20})"},
      {504, R"({"command":"cmd","channelId":"ch","seqId":"s1","base64Data":""})"},
      {504, R"({"command":"cmd","channelId":"ch","seqId":"s2","base64Data":"AP8Q"})"},
      {506, R"({"anchor_id":"a","cid":"c","liveUuid":"l"})"},
      {507, ""},
      {507, "close"},
      {508, R"({"gm_key":"im_sorvi_stop_btn","go_key":""})"},
      {514, R"({"drop_frame":3,"percentage":0.0})"},
      {512, ""},
      {513, ""},
      {515, ""},
      {517, R"({"message":"q\""})"},
      {518, ""},
      {510, R"({"reqs":[]})"},
      {510, R"({"reqs":[]})"},
  };
  ASSERT_TRUE(host.WaitForFrames(expected.size()));
  std::multimap<uint32_t, std::string> got;
  for (const auto& f : host.Frames())
    got.emplace(f.command, f.payload);
  EXPECT_EQ(got, expected);
  // Posts leave in posting order; 501, 515 and one 510 are written on this
  // thread and may come anywhere.
  std::vector<uint32_t> posted;
  // Dropping the thread-written commands leaves the 14 worker-posted frames, and their order must
  // match the order of the calls above.
  for (const auto& f : host.Frames())
    if (f.command != 501 && f.command != 515 && f.command != 510)
      posted.push_back(f.command);
  EXPECT_EQ(posted, (std::vector<uint32_t>{500, 511, 503, 504, 504, 506, 507, 507, 508, 514, 512, 513, 517, 518}));
}

// NtfCancelCall both sends command 509 with an empty body and reports a channel error. The warning
// is already logged when the call returns, while the main window hears of it only later through
// the event loop, on the main thread.
TEST_F(IpcTest, CancelCallQueuesItsFrameBeforeTheChannelErrorPath) {
  RecordingMainWindow window;
  SetHostLinkMainWindow(&window, &window);
  notify()->NtfCancelCall();
  EXPECT_EQ(CountLog("OnChannelError", LOG_WARNING), 1);
  ASSERT_TRUE(host.WaitForFrames(1));
  EXPECT_EQ(host.Frames()[0].command, 509u);
  EXPECT_EQ(host.Frames()[0].payload, "");
  ASSERT_TRUE(RunLoopUntil([&] { return !window.calls.empty(); }));
  EXPECT_EQ(window.calls[0].op, "OnChannelError");
  EXPECT_TRUE(window.calls[0].on_main_thread);
}

// Eight threads each issue 500 messages through the same singleton and socket, using SendMsg for
// even i and PostMsg for odd i. The host must see 4000 well-formed frames, no stray bytes, and
// each (thread, index) pair exactly once.
TEST_F(IpcTest, ConcurrentPostsAndSendsArriveIntact) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Lengths vary so interleaved writes would break the framing.
        const std::string payload = std::to_string(t) + ":" + std::to_string(i) + ":" + std::string((i * 37) % 3000, 'a' + t);
        if (i % 2)
          ipc()->PostMsg(600 + t, payload);
        else
          ipc()->SendMsg(600 + t, payload);
      }
    });
  }
  for (auto& th : threads)
    th.join();
  ipc()->FlushWorkerForTesting();
  ASSERT_TRUE(host.WaitForFrames(kThreads * kPerThread, std::chrono::seconds(20)));
  EXPECT_EQ(host.BadBytes(), 0u);
  std::set<std::string> seen;
  // Each frame is parsed back. The command gives t, the text before the first colon must equal t,
  // the number between the colons gives i, and the tail must be the exact fill for that i. The
  // prefix up to the second colon goes into a set, so a lost or duplicated message shows in its
  // size.
  for (const auto& f : host.Frames()) {
    const int t = static_cast<int>(f.command) - 600;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    const size_t c1 = f.payload.find(':'), c2 = f.payload.find(':', c1 + 1);
    ASSERT_NE(c2, std::string::npos);
    EXPECT_EQ(f.payload.substr(0, c1), std::to_string(t));
    const int i = std::stoi(f.payload.substr(c1 + 1, c2 - c1 - 1));
    EXPECT_EQ(f.payload.substr(c2 + 1), std::string((i * 37) % 3000, 'a' + t));
    seen.insert(f.payload.substr(0, c2));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
}

// Five host frames arrive in one write. Four of them map to main-window calls, made in order on
// the main thread. Command 777 has no handler and is logged with its body as a warning. Commands 0
// and 15 log only their number, 9 also logs its body, and 8 is not logged at all.
TEST_F(IpcTest, IncomingMessagesAreLoggedAndDispatchedOnTheUiThread) {
  RecordingMainWindow window;
  SetHostLinkMainWindow(&window, &window);
  ASSERT_TRUE(host.SendRaw(FakeHost::EncodeFrame(0, "meta") + FakeHost::EncodeFrame(8, "comment") +
                           FakeHost::EncodeFrame(15, "linkmic") + FakeHost::EncodeFrame(9, "likes") +
                           FakeHost::EncodeFrame(777, "unclaimed")));
  ASSERT_TRUE(RunLoopUntil([&] { return window.calls.size() >= 4 && LogContains("dispatch msg not handle"); }));
  EXPECT_EQ(CountLog("OnChannelMsgFromServer: 0", LOG_INFO), 1);
  EXPECT_EQ(CountLog("OnChannelMsgFromServer: 15", LOG_INFO), 1);
  EXPECT_EQ(CountLog("OnChannelMsgFromServer: 9, likes", LOG_INFO), 1);
  EXPECT_FALSE(LogContains("OnChannelMsgFromServer: 8"));
  EXPECT_FALSE(LogContains("comment"));
  EXPECT_EQ(CountLog("dispatch msg not handle 777 ,unclaimed", LOG_WARNING), 1);
  const std::vector<std::string> ops = {"InitLiveMetaInfo", "SetGotNewConvMsg", "InitLinkMicInfo", "SetLikesCount"};
  ASSERT_EQ(window.calls.size(), ops.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(window.calls[i].op, ops[i]);
    EXPECT_TRUE(window.calls[i].on_main_thread);
  }
}

// Sends and receives text that holds tokens and push-URL keys, then scans every captured log line
// for each secret value. The URL is logged with its last path segment replaced by ***, while the
// frame on the wire still carries the real token.
TEST_F(IpcTest, SecretsNeverReachTheLogInTheClear) {
  ipc()->SendMsg(500, R"({"token":"tok-123","liveUrl":"rtmp://push.example/live/streamkey-456?auth=789"})");
  ASSERT_TRUE(host.SendFrame(0, R"({"liveUrl":"rtmp://push.example/live/in-key-1"})"));
  ASSERT_TRUE(host.SendFrame(100, R"({"conference_id":"c","token":"conf-token-2"})"));
  ASSERT_TRUE(host.SendFrame(777, R"({"server":"rtmp://a/b/plain-key-3"})"));
  // 777 is the last frame the host sends, and frames are delivered in order, so its warning means
  // the earlier incoming frames have already been logged.
  ASSERT_TRUE(RunLoopUntil([] { return LogContains("dispatch msg not handle 777"); }));
  for (const auto& line : hostlink_test::LogLines()) {
    for (const char* secret : {"tok-123", "streamkey-456", "789", "in-key-1", "conf-token-2", "plain-key-3"})
      EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  }
  EXPECT_TRUE(LogContains(R"("liveUrl":"rtmp://push.example/live/***")"));
  // The host still gets the real text.
  ASSERT_TRUE(host.WaitForFrames(1));
  EXPECT_NE(host.Frames()[0].payload.find("tok-123"), std::string::npos);
}

// Two ReqScreenSharing requests go out as command 819, with seq_id 0 and 1 wrapped around the
// data. The first 813 reply resolves seq 0 through ok with "true". Its duplicate finds no context,
// logs an error and then the unhandled-message warning. The 820 reply resolves seq 1 through err
// with code 3 and error "e", and its data is not passed on.
TEST_F(IpcTest, RequestsMatchRepliesBySeqId) {
  std::vector<std::string> answers;
  std::vector<ErrorResult> errors;
  std::vector<bool> on_main;
  auto ok = [&](const std::string& data) {
    answers.push_back(data);
    on_main.push_back(hostlink_test::IsMainThread());
  };
  auto err = [&](const ErrorResult& e) {
    errors.push_back(e);
    on_main.push_back(hostlink_test::IsMainThread());
  };
  IpcRequestMgr* requests = ipc()->GetRequestMgr();
  requests->SendRequest(ReqScreenSharing, "first", std::make_shared<IpcRequestContextImpl<std::string>>(ok, err));
  requests->SendRequest(ReqScreenSharing, "second", std::make_shared<IpcRequestContextImpl<std::string>>(ok, err));
  ASSERT_TRUE(host.WaitForFrames(2));
  const auto frames = host.Frames();
  EXPECT_EQ(frames[0].command, 819u);
  EXPECT_EQ(frames[0].payload, R"({"data":"first","seq_id":0})");
  EXPECT_EQ(frames[1].payload, R"({"data":"second","seq_id":1})");

  const std::string reply0 = R"({"seq_id":0,"data":"true","code":0,"error":""})";
  ASSERT_TRUE(host.SendFrame(813, reply0));
  ASSERT_TRUE(host.SendFrame(813, reply0));  // duplicate
  ASSERT_TRUE(host.SendFrame(820, R"({"seq_id":1,"data":"ignored","code":3,"error":"e"})"));
  // The duplicate changes no callback vector, so it is detected by its log line. The extra 100 ms
  // gives any wrong third callback time to show up before the checks.
  ASSERT_TRUE(RunLoopUntil([&] { return answers.size() + errors.size() >= 2 && CountLog("can not find context! cmd:813") > 0; }));
  RunLoopFor(std::chrono::milliseconds(100));
  EXPECT_EQ(answers, std::vector<std::string>{"true"});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 3);
  EXPECT_EQ(errors[0].error, "e");
  EXPECT_EQ(on_main, (std::vector<bool>{true, true}));
  EXPECT_EQ(CountLog("can not find context! cmd:813", LOG_ERROR), 1);
  EXPECT_EQ(CountLog("dispatch msg not handle 813 ," + reply0, LOG_WARNING), 1);
  EXPECT_EQ(requests->PendingCount(), 0u);

  // A reply under a notification number never reaches the request manager.
  requests->SendRequest(ReqScreenSharing, "third", std::make_shared<IpcRequestContextImpl<std::string>>(ok, err));
  // The third request gets seq_id 2. A reply sent as command 19 that carries that seq_id is not
  // matched, so after 700 ms no answer has been added and the request is still pending.
  ASSERT_TRUE(host.WaitForFrames(3));
  ASSERT_TRUE(host.SendFrame(19, R"({"seq_id":2,"data":"x"})"));
  RunLoopFor(std::chrono::milliseconds(700));
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(requests->PendingCount(), 1u);
}

// SetRequestHandler makes the host answer each ReqScreenSharing frame with command 813, carrying
// the code, data and error from the handler's FakeHostReply. With a guarded context, the request
// still goes out, but once the QObject is destroyed the reply never reaches the callback.
TEST_F(IpcTest, FakeHostAnswersRequestsAndGuardedContextsIgnoreLateReplies) {
  host.SetRequestHandler(ReqScreenSharing, 813, [](const std::string& data) {
    return FakeHostReply{0, data == "may I" ? "true" : "false", ""};
  });
  std::string answer;
  ipc()->GetRequestMgr()->SendRequest(
      ReqScreenSharing, "may I",
      std::make_shared<IpcRequestContextImpl<std::string>>([&](const std::string& d) { answer = d; }, nullptr));
  ASSERT_TRUE(RunLoopUntil([&] { return !answer.empty(); }));
  EXPECT_EQ(answer, "true");

  bool touched = false;
  auto widget = std::make_unique<QObject>();
  ipc()->GetRequestMgr()->SendRequest(ReqScreenSharing, "may I",
                                      MakeGuardedRequestContext(widget.get(), [&](const std::string&) { touched = true; }));
  widget.reset();  // the window closes before the reply
  ASSERT_TRUE(host.WaitForFrames(2));
  RunLoopFor(std::chrono::milliseconds(700));
  EXPECT_FALSE(touched);
}

// After the host closes, the main window gets OnChannelError on the main thread. Sends made
// afterwards through either SendMsg or PostMsg still complete and each logs retCode 0.
TEST_F(IpcTest, HostClosingReachesTheMainWindowAndLaterSendsAreHarmless) {
  RecordingMainWindow window;
  SetHostLinkMainWindow(&window, &window);
  host.CloseClient();
  ASSERT_TRUE(RunLoopUntil([&] { return !window.calls.empty(); }));
  EXPECT_EQ(window.calls[0].op, "OnChannelError");
  EXPECT_TRUE(window.calls[0].on_main_thread);
  ipc()->SendMsg(501, "{}");
  ipc()->PostMsg(500, "{}");
  ipc()->FlushWorkerForTesting();
  EXPECT_EQ(CountLog("SendMsg: 501, {}, retCode:0", LOG_WARNING), 1);
  EXPECT_EQ(CountLog("SendMsg: 500, {}, retCode:0", LOG_WARNING), 1);
}

// With no main window set, the host closing produces exactly one OnChannelError warning. The extra
// 50 ms lets any work posted for that error run while no window is set.
TEST_F(IpcTest, ChannelErrorWithoutMainWindowOnlyLogs) {
  host.CloseClient();
  ASSERT_TRUE(RunLoopUntil([] { return CountLog("OnChannelError", LOG_WARNING) == 1; }));
  RunLoopFor(std::chrono::milliseconds(50));
}

// Runs without the fixture. A link that was built but never started has no connection, so a send
// through the singleton logs retCode 0. The transport is detached again before the stack link goes
// out of scope.
TEST(IpcNoHost, SendBeforeConnectionLogsRetCodeZero) {
  hostlink_test::InstallLogCapture();
  hostlink_test::ClearLog();
  TCPClientManager::Options options;
  options.ports = {DeadPort()};
  options.receiver = IPCClientManager::instance();
  TCPClientManager link(options);  // never started: no connection yet
  IPCClientManager::instance()->SetTransportForTesting(&link);
  IPCClientManager::instance()->SendMsg(515, "");
  IPCClientManager::instance()->SetTransportForTesting(nullptr);
  EXPECT_EQ(CountLog("SendMsg: 515, , retCode:0", LOG_WARNING), 1);
}
