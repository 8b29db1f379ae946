/*
 * Tests the channel manager's handling of join replies. It reads a reply's data.dynamicConfig into
 * the join result, keeping defaults and clamping values, and refuses replies whose channelId does
 * not match the channel being joined. It also tests how notices and user lists reach the engine,
 * and how join and leave timers behave. Each test builds a SignalingStack, calls joinChannel or
 * leaveChannel, then feeds replies through deliver or onReceiveMessage and inspects what the
 * recording engine got. The timers stop on their own schedule, so tests poll joinTimerRunning or
 * leaveTimerRunning with WaitWhile before asserting they stopped. Timing values come from
 * KivoTiming, set through ScopedTiming or KivoSetTimingForTests.
 */
#include "recording_sinks.h"
#include "signaling_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

// Waits while `busy` holds, with one overall bound.
template <typename Busy>
void WaitWhile(Busy busy) {
  // The 30 s bound keeps a timer that never stops from hanging the run. WaitWhile itself never
  // fails; the EXPECT that follows each call reports the failure.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (busy() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Only channelId is set; every other field keeps its default.
KivoChannelConfig Channel(const std::string& id) {
  KivoChannelConfig c;
  c.channelId = id;
  return c;
}

// Each case joins ch-1 on a fresh stack and delivers an errorCode 0 reply carrying the case's
// dynamicConfig. The case's check then reads the one join result this produces.
TEST(KivoChannelMgr, DynamicConfigTable) {
  struct Case {
    const char* name;
    const char* dynamicConfig;  // JSON text of data.dynamicConfig, or nullptr when absent
    std::function<void(const KivoJoinChannelResult&)> check;
  } cases[] = {
      {"absent", nullptr,
       [](const KivoJoinChannelResult& r) {
         // These are the values the result holds when the reply has no dynamicConfig at all.
         EXPECT_EQ(r.thresholdNetworkGood, 5);
         EXPECT_EQ(r.thresholdNetworkBad, 26);
         EXPECT_FLOAT_EQ(r.gccSpeedUpRate, 1.08f);
         EXPECT_FLOAT_EQ(r.gccSpeedDownRate, 1.0f);
         EXPECT_EQ(r.minBitrate, 0);
         EXPECT_EQ(r.maxBitrate, 0);
         EXPECT_EQ(r.startBitrate, 0);
         EXPECT_EQ(r.hwEncodeToFpsPercentage, 90);
         EXPECT_EQ(r.networkLevel1, 1200000);
         EXPECT_EQ(r.fpsLevel3, 17);
         EXPECT_EQ(r.gop2, 2);
         EXPECT_TRUE(r.gccS);
         // gccRtt and gccLoss hold ten entries each, and -1 marks an entry the reply did not set.
         for (int i = 0; i < 10; ++i) {
           EXPECT_EQ(r.gccRtt[i], -1);
           EXPECT_FLOAT_EQ(r.gccLoss[i], -1.f);
         }
         EXPECT_EQ(r.fps, 25);
         EXPECT_EQ(r.afecrate, 100);
         EXPECT_FALSE(r.dapt);
         EXPECT_EQ(r.vmi, 10);
         EXPECT_EQ(r.ffmf, 4);
         EXPECT_EQ(r.maxqp, 39);
         EXPECT_EQ(r.minqp, 28);
         EXPECT_EQ(r.ns, 5);
       }},
      {"numbers and texts",
       R"({"fps":30,"maxBitrate":"1500000","minBitrate":"300000","kivoGccSpeedUpRate":"1.2","gop2":"3",
           "kivoFpsAdapterConfig":{"networkLevel1":"900000","fpsLevel1":18},"anack":"1","afec":"2.9",
           "afecrate":55.9,"vmi":"200","ns":"2","enqp":"1","encpu":"1","gccLoss4":"0.25","gccRtt3":"150"})",
       [](const KivoJoinChannelResult& r) {
         EXPECT_EQ(r.fps, 30);
         EXPECT_EQ(r.maxBitrate, 1500000);
         EXPECT_EQ(r.startBitrate, 1500000);  // follows maxBitrate
         EXPECT_EQ(r.minBitrate, 300000);
         EXPECT_FLOAT_EQ(r.gccSpeedUpRate, 1.2f);
         EXPECT_EQ(r.gop2, 3);
         EXPECT_EQ(r.networkLevel1, 900000);
         EXPECT_EQ(r.fpsLevel1, 18);
         // networkLevel2 keeps its default because kivoFpsAdapterConfig supplied only
         // networkLevel1, so each field inside it is read on its own.
         EXPECT_EQ(r.networkLevel2, 1100000);
         EXPECT_EQ(r.anack, 1);
         // Fractions are truncated: the text "2.9" gives 2 and the number 55.9 gives 55.
         EXPECT_EQ(r.afec, 2);
         EXPECT_EQ(r.afecrate, 55);
         EXPECT_EQ(r.vmi, 200);
         EXPECT_EQ(r.ns, 2);
         EXPECT_TRUE(r.enqp);
         EXPECT_TRUE(r.encpu);
         EXPECT_FLOAT_EQ(r.gccLoss[4], 0.25f);
         EXPECT_EQ(r.gccRtt[3], 150);
         for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(r.gccRtt[i], -1);
       }},
      {"start bitrate named", R"({"maxBitrate":"900","startBitrate":"500"})",
       [](const KivoJoinChannelResult& r) {
         EXPECT_EQ(r.startBitrate, 500);
         EXPECT_EQ(r.maxBitrate, 900);
       }},
      {"flags", R"({"gccS":true,"dapt":"0","enqp":"true"})",
       [](const KivoJoinChannelResult& r) {
         EXPECT_FALSE(r.gccS);  // only the text "1" is true
         EXPECT_TRUE(r.dapt);   // "0" means probes disabled
         EXPECT_FALSE(r.enqp);
       }},
      {"gccS text true", R"({"gccS":"true"})", [](const KivoJoinChannelResult& r) { EXPECT_FALSE(r.gccS); }},
      {"gccS one", R"({"gccS":"1","dapt":"1"})",
       [](const KivoJoinChannelResult& r) {
         EXPECT_TRUE(r.gccS);
         EXPECT_FALSE(r.dapt);
       }},
      {"empty and junk", R"({"fps":"","vmi":"abc","kivoGccSpeedDownRate":"fast","maxqp":"45x"})",
       [](const KivoJoinChannelResult& r) {
         // An empty text keeps the default, so fps stays 25. A non-empty text is read up to its
         // first non-digit: "abc" gives 0, "fast" gives 0.0 and "45x" gives 45.
         EXPECT_EQ(r.fps, 25);
         EXPECT_EQ(r.vmi, 0);
         EXPECT_FLOAT_EQ(r.gccSpeedDownRate, 0.f);
         EXPECT_EQ(r.maxqp, 45);
       }},
      {"arrays and objects where text is expected",
       R"({"fps":[30],"maxBitrate":{"v":1},"gccS":["1"],"kivoFpsAdapterConfig":[1,2],"ns":null,"afecrate":[]})",
       [](const KivoJoinChannelResult& r) {
         // Arrays, objects and null leave each field at its default. That is why gccS stays true
         // even though its array holds "1".
         EXPECT_EQ(r.fps, 25);
         EXPECT_EQ(r.maxBitrate, 0);
         EXPECT_TRUE(r.gccS);
         EXPECT_EQ(r.networkLevel1, 1200000);
         EXPECT_EQ(r.ns, 5);
         EXPECT_EQ(r.afecrate, 100);
       }},
      {"dynamicConfig itself an array", R"([1,2,3])", [](const KivoJoinChannelResult& r) { EXPECT_EQ(r.fps, 25); }},
      {"huge numbers clamp", R"({"maxBitrate":"99999999999","fps":1e30,"afecrate":"-1e20"})",
       [](const KivoJoinChannelResult& r) {
         // "99999999999" is above the int range and clamps to INT32_MAX, and "-1e20" clamps to
         // INT32_MIN. The number 1e30 is read as text, so only its leading 1 counts.
         EXPECT_EQ(r.maxBitrate, INT32_MAX);
         EXPECT_EQ(r.fps, 1);  // the text "1e+30" read as atoi reads it
         EXPECT_EQ(r.afecrate, INT32_MIN);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stack per case keeps earlier join results out of joinResults, which the assertion
    // below requires to hold exactly one entry.
    SignalingStack s;
    s.channel.joinChannel(Channel("ch-1"));
    Json::Value reply = ParseJson(R"({"api":"joinChannel","errorCode":0,"data":{"channelId":"ch-1"}})");
    // With nullptr the reply carries no dynamicConfig key, which is the "absent" case.
    if (c.dynamicConfig) reply["data"]["dynamicConfig"] = ParseJson(c.dynamicConfig);
    s.deliver(reply);
    ASSERT_EQ(s.engine.joinResults.size(), 1u);
    c.check(s.engine.joinResults[0]);
  }
}

TEST(KivoChannelMgr, JoinRepliesAndTheirChannelCheck) {
  SignalingStack s;
  s.channel.joinChannel(Channel("ch-1"));
  EXPECT_TRUE(s.channel.joinTimerRunning());
  // Another channel: refused, the timer keeps running.
  EXPECT_EQ(s.channel.onReceiveMessage(R"({"api":"joinChannel","data":{"channelId":"other"}})"), -5);
  EXPECT_TRUE(s.channel.joinTimerRunning());
  // Text that is not JSON, and JSON without an api field, are refused with the same -5 as a
  // mismatched channel.
  EXPECT_EQ(s.channel.onReceiveMessage("garbage"), -5);
  EXPECT_EQ(s.channel.onReceiveMessage(R"({"data":{}})"), -5);
  // errorCode 2000 carries servers and configuration like 0.
  s.deliver(ParseJson(R"({"api":"joinChannel","errorCode":2000,"errorMsg":"warn","data":{"channelId":"ch-1",
     "userInfo":{"userId":"u1"},"channelConfig":{"outerBizId":"biz"},
     "turnServers":[{"address":"turn:a","username":"x","password":"y"},"junk",{"address":"turn:b"}],
     "dynamicConfig":{"fps":"15"}}})"));
  // errorCode 2000 is accepted like 0: the servers, user info and dynamicConfig are all read.
  ASSERT_EQ(s.engine.joinResults.size(), 1u);
  const auto r = s.engine.joinResults[0];
  EXPECT_EQ(r.errorMsg, "warn");
  EXPECT_EQ(r.userId, "u1");
  EXPECT_EQ(r.outerBizId, "biz");
  // The string "junk" among the three turnServers entries is skipped, leaving two servers.
  ASSERT_EQ(r.turnServers.size(), 2u);
  EXPECT_EQ(r.turnServers[1].address, "turn:b");
  EXPECT_EQ(r.fps, 15);
  EXPECT_EQ(s.engine.count("onJoinChannel ch-1 2000"), 1u);
  // An accepted reply stops the join timer, but only after some delay, so the test polls before
  // checking it.
  WaitWhile([&] { return s.channel.joinTimerRunning(); });
  EXPECT_FALSE(s.channel.joinTimerRunning());

  // Other error codes: reported with the texts but no servers and no configuration.
  s.channel.joinChannel(Channel("ch-2"));
  s.deliver(ParseJson(R"({"api":"joinChannel","errorCode":3001,"errorMsg":"full","data":{"channelId":"ch-2",
     "turnServers":[{"address":"turn:a"}],"dynamicConfig":{"fps":"15"}}})"));
  ASSERT_EQ(s.engine.joinResults.size(), 2u);
  EXPECT_TRUE(s.engine.joinResults[1].turnServers.empty());
  // For error codes other than 0 and 2000, fps stays at the default 25 even though the reply sent
  // "15".
  EXPECT_EQ(s.engine.joinResults[1].fps, 25);
  EXPECT_EQ(s.engine.count("onJoinChannel ch-2 3001 full"), 1u);
}

