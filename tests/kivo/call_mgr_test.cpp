/*
 * Exercises KivoCallMgr through SignalingStack, which joins the call manager to a recording engine
 * and host. The tests cover the outgoing-call timer, how answered and kick notices change the
 * remote user, and the table of pending incoming calls (one entry per call id, bounded, expiring).
 * They also check how server notices become engine callbacks, each recorded as one space-separated
 * string. ScopedTiming shortens timings for the duration of a test.
 */
#include "recording_sinks.h"
#include "signaling_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

// Makes one call-timeout "second" last 60 ms, so a timeout of 3 fires after about 180 ms.
KivoTiming FastCalls() {
  KivoTiming t;
  t.callSecond = 60ms;
  return t;
}

// Builds a "called" notice on channel ch-9 whose caller has role 1, with allowVideo 1 and the
// given callType.
std::string Called(const std::string& callId, const std::string& caller, const std::string& callType = "chat") {
  return R"({"api":"called","serviceName":"svc","data":{"channelId":"ch-9","callId":")" + callId +
         R"(","callerUserInfo":{"appkey":"ak","userId":")" + caller +
         R"(","deviceId":"d","carriers":"c","networkType":"n","model":"m","platform":"p","role":1},"channelConfig":{"allowVideo":1,"callType":")" +
         callType + R"("},"ext":"x"}})";
}

