// Requests from the engine's thread race incoming replies from the host's thread and the
// managers' timers; run under TSan to check the managers' locking.
#include "recording_sinks.h"
#include "signaling_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

// ScopedTiming holds these millisecond timeouts for this test, so join, leave, reply and call
// timers expire in the middle of the 40 rounds while the host thread feeds replies.
TEST(KivoSignalingThreads, RequestsRaceRepliesAndTimers) {
  KivoTiming t;
  t.joinTimeout = 3ms;
  t.leaveTimeout = 3ms;
  t.replyTimeout = 3ms;
  t.callSecond = 1ms;
  ScopedTiming timing(t);
  RecordingSinks quiet(60000);
  SignalingStack s;
  std::atomic<bool> stop{false};

  std::thread engine([&] {
    KivoChannelConfig info;
    info.channelId = "ch-1";
    for (int i = 0; i < 40; ++i) {
      s.channel.joinChannel(info);
      // i % 3 cycles the call timeout through 0, 1 and 2.
      s.call.setCallTimeout(i % 3);
      s.call.call("ch-1", "u2", "", info);
      s.message.sendSdpCandidate("ch-1", {"v=0", true}, {{"0", 0, "c"}});
      s.call.answer("ch-1", "c" + std::to_string(i % 5), "", 1, "");
      if (i % 2) s.call.cancelCall("ch-1", "u2", "");
      s.channel.leaveChannel("ch-1", "");
      s.message.stopTimer();
      s.call.changeUserId(i % 2 ? "u1" : "u1b");
      s.channel.changeUserId("u1");
    }
  });
  std::thread host([&] {
    const char* msgs[] = {
        R"({"api":"joinChannel","errorCode":0,"data":{"channelId":"ch-1","dynamicConfig":{"fps":"20"}}})",
        R"({"api":"called","data":{"channelId":"ch-1","callId":"c1","callerUserInfo":{"userId":"u2"}}})",
        R"({"api":"answered","data":{"channelId":"ch-1","calleeUserInfo":{"userId":"u2"},"callResult":1}})",
        R"({"api":"sdpCandidate","data":{"channelId":"ch-1","sdpInfo":{"sdp":"v=0","type":"answer"}}})",
        R"({"api":"leaveChannel","data":{"channelId":"ch-1"}})",
        R"({"api":"kick","errorCode":1,"data":{"channelId":"ch-1"}})",
    };
    // Replays the six canned replies in turn, without pause, until the engine thread has finished.
    for (int i = 0; !stop.load(); ++i) s.signaling.recvMessage(msgs[i % 6]);
  });
  const auto t0 = std::chrono::steady_clock::now();
  engine.join();
  // Stop is set only after the engine joins, so replies keep racing every one of its requests.
  stop = true;
  host.join();
  // Each of the 40 rounds is expected to send at least four envelopes, such as join, call,
  // candidate and answer, so the floor is 160.
  EXPECT_GE(s.host.sent().size(), 40u * 4);
  std::printf("40 rounds in %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - t0).count()));
}

// Each round destroys its SignalingStack while the 1 ms timers armed by the join, the call and the
// candidate may still be pending. Odd rounds sleep 1 ms first, so destruction lands both before
// and after timers fire.
TEST(KivoSignalingThreads, ManagersDestroyedWhileTimersFire) {
  KivoTiming t;
  t.joinTimeout = 1ms;
  t.replyTimeout = 1ms;
  t.callSecond = 1ms;
  ScopedTiming timing(t);
  RecordingSinks quiet(60000);
  for (int i = 0; i < 30; ++i) {
    SignalingStack s;
    KivoChannelConfig info;
    info.channelId = "ch";
    s.call.setCallTimeout(1);
    s.channel.joinChannel(info);
    s.call.call("ch", "u2", "", info);
    s.message.sendSdpCandidate("ch", {}, {});
    if (i % 2) std::this_thread::sleep_for(1ms);
    // The join, the call and the candidate went out while the timers ran.
    EXPECT_GE(s.host.sent().size(), 3u) << "round " << i;
  }
}

}  // namespace