// Leaving the channel still being joined clears the joining id and starts the leave timer, so a
// join reply that arrives afterwards is refused.
TEST(KivoChannelMgr, LeaveForTheJoiningChannelRejectsALateReply) {
  RecordingSinks sinks(0);
  SignalingStack s;
  s.channel.joinChannel(Channel("ch-1"));
  s.channel.leaveChannel("ch-1", "");
  EXPECT_EQ(s.channel.joiningChannelId(), "");
  WaitWhile([&] { return s.channel.joinTimerRunning(); });
  EXPECT_FALSE(s.channel.joinTimerRunning());
  EXPECT_TRUE(s.channel.leaveTimerRunning());
  EXPECT_EQ(s.channel.onReceiveMessage(R"({"api":"joinChannel","data":{"channelId":"ch-1"}})"), -5);
  // The logged text ends after "expect channelId " because the joining id is now empty.
  EXPECT_EQ(sinks.linesWith("receive error channelId ch-1, expect channelId ").size(), 1u);
  // A leave reply for another channel is refused. The matching reply returns 0 and passes its ext
  // text to onLeaveChannel.
  EXPECT_EQ(s.channel.onReceiveMessage(R"({"api":"leaveChannel","data":{"channelId":"zz"}})"), -5);
  EXPECT_EQ(s.channel.onReceiveMessage(R"({"api":"leaveChannel","errorCode":0,"data":{"channelId":"ch-1","ext":"x"}})"),
            0);
  EXPECT_EQ(s.engine.count("onLeaveChannel ch-1 0 x"), 1u);
  WaitWhile([&] { return s.channel.leaveTimerRunning(); });
  EXPECT_FALSE(s.channel.leaveTimerRunning());
}

