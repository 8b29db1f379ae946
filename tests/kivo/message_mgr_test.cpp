/*
 * Tests how KivoMessageMgr handles the signaling exchange, driven through SignalingStack, whose
 * engine records each callback as a text event. Each sendSdpCandidate starts a reply timer. An
 * answer for the same channel, stopTimer or destruction ends the timer quietly; otherwise it
 * reports a single timeout and the status returns to idle. Incoming commands are filtered by
 * channel id and their fields are checked or capped. Reply timeouts are shortened through
 * ScopedTiming or KivoSetTimingForTests so the timers end within the test.
 */
#include "recording_sinks.h"
#include "signaling_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

// Waits until the reply timer has run its end (one overall bound).
bool TimerEnded(KivoMessageMgr& message) {
  // Polls every millisecond within one 30 s bound, so a timer that never ends fails the test
  // instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (message.replyTimerRunning() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  return !message.replyTimerRunning();
}

// 250 ms, so the timeout test ends quickly.
KivoTiming FastReply() {
  KivoTiming t;
  t.replyTimeout = 250ms;
  return t;
}

// The third candidate, 5, is not an object and is dropped, and the label "1" is read as 1. So the
// answer yields "ch-1 0 2 0/0 1/1": offer flag 0, two candidates, each shown as id/label.
const char kAnswer[] =
    R"({"api":"sdpCandidate","data":{"channelId":"ch-1","sdpInfo":{"sdp":"v=0","type":"answer"},
        "candidateList":[{"candidate":"c1","id":"0","label":0},{"candidate":"c2","id":"1","label":"1"},5]}})";

// The -12 refusal of ch-2's answer must not stop the timer. The timeout then comes exactly once,
// as "timeout 0 0", and the status is back to idle.
TEST(KivoMessageMgr, ReplyTimerReportsTimeoutExactlyOnce) {
  ScopedTiming timing(FastReply());
  SignalingStack s;
  s.message.sendSdpCandidate("ch-1", {"v=0", true}, {});
  EXPECT_EQ(s.message.status(), KivoMessageMgr::kStatusWaitingForAnswer);
  // Another channel's answer is refused and the timer keeps running.
  EXPECT_EQ(s.message.onReceiveMessage(R"({"api":"sdpCandidate","data":{"channelId":"ch-2"}})"), -12);
  ASSERT_TRUE(s.engine.waitFor("onReceiveSdpCandidates timeout", 30s));
  ASSERT_TRUE(TimerEnded(s.message));
  EXPECT_EQ(s.engine.events(), std::vector<std::string>{"onReceiveSdpCandidates timeout 0 0"});
  EXPECT_EQ(s.message.status(), KivoMessageMgr::kStatusIdle);
}

TEST(KivoMessageMgr, AnswerStopsTheTimer) {
  ScopedTiming timing(FastReply());
  SignalingStack s;
  s.message.sendSdpCandidate("ch-1", {"v=0", true}, {});
  s.deliver(ParseJson(kAnswer));
  ASSERT_TRUE(TimerEnded(s.message));
  EXPECT_EQ(s.engine.events(), std::vector<std::string>{"onReceiveSdpCandidates ch-1 0 2 0/0 1/1"});
  EXPECT_EQ(s.message.status(), KivoMessageMgr::kStatusIdle);
}

// The first timer would fire at 150 ms. Seeing nothing after 350 ms shows that the second exchange
// cancelled it, not just added a second timer.
TEST(KivoMessageMgr, SecondExchangeReplacesTheFirstTimer) {
  KivoTiming t;
  t.replyTimeout = 150ms;
  ScopedTiming first(t);
  SignalingStack s;
  s.message.sendSdpCandidate("ch-1", {"v=0", true}, {});
  // The second exchange's timer runs far longer than the test.
  t.replyTimeout = std::chrono::hours(1);
  KivoSetTimingForTests(t);
  s.message.sendSdpCandidate("ch-1", {"v=0", true}, {});
  std::this_thread::sleep_for(350ms);  // the first would have expired by now
  EXPECT_EQ(s.engine.count("onReceiveSdpCandidates timeout"), 0u);
  EXPECT_TRUE(s.message.replyTimerRunning());
  s.message.stopTimer();
  ASSERT_TRUE(TimerEnded(s.message));
  EXPECT_EQ(s.engine.count("onReceiveSdpCandidates timeout"), 0u);
}

// The second exchange's 300 ms timer is still waiting when the scope ends, so destruction must end
// it without a timeout event.
TEST(KivoMessageMgr, StopTimerAndDestructionReportNothing) {
  KivoTiming t;
  t.replyTimeout = 300ms;
  ScopedTiming timing(t);
  RecordingEngine engine;
  {
    SignalingRecorder host;
    KivoSignalingChannelMgr sig(&host);
    KivoMessageMgr message(&sig);
    message.registerHandler(&engine);
    message.sendSdpCandidate("ch-1", {}, {});
    message.stopTimer();
    std::this_thread::sleep_for(350ms);
    message.sendSdpCandidate("ch-1", {}, {});
  }  // destroyed while its timer waits; the destruction waits for the timer's thread
  EXPECT_TRUE(engine.events().empty());
}