TEST(KivoCallMgr, CallTimerTable) {
  ScopedTiming timing(FastCalls());
  struct Case {
    const char* name;
    int32_t timeoutSeconds;
    std::function<void(SignalingStack&)> after;
    size_t timeouts;
    // Set only where a later call's timer replaces this one, so the first timer can neither fire
    // nor be observed ending.
    bool laterTimerRunsOn = false;
  } cases[] = {
      {"expires", 2, [](SignalingStack&) {}, 1},
      {"timeout 0 expires at once", 0, [](SignalingStack&) {}, 1},
      {"answered by the callee", 3,
       [](SignalingStack& s) {
         s.call.onReceiveMessage(
             R"({"api":"answered","data":{"channelId":"ch-1","calleeUserInfo":{"userId":"u2","role":1},"callResult":1}})");
       },
       0},
      {"cancelled", 3, [](SignalingStack& s) { s.call.cancelCall("ch-1", "u2", ""); }, 0},
      {"kick reply with an error", 3,
       [](SignalingStack& s) {
         // A kick reply carrying an error stops the timer; the same reply without an error (next
         // case) leaves it running to expire.
         s.call.onReceiveMessage(R"({"api":"kick","errorCode":5,"data":{"kickUserInfo":{"userId":"u2"}}})");
       },
       0},
      {"kick reply without error", 2,
       [](SignalingStack& s) {
         s.call.onReceiveMessage(R"({"api":"kick","errorCode":0,"data":{"kickUserInfo":{"userId":"u2"}}})");
       },
       1},
      {"next call replaces it", 3,
       [](SignalingStack& s) {
         KivoChannelConfig info;
         // The second call's 1000-unit timeout keeps its timer running long after the first one's
         // would have fired.
         s.call.setCallTimeout(1000);
         s.call.call("ch-2", "u3", "", info);
       },
       0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignalingStack s;
    s.call.setCallTimeout(c.timeoutSeconds);
    KivoChannelConfig info;
    ASSERT_EQ(s.call.call("ch-1", "u2", "", info), 0);
    // With a timeout of 0 the timer may already have expired, so the calling status is checked
    // only for positive timeouts.
    if (c.timeoutSeconds > 0) {
      EXPECT_EQ(s.call.status(), KivoCallMgr::kStatusCalling);
    }
    c.after(s);
    if (c.timeouts) {
      // A loaded machine may fire the timer late, never early.
      ASSERT_TRUE(s.engine.waitFor("onCallTimeout ch-1 u2", std::chrono::seconds(30)));
      EXPECT_EQ(s.call.status(), KivoCallMgr::kStatusIdle);
    } else if (!c.laterTimerRunsOn) {
      // The timer ended without firing.
      const auto end = std::chrono::steady_clock::now() + 30s;
      while (s.call.callTimerRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
      ASSERT_FALSE(s.call.callTimerRunning());
    } else {
      // A later call's timer runs on; the first one's end reported nothing.
      std::this_thread::sleep_for(std::chrono::milliseconds(60 * c.timeoutSeconds + 150));
    }
    EXPECT_EQ(s.engine.count("onCallTimeout ch-1 u2"), c.timeouts);
  }
}

TEST(KivoCallMgr, AnsweredEmptiesTheRemoteUserSoALaterKickLeavesItEmpty) {
  ScopedTiming timing(FastCalls());
  SignalingStack s;
  KivoChannelConfig info;
  s.call.call("ch-1", "u2", "", info);
  EXPECT_EQ(s.call.remoteUserId(), "u2");
  s.call.onReceiveMessage(
      R"({"api":"answered","data":{"channelId":"ch-1","callId":"c1","calleeUserInfo":{"userId":"u2","role":2},"callResult":1,"ext":"e"}})");
  // The answered notice clears the remote user and returns the status to idle.
  EXPECT_EQ(s.call.remoteUserId(), "");
  EXPECT_EQ(s.call.status(), KivoCallMgr::kStatusIdle);
  // The fields are channel, call id, callee, callResult, callee role and ext.
  EXPECT_EQ(s.engine.count("onAnswered ch-1 c1 u2 1 2 e"), 1u);
  s.call.kick("ch-1", "u2", "");
  EXPECT_EQ(s.call.remoteUserId(), "");
  // Kick of the callee of a running call empties the remote user.
  s.call.call("ch-1", "u3", "", info);
  s.call.kick("ch-1", "u3", "");
  EXPECT_EQ(s.call.remoteUserId(), "");
}

TEST(KivoCallMgr, PendingCallsAndAnswers) {
  SignalingStack s;
  // -2 is returned for a call not found in the pending table.
  EXPECT_EQ(s.call.answer("ch-9", "nope", "", 1, ""), -2);
  s.deliver(ParseJson(Called("c1", "u7")));
  s.deliver(ParseJson(Called("c1", "u8")));  // same call id: one entry with the later caller
  EXPECT_EQ(s.call.pendingCallCount(), 1u);
  EXPECT_EQ(s.engine.count("onCalled svc ch-9 c1 u8 1 1 1 x"), 1u);
  // A wrong caller is refused and, as the next line checks, nothing is sent to the host.
  EXPECT_EQ(s.call.answer("ch-9", "c1", "u7", 1, ""), -2);  // the caller is u8
  EXPECT_TRUE(s.host.sent().empty());
  EXPECT_EQ(s.call.answer("ch-9", "c1", "u8", 1, ""), 0);
  EXPECT_EQ(s.host.last("answer").json["data"]["callerUserInfo"]["userId"].asString(), "u8");
  // A successful answer removes the entry, so answering it again gives -2.
  EXPECT_EQ(s.call.pendingCallCount(), 0u);
  EXPECT_EQ(s.call.answer("ch-9", "c1", "", 1, ""), -2);

  // A cancelled call can no longer be answered.
  s.deliver(ParseJson(Called("c2", "u8")));
  // canceledCall removes the pending entry for c2 and reports onCanceledCall.
  s.deliver(ParseJson(
      R"({"api":"canceledCall","data":{"channelId":"ch-9","callId":"c2","callerUserInfo":{"userId":"u8"},"calleeUserInfo":{"userId":"u1"},"reason":2}})"));
  EXPECT_EQ(s.engine.count("onCanceledCall ch-9 u8 2"), 1u);
  EXPECT_EQ(s.call.answer("ch-9", "c2", "", 1, ""), -2);

  // The table is bounded.
  for (int i = 0; i < 70; ++i) s.deliver(ParseJson(Called("k" + std::to_string(i), "u8")));
  EXPECT_EQ(s.call.pendingCallCount(), KivoCallMgr::kMaxPendingCalls);
  // When full, the oldest entry is evicted first, while the newest, k69, can still be answered.
  EXPECT_EQ(s.call.answer("ch-9", "k0", "", 1, ""), -2);  // the oldest went first
  EXPECT_EQ(s.call.answer("ch-9", "k69", "", 1, ""), 0);
}

TEST(KivoCallMgr, PendingCallsExpire) {
  KivoTiming t;
  // Entries older than 50 ms no longer count as pending.
  t.pendingCallLifetime = 50ms;
  ScopedTiming timing(t);
  SignalingStack s;
  s.deliver(ParseJson(Called("c1", "u8")));
  // The call's age is read off the clock at the answer: at least 80 ms have passed.
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(s.call.answer("ch-9", "c1", "", 1, ""), -2);
}

TEST(KivoCallMgr, CalledWithoutHandlerStoresNothing) {
  SignalingStack s;
  s.call.unRegisterHandler();
  // With no handler registered, a called notice is dropped rather than stored.
  s.deliver(ParseJson(Called("c1", "u8")));
  EXPECT_EQ(s.call.pendingCallCount(), 0u);
}

TEST(KivoCallMgr, CallTypeAndNotices) {
  SignalingStack s;
  struct Case {
    const char* type;
    const char* chat;
  } cases[] = {{"chat", "1"}, {"live", "0"}, {"", "0"}};
  int n = 0;
  for (const auto& c : cases) {
    s.deliver(ParseJson(Called("t" + std::to_string(n++), "u8", c.type)));
    // Looks for " 1 <flag> 1 x" in the last event, that is, role, chat flag, allowVideo and ext.
    EXPECT_NE(s.engine.events().back().find(std::string(" 1 ") + c.chat + " 1 x"), std::string::npos)
        << s.engine.events().back();
  }
  s.engine.clear();
  const char* notices[] = {
      R"({"api":"call","errorCode":0,"errorMsg":"ok","data":{"channelId":"c","callId":"k","calleeUserInfo":{"userId":"u2"},"ext":"e"}})",
      R"({"api":"invite","errorCode":1,"data":{"channelId":"c","callId":"k","calleeUserInfo":{"userId":"u3"}}})",
      R"({"api":"invited","serviceName":"svc","data":{"channelId":"c","callerUserInfo":{"userId":"u4"},"channelConfig":{"allowVideo":0,"outerBizId":"b"}}})",
      R"({"api":"kicked","data":{"channelId":"c","callerUserInfo":{"userId":"u5"},"kickUserInfo":{"userId":"u1"},"ext":"e"}})",
      R"({"api":"kicked","data":{"channelId":"c","callerUserInfo":{"userId":"u5"},"kickUserInfo":{"userId":"u9"}}})",
      R"({"api":"canceledCall","data":{"channelId":"c","callerUserInfo":{"userId":"u5"},"calleeUserInfo":{"userId":"u9"}}})",
      R"({"api":"cancelCall","errorCode":0,"data":{"channelId":"c","calleeUserInfo":{"userId":"u2"}}})",
      R"({"api":"answer","errorCode":7,"errorMsg":"late","data":{"channelId":"c","callId":"k","ext":"e"}})",
      R"({"api":"somethingElse","data":{}})",
  };
  // Every notice returns 0, even those that raise no event: the kick naming u9, the canceledCall
  // without a call id, and the unknown api.
  for (const char* n : notices) EXPECT_EQ(s.call.onReceiveMessage(n), 0) << n;
  EXPECT_EQ(s.engine.events(), (std::vector<std::string>{
                                   "onCall c k u2 0 ok e",
                                   "onInvite c k u3 1",
                                   "onInvited svc c u4 0 b",
                                   "onKicked c u5 e",
                                   "onCancelCall c u2 0",
                                   "onAnswer c k 7 late e",
                               }));
  // Unparsable JSON and an empty api both give -5.
  EXPECT_EQ(s.call.onReceiveMessage("{"), -5);
  EXPECT_EQ(s.call.onReceiveMessage(R"({"api":""})"), -5);
}

}  // namespace