// Tests that notices reach the engine and how user lists are reported, including malformed ones.
TEST(KivoChannelMgr, NoticesAndUserList) {
  SignalingStack s;
  // No join pending: both ids empty, so a notice without channelId is accepted.
  EXPECT_EQ(s.channel.onReceiveMessage(R"({"api":"peerJoinedChannel","data":{"userInfo":{"userId":"u5"}}})"), 0);
  // With no join pending, a joinChannel reply without a channelId also returns 0.
  EXPECT_EQ(s.channel.onReceiveMessage(R"({"api":"joinChannel","data":{}})"), 0);
  s.channel.joinChannel(Channel("ch-1"));
  // Once ch-1 is joining, a peerJoinedChannel notice for another channel is refused. The
  // peerLeftChannel and peerClosedChannel notices below carry channelId "any" and still reach the
  // engine, as the counts require.
  EXPECT_EQ(s.channel.onReceiveMessage(R"({"api":"peerJoinedChannel","data":{"channelId":"x","userInfo":{"userId":"u6"}}})"),
            -5);
  s.channel.onReceiveMessage(
      R"({"api":"peerLeftChannel","data":{"channelId":"any","userInfo":{"userId":"u2"},"userStatus":1,"ext":"e"}})");
  s.channel.onReceiveMessage(
      R"({"api":"peerClosedChannel","data":{"channelId":"any","closeReason":"timeout","status":"3","ext":"e"}})");
  s.channel.onReceiveMessage(R"({"api":"queryChannelUserList","data":{}})");
  s.channel.onReceiveMessage(R"({"api":"queryChannelUserList","data":{"userList":"oops"}})");
  s.channel.onReceiveMessage(
      R"({"api":"queryChannelUserList","data":{"userList":[{"appId":"a","userId":"u1","systemVersion":"14"},7,{"userId":"u2"}]}})");
  const auto ev = s.engine.events();
  // The double space is the empty channelId of the notice that had none.
  EXPECT_EQ(s.engine.count("onUserJoinedChannel  u5"), 1u);
  EXPECT_EQ(s.engine.count("onUserJoinedChannel x"), 0u);
  EXPECT_EQ(s.engine.count("onUserLeftChannel any u2 1 e"), 1u);
  EXPECT_EQ(s.engine.count("onChannelClosed any timeout 3 e"), 1u);
  // Both the missing userList and the text "oops" report an empty list. In the third list, the
  // entry 7 is skipped and u2, which has no systemVersion, prints nothing after its slash.
  EXPECT_EQ(s.engine.count("onChannelUserList 0"), 2u);
  EXPECT_EQ(s.engine.count("onChannelUserList 2 u1/14 u2/"), 1u);
}