// Log sinks are recorded so the setVideoLayout log line can be counted.
TEST(KivoMessageMgr, ChannelFilterAndCommands) {
  RecordingSinks sinks(0);
  SignalingStack s;
  // Before any exchange only commands without a channel id are accepted.
  EXPECT_EQ(s.message.onReceiveMessage(R"({"api":"testSpeed","data":{"channelId":"ch-1","hosts":[]}})"), -12);
  // The "x" entry is not an object and is skipped, so one host is reported.
  EXPECT_EQ(s.message.onReceiveMessage(
                R"({"api":"testSpeed","data":{"hosts":[{"ip":"127.0.0.1","port":9000,"set":"a","packetsCount":"5"},"x"]}})"),
            0);
  EXPECT_EQ(s.engine.count("onTestSpeed 1 127.0.0.1:9000/a/5"), 1u);
  s.message.sendSdpCandidate("ch-1", {}, {});
  s.message.stopTimer();
  // Once the ch-1 exchange has started, a command without a channel id is refused as well.
  EXPECT_EQ(s.message.onReceiveMessage(R"({"api":"restart","data":{}})"), -12);
  EXPECT_EQ(s.message.onReceiveMessage(R"({"api":"restart","data":{"channelId":"ch-1"}})"), 0);
  EXPECT_EQ(s.message.onReceiveMessage(R"({"api":"rtmpError","data":{"channelId":"ch-1"}})"), 0);
  // "restart" and "rtmpError" both give onRestart, hence the count of 2.
  EXPECT_EQ(s.engine.count("onRestart ch-1"), 2u);
  EXPECT_EQ(s.message.onReceiveMessage(R"({"api":"setVideoLayout","data":{"channelId":"ch-1"}})"), 0);
  EXPECT_EQ(sinks.linesWith("setVideoLayout received").size(), 1u);
  // A message that is not an object returns -5, not the channel refusal.
  EXPECT_EQ(s.message.onReceiveMessage("[]"), -5);

  // Oversized speed-test requests are cut.
  Json::Value big = ParseJson(R"({"api":"testSpeed","data":{"channelId":"ch-1","hosts":[]}})");
  // Forty hosts with a million packets each. The single event shows the host count cut to
  // kMaxSpeedTestHosts and each packet count cut to kMaxSpeedTestPackets.
  for (int i = 0; i < 40; ++i) {
    Json::Value h;
    h["ip"] = "127.0.0.1";
    h["port"] = "9";
    h["set"] = "s";
    h["packetsCount"] = 1000000;
    big["data"]["hosts"].append(h);
  }
  s.engine.clear();
  s.deliver(big);
  ASSERT_EQ(s.engine.count("onTestSpeed"), 1u);
  EXPECT_EQ(s.engine.events()[0].rfind("onTestSpeed " + std::to_string(KivoMessageMgr::kMaxSpeedTestHosts), 0), 0u);
  EXPECT_NE(s.engine.events()[0].find("/" + std::to_string(KivoMessageMgr::kMaxSpeedTestPackets)), std::string::npos);
}

// The string "0" disables face beauty, and the number 2 counts as enabled and is logged as
// facebt:1. An empty string, an array or a non-object config gives no event and no log.
TEST(KivoMessageMgr, UpdateSdkConfigTable) {
  struct Case {
    const char* dynamicConfig;
    std::vector<std::string> events;
    std::vector<std::string> logs;
  } cases[] = {
      {R"({"facebt":"0"})", {"onDisableFaceBeauty 1"}, {"updateSdkConfig with facebt:0"}},
      {R"({"facebt":"1"})", {"onDisableFaceBeauty 0"}, {"updateSdkConfig with facebt:1"}},
      {R"({"facebt":2,"vpp":"0"})", {"onDisableFaceBeauty 0", "onDisableVideoPreProcess 1"},
       {"updateSdkConfig with facebt:1", "updateSdkConfig with vpp:0"}},
      {R"({})", {}, {}},
      {R"({"facebt":"","vpp":[1]})", {}, {}},
      {R"("nope")", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dynamicConfig);
    RecordingSinks sinks(0);
    SignalingStack s;
    Json::Value msg = ParseJson(R"({"api":"updateSdkConfig","data":{}})");
    msg["data"]["dynamicConfig"] = ParseJson(c.dynamicConfig);
    s.deliver(msg);
    EXPECT_EQ(s.engine.events(), c.events);
    EXPECT_EQ(sinks.linesWith("updateSdkConfig with").size(), c.logs.size());
    for (const auto& l : c.logs) EXPECT_EQ(sinks.linesWith(l).size(), 1u) << l;
  }
}

TEST(KivoMessageMgr, OfferFlagOfIncomingDescriptions) {
  SignalingStack s;
  s.message.sendSdpCandidate("", {}, {});
  // After an exchange with an empty channel id, only "offer" sets the flag to 1. The empty channel
  // is why the events show two spaces.
  for (const char* type : {"offer", "answer", "pranswer", ""}) {
    Json::Value m = ParseJson(R"({"api":"sdpCandidate","data":{"sdpInfo":{"sdp":"v=0"}}})");
    m["data"]["sdpInfo"]["type"] = type;
    s.deliver(m);
  }
  EXPECT_EQ(s.engine.events(), (std::vector<std::string>{"onReceiveSdpCandidates  1 0", "onReceiveSdpCandidates  0 0",
                                                         "onReceiveSdpCandidates  0 0", "onReceiveSdpCandidates  0 0"}));
}

}  // namespace