// Tests that a join timeout is reported once and that later joins or accepted replies stop the
// timer.
TEST(KivoChannelMgr, JoinTimeoutIsReportedOnce) {
  ScopedTiming timing([] {
    KivoTiming t;
    t.joinTimeout = 80ms;
    return t;
  }());
  SignalingStack s;
  s.channel.joinChannel(Channel("ch-1"));
  // The 30 s wait only bounds the test; the 80 ms timeout is what fires.
  ASSERT_TRUE(s.engine.waitFor("onJoinChannel ch-1", 30s));
  EXPECT_EQ(s.engine.events(),
            std::vector<std::string>{"onJoinChannel ch-1 " + std::to_string(kKivoJoinTimeoutErrorCode) +
                                     " joinChannel timeout"});
  // A timeout clears the joining id, which is why the late reply below is refused.
  EXPECT_EQ(s.channel.joiningChannelId(), "");
  // The late reply is refused.
  EXPECT_EQ(s.channel.onReceiveMessage(R"({"api":"joinChannel","data":{"channelId":"ch-1"}})"), -5);
  WaitWhile([&] { return s.channel.joinTimerRunning(); });
  EXPECT_FALSE(s.channel.joinTimerRunning());
  EXPECT_EQ(s.engine.count("onJoinChannel"), 1u);

  // A second join stops the first timer; an accepted reply stops the second: nothing times out.
  s.engine.clear();
  KivoTiming slow;
  slow.joinTimeout = 400ms;
  // The timeout is raised to 400 ms so the 500 ms sleep below outlasts it.
  KivoSetTimingForTests(slow);
  s.channel.joinChannel(Channel("ch-2"));
  // Joining ch-3 replaces ch-2 as the joining channel. Only ch-3's reply is delivered, so ch-2
  // must never be reported.
  s.channel.joinChannel(Channel("ch-3"));
  s.deliver(ParseJson(R"({"api":"joinChannel","errorCode":0,"data":{"channelId":"ch-3"}})"));
  WaitWhile([&] { return s.channel.joinTimerRunning(); });
  EXPECT_FALSE(s.channel.joinTimerRunning());
  std::this_thread::sleep_for(500ms);  // the first join's timer would have fired by now
  EXPECT_EQ(s.engine.events(), std::vector<std::string>{"onJoinChannel ch-3 0 "});
}

// Tests that when timer threads cannot start, each sending call returns -3 and nothing is sent.
TEST(KivoChannelMgr, TimerThreadThatCannotStartSendsNothing) {
  ScopedTiming timing([] {
    KivoTiming t;
    t.failTimerThreadStarts = true;
    return t;
  }());
  SignalingStack s;
  // joinChannel, leaveChannel, call and sendSdpCandidate all return -3, and the host's sent list
  // stays empty.
  EXPECT_EQ(s.channel.joinChannel(Channel("ch-1")), -3);
  EXPECT_EQ(s.channel.leaveChannel("ch-1", ""), -3);
  KivoChannelConfig info;
  EXPECT_EQ(s.call.call("ch-1", "u2", "", info), -3);
  EXPECT_EQ(s.message.sendSdpCandidate("ch-1", {}, {}), -3);
  EXPECT_TRUE(s.host.sent().empty());
}

}  // namespace
