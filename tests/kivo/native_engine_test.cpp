// The native engine over the signalling managers and a scripted media engine: channel, call and
// negotiation flows end to end through the envelopes the host would carry.
#include "fake_media_engine.h"
#include "kivo_log.h"
#include "kivo_native_engine_impl.h"
#include "kivo_timing.h"
#include "recording_engine_handler.h"
#include "recording_sinks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

// Only userId and externalAudio vary; the device id is derived from the user id, so "u1" gives
// "dev-u1". start() expects initialize to overwrite sdkVersion "0.0.9" with "1.1.1".
KivoUserInfo User(const std::string& userId, bool externalAudio = false) {
  KivoUserInfo u;
  u.appkey = "ak";
  u.userId = userId;
  u.deviceId = "dev-" + userId;
  u.platform = "LINUX";
  u.os = "Linux";
  u.sdkVersion = "0.0.9";
  u.serviceName = "svc";
  u.externalAudio = externalAudio;
  return u;
}

// Writes the envelope on one line with no indentation, the text form that onRecvSignalingMessage
// receives.
std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

class NativeEngineTest : public ::testing::Test {
 protected:
  // The fake media engine is installed before the engine instance is fetched, so initMediaEngine
  // in start() finds it; the registered handler records every upward callback and every envelope
  // sent to the host.
  void SetUp() override {
    FakeMediaEngine::Install();
    engine = static_cast<KivoNativeEngineImpl*>(KivoConference_getInstance());
    engine->registerHandler(&handler);
    // The host answers every leave at once unless a test turns it off.
    handler.onSent = [this](const SentEnvelope& e) {
      // Only leaveChannel envelopes are answered, echoing channelId and ext; deliver runs inside
      // the send, so the reply reaches the engine before leaveChannel starts waiting for it.
      if (!autoLeaveReply || e.json["api"].asString() != "leaveChannel") return;
      Json::Value reply;
      reply["api"] = "leaveChannel";
      reply["errorCode"] = 0;
      reply["data"]["channelId"] = e.json["data"]["channelId"];
      reply["data"]["ext"] = e.json["data"]["ext"];
      deliver(reply);
    };
  }
  // Releasing the instance makes the next getInstance build a new engine, which
  // ReleaseGivesAFreshEngine relies on.
  void TearDown() override {
    engine->unRegisterHandler();
    engine->deInitMediaEngine();
    KivoConference_releaseInstance();
    FakeMediaEngine::Uninstall();
  }
  // fake is only set after initMediaEngine, because each media-engine init yields a new
  // FakeMediaEngine instance.
  void start(bool externalAudio = false) {
    KivoUserInfo u = User("u1", externalAudio);
    ASSERT_EQ(engine->initialize(u), 0);
    EXPECT_EQ(u.sdkVersion, "1.1.1");
    ASSERT_EQ(engine->initMediaEngine(), 0);
    fake = FakeMediaEngine::Current();
    ASSERT_NE(fake, nullptr);
  }
  // Every delivered envelope gets a fresh seqId, "srv1", "srv2" and so on, from the fixture
  // counter.
  void deliver(Json::Value envelope) {
    envelope["seqId"] = "srv" + std::to_string(++seq);
    engine->onRecvSignalingMessage(Text(envelope));
  }
  // A non-zero errorCode also sets errorMsg "no room", which appears in the onError line;
  // dynamicConfig values are strings that the engine turns into the numbers checked in
  // JoinNegotiateAndConnect.
  Json::Value joinReply(const std::string& channelId, int errorCode = 0) {
    Json::Value r;
    r["api"] = "joinChannel";
    r["errorCode"] = errorCode;
    r["errorMsg"] = errorCode == 0 ? "" : "no room";
    r["data"]["channelId"] = channelId;
    r["data"]["channelConfig"]["outerBizId"] = "biz";
    Json::Value turn;
    turn["address"] = "turn:127.0.0.1:3478";
    turn["username"] = "kivo";
    turn["password"] = "kivo";
    r["data"]["turnServers"].append(turn);
    Json::Value& dc = r["data"]["dynamicConfig"];
    dc["startBitrate"] = "800000";
    dc["minBitrate"] = "500";
    dc["maxBitrate"] = "1500000";
    dc["fps"] = "15";
    dc["gop2"] = "3";
    dc["gccS"] = "0";
    dc["gccRtt2"] = "120";
    dc["gccLoss9"] = "0.5";
    dc["kivoThresholdNetworkGood"] = "7";
    dc["kivoGccSpeedUpRate"] = "1.5";
    dc["anack"] = "1";
    dc["afec"] = "1";
    dc["afecrate"] = "50";
    dc["ffmf"] = "6";
    dc["ns"] = "3";
    dc["dapt"] = "0";  // no TURN probe in this test
    return r;
  }
  // createChannel → joinChannel → join reply; returns the channel id.
  std::string joinWithReply() {
    const std::string id = engine->createChannel("biz");
    EXPECT_EQ(engine->joinChannel(id), 0);
    deliver(joinReply(id));
    return id;
  }

  // Log lines and "qm" records land here and are read back through linesWith and qmValues.
  RecordingSinks sinks{60000};
  RecordingEngineHandler handler;
  KivoNativeEngineImpl* engine = nullptr;
  FakeMediaEngine* fake = nullptr;
  int seq = 0;
  // Turned off only where a test needs leaveChannel to wait out its timeout.
  bool autoLeaveReply = true;
};

// Channel ids are 32 lowercase hex digits, and two ids made 2 ms apart differ.
TEST_F(NativeEngineTest, JoinNegotiateAndConnect) {
  start();
  const std::string id = engine->createChannel("biz");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
  std::this_thread::sleep_for(2ms);
  EXPECT_NE(engine->createChannel("biz"), id);

  ASSERT_EQ(engine->joinChannel(id), 0);
  const SentEnvelope join = handler.host.last("joinChannel");
  EXPECT_EQ(join.cmd, "joinChannel");
  EXPECT_EQ(join.json["data"]["channelId"].asString(), id);

  deliver(joinReply(id));
  // The join reply alone creates peer connection 1, and createOffer follows it as the very next
  // media-engine call.
  ASSERT_EQ(fake->count("createPeerConnection 1"), 1u);
  const auto calls = fake->calls();
  const auto pc = std::find(calls.begin(), calls.end(), "createPeerConnection 1");
  ASSERT_NE(pc, calls.end());
  ASSERT_NE(pc + 1, calls.end());
  EXPECT_EQ(*(pc + 1), "createOffer");

  // The reply's configuration as the media engine receives it.
  const KivoPeerConnectionConfig c = fake->lastConfig();
  ASSERT_EQ(c.turnServers.size(), 1u);
  EXPECT_EQ(c.turnServers[0].address, "turn:127.0.0.1:3478");
  EXPECT_EQ(c.turnServers[0].username, "kivo");
  // Fields are compared as doubles so integer and fractional settings share one table; keys
  // missing from dynamicConfig show their defaults, such as gccRtt[0] -1, thresholdBad 26,
  // speedDown 1.0, ffmt 0, maxqp 39 and minqp 28.
  struct Row {
    const char* name;
    double got, want;
  } rows[] = {
      {"startBitrate", double(c.startBitrate), 800000}, {"minBitrate", double(c.minBitrate), 500},
      {"maxBitrate", double(c.maxBitrate), 1500000},    {"fps", double(c.fps), 15},
      {"gop2", double(c.gop2), 3},                      {"gccS", double(c.gccS), 0},
      {"gccRtt2", double(c.gccRtt[2]), 120},            {"gccRtt0", double(c.gccRtt[0]), -1},
      {"gccLoss9", double(c.gccLoss[9]), 0.5},          {"thresholdGood", double(c.kivoThresholdNetworkGood), 7},
      {"thresholdBad", double(c.kivoThresholdNetworkBad), 26}, {"speedUp", double(c.kivoGccSpeedUpRate), 1.5},
      {"speedDown", double(c.kivoGccSpeedDownRate), 1.0}, {"anack", double(c.anack), 1},
      {"afec", double(c.afec), 1},                      {"afecrate", double(c.afecrate), 50},
      {"ffmf", double(c.ffmf), 6},                      {"ffmt", double(c.ffmt), 0},
      {"maxqp", double(c.maxqp), 39},                   {"minqp", double(c.minqp), 28},
      {"ns", double(c.ns), 3},
  };
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(r.got, r.want) << r.name;
  // The engine keeps minBitrate 500 in its own channel config, which later decides the last-mile
  // quality.
  EXPECT_EQ(engine->channelConfig().minBitrate, 500);

  // The local offer and its candidate go out as an sdpCandidate envelope for the channel, typed
  // "offer".
  fake->reportLocalSdpCandidates("v=0 offer", true, {{"0", 0, "candidate:1 1 udp 1 127.0.0.1 5000 typ relay"}});
  const SentEnvelope offer = handler.host.last("sdpCandidate");
  EXPECT_EQ(offer.json["data"]["channelId"].asString(), id);
  EXPECT_EQ(offer.json["data"]["sdpInfo"]["type"].asString(), "offer");

  Json::Value answer;
  answer["api"] = "sdpCandidate";
  answer["data"]["channelId"] = id;
  answer["data"]["sdpInfo"]["sdp"] = "v=0 answer";
  answer["data"]["sdpInfo"]["type"] = "answer";
  Json::Value cand;
  cand["id"] = "0";
  cand["label"] = 0;
  cand["candidate"] = "candidate:2 1 udp 1 127.0.0.1 6000 typ relay";
  answer["data"]["candidateList"].append(cand);
  deliver(answer);
  EXPECT_EQ(fake->count("setRemoteSdpCandidates 0 1 v=0 answer"), 1u);

  // ICE state 1 does not complete the join; state 2 does, sending one status 20 to the host and
  // leaving the ice records 1, 2, 3, 4, 0.
  fake->reportIceState(1);
  EXPECT_EQ(handler.count("onJoinChannelSuccess"), 0u);
  fake->reportIceState(2);
  EXPECT_EQ(handler.count("onJoinChannelSuccess " + id), 1u);
  EXPECT_EQ(handler.host.reportedStatuses(), std::vector<int>{20});
  EXPECT_EQ(sinks.qmValues("ice"), (std::vector<std::string>{"1", "2", "3", "4", "0"}));
}

TEST_F(NativeEngineTest, IceStateSequences) {
  start();
  joinWithReply();
  struct Step {
    int state;
    const char* upward;  // expected new handler line, or "" for none
    int status;          // reportStatus sent, or 0
  } steps[] = {
      {2, "onJoinChannelSuccess", 20}, {5, "onConnectionInterrupted", 22},
      {2, "onJoinChannelSuccess", 20},  // a reconnection reports success again
      {3, "", 0},                       {4, "onConnectionLost", 21},
      {2, "", 0},                       // after a failure nothing until the next join reply
      {6, "", 0},
  };
  // Records are cleared before each step, so each step checks only the event and status it causes
  // itself.
  for (const auto& s : steps) {
    handler.clear();
    handler.host.clear();
    fake->reportIceState(s.state);
    const auto ev = handler.events();
    if (*s.upward) {
      ASSERT_EQ(ev.size(), 1u) << s.state;
      EXPECT_EQ(ev[0].rfind(s.upward, 0), 0u) << s.state;
    } else {
      EXPECT_TRUE(ev.empty()) << s.state;
    }
    // A status of 0 in the table means no status report at all.
    EXPECT_EQ(handler.host.reportedStatuses(), s.status ? std::vector<int>{s.status} : std::vector<int>{}) << s.state;
  }
  // One pair of connection records however often ICE reconnects.
  const auto vals = sinks.qmValues("ice");
  // State 2 is reported three times, yet "4" and "0" each appear once.
  EXPECT_EQ(std::count(vals.begin(), vals.end(), "4"), 1);
  EXPECT_EQ(std::count(vals.begin(), vals.end(), "0"), 1);
}

// Quality is 0 when bandwidth reaches 120 % of minBitrate, 1 when it reaches minBitrate, 2 below
// it: for 500 that means 600 gives 0, 599 and 500 give 1, 499 gives 2. A zero minimum gives 0.
TEST(NativeEngineRules, LastmileQualityTable) {
  struct Row {
    uint32_t bandwidth;
    int32_t minBitrate;
    int32_t quality;
  } rows[] = {
      {600, 500, 0}, {599, 500, 1}, {500, 500, 1}, {499, 500, 2}, {0, 0, 0},
      // Minimums above 17.9 Mbit/s no longer overflow the 120 % limit.
      {24000000, 20000000, 0}, {23999999, 20000000, 1}, {19999999, 20000000, 2},
  };
  for (const auto& r : rows)
    EXPECT_EQ(KivoNativeEngineImpl::LastmileQuality(r.bandwidth, r.minBitrate), r.quality)
        << r.bandwidth << " " << r.minBitrate;
}

TEST(NativeEngineRules, LayoutScalingTable) {
  struct Row {
    int32_t w, h;
    KivoLayoutItem in;
    int32_t x, y, width, height;
  } rows[] = {
      {360, 640, {250, 500, 1, 500, 500, "a"}, 90, 320, 180, 320},
      {1280, 720, {250, 500, 1, 500, 500, "a"}, 320, 360, 640, 360},
      {360, 640, {5, 5, 0, 1000, 1000, "b"}, 0, 2, 360, 640},     // 1.8 → 0, 3.2 → 3 → 2
      {640, 360, {251, 0, 0, 333, 333, "c"}, 160, 0, 212, 118},  // 160.64, 213.12 → 213 → 212, 119.88 → 118
  };
  for (const auto& r : rows) {
    const KivoLayoutItem s = KivoNativeEngineImpl::ScaleLayoutItem(r.in, r.w, r.h);
    EXPECT_EQ(s.x, r.x);
    EXPECT_EQ(s.y, r.y);
    EXPECT_EQ(s.width, r.width);
    EXPECT_EQ(s.height, r.height);
    EXPECT_EQ(s.z, r.in.z);
    EXPECT_EQ(s.uid, r.in.uid);
  }
}

// A leading "turn:" and a trailing ":port" are stripped, and a bare host is returned as given.
TEST(NativeEngineRules, TurnHostTable) {
  EXPECT_EQ(KivoNativeEngineImpl::TurnHost("turn:10.0.0.1:3478"), "10.0.0.1");
  EXPECT_EQ(KivoNativeEngineImpl::TurnHost("10.0.0.2"), "10.0.0.2");
  EXPECT_EQ(KivoNativeEngineImpl::TurnHost("turn:10.0.0.3"), "10.0.0.3");
}

// With profile 8, x 250 scales to 1280 × 0.25 = 320 and height 500 to 720 × 0.5 = 360; the
// background colour is sent unchanged.
TEST_F(NativeEngineTest, LayoutIsScaledToTheVideoProfileAndSent) {
  start();
  const std::string id = joinWithReply();
  ASSERT_EQ(engine->setVideoProfile(8, false, 1), 0);  // 1280 x 720
  KivoVideoLayout layout;
  layout.items.push_back({250, 500, 1, 500, 500, "u2"});
  layout.bgColor = 0x102030;
  ASSERT_EQ(engine->setVideoLayout(layout), 0);
  const SentEnvelope sent = handler.host.last("setVideoLayout");
  EXPECT_EQ(sent.json["data"]["channelId"].asString(), id);
  const Json::Value item = sent.json["data"]["videoLayoutList"][0];
  EXPECT_EQ(item["x"].asInt(), 320);
  EXPECT_EQ(item["height"].asInt(), 360);
  EXPECT_EQ(sent.json["data"]["videoLayoutBGColor"].asInt(), 0x102030);
}

// 599 lies between minBitrate 500 and 600, so quality is 1, reported right after the stats event.
TEST_F(NativeEngineTest, StatisticsGiveQualityAndReports) {
  start();
  joinWithReply();  // minBitrate 500
  KivoRtcStats stats;
  stats.availableSendBandwidth = 599;
  KivoStatsSummary summary;
  summary.txBytes = 42;
  fake->reportStats(summary, stats);
  const auto ev = handler.events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].rfind("onKivoStats", 0), 0u);
  EXPECT_EQ(ev[1], "onLastmileQuality 1");
}

// An empty channel id, or a second join while one is pending, returns -11. An error reply raises
// onError 5 with the server's code and message, sends status 2 and creates no peer connection.
TEST_F(NativeEngineTest, JoinFailuresAndTimeout) {
  start();
  EXPECT_EQ(engine->joinChannel(""), -11);
  EXPECT_EQ(handler.count("onError 4 -1 joinChannel fail"), 1u);

  const std::string id = engine->createChannel("biz");
  ASSERT_EQ(engine->joinChannel(id), 0);
  EXPECT_EQ(engine->joinChannel(id), -11);
  deliver(joinReply(id, 1001));
  EXPECT_EQ(handler.count("onError 5 1001 no room"), 1u);
  EXPECT_EQ(handler.host.reportedStatuses(), std::vector<int>{2});
  EXPECT_EQ(fake->count("createPeerConnection"), 0u);

  // A warning reply proceeds like a success.
  handler.clear();
  // The automatic leave reply makes this return at once and clears the channel, so the same id can
  // be joined again.
  engine->leaveChannel("");
  ASSERT_EQ(engine->joinChannel(id), 0);
  Json::Value warn = joinReply(id, 2000);
  warn["errorMsg"] = "degraded";
  // Code 2000 becomes onWarning 2, and the flow continues to create the peer connection.
  deliver(warn);
  EXPECT_EQ(handler.count("onWarning 2 2000 degraded"), 1u);
  EXPECT_EQ(fake->count("createPeerConnection"), 1u);
  engine->leaveChannel("");

  // No reply at all: the join timer reports a timeout the host can act on.
  KivoTiming t;
  // The override shortens the join timer to 50 ms; it is reset afterwards so later tests see the
  // default timing.
  t.joinTimeout = 50ms;
  KivoSetTimingForTests(t);
  handler.clear();
  ASSERT_EQ(engine->joinChannel(id), 0);
  EXPECT_TRUE(handler.waitFor("onError 5 -15 joinChannel timeout"));
  KivoResetTiming();
}

TEST_F(NativeEngineTest, PeerConnectionFailureStopsTheOffer) {
  // Installing with a script replaces the fake that SetUp installed, before start() initialises
  // the media engine.
  FakeMediaEngine::Script script;
  script.createPeerConnectionResult = false;
  FakeMediaEngine::Install(script);
  start();
  joinWithReply();
  // After the creation failure no offer is requested.
  EXPECT_EQ(handler.count("onError 13 -1 Creat PeerConnection Failed"), 1u);
  EXPECT_EQ(fake->count("createOffer"), 0u);
}

TEST_F(NativeEngineTest, LeaveWaitsForTheReplyOrThreeSeconds) {
  // Raising the level to warnings still lets the timeout line reach the sinks.
  kivo::KivoSetLogLevel(kivo::KIVO_WARN);  // the engine says when a leave waited out its time
  start();
  autoLeaveReply = false;
  joinWithReply();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(engine->leaveChannel("bye"), 0);
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, 2900ms);
  // A loaded machine may stretch the wait; one that never ended would hang here.
  EXPECT_EQ(sinks.linesWith("no leave reply within 3000 ms").size(), 1u);
  EXPECT_EQ(handler.host.last("leaveChannel").json["data"]["ext"].asString(), "bye");
  EXPECT_EQ(fake->count("closePeerConnection"), 1u);
  // Once the channel has been left, a second leave returns -11.
  EXPECT_EQ(engine->leaveChannel(""), -11);

  // A host that answers synchronously, from inside the send: the reply comes before the wait.
  autoLeaveReply = true;
  joinWithReply();
  EXPECT_EQ(engine->leaveChannel("fast"), 0);
  EXPECT_EQ(sinks.linesWith("no leave reply within").size(), 1u);  // still only the first leave's
  EXPECT_EQ(handler.count("onLeaveChannel fast"), 1u);
}

// The external-audio flag reaches the media engine as "init 1", and the fake made after leave,
// deinit and init records it again.
TEST_F(NativeEngineTest, ExternalAudioSurvivesALeave) {
  start(true);
  EXPECT_EQ(fake->count("init 1"), 1u);
  joinWithReply();
  engine->leaveChannel("");
  engine->deInitMediaEngine();
  ASSERT_EQ(engine->initMediaEngine(), 0);
  fake = FakeMediaEngine::Current();
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->count("init 1"), 1u);
}

// Builds an incoming-call envelope on channel "ch-9"; serviceName is compared with the user's
// "svc" to decide whether the call is ours.
Json::Value Called(const std::string& serviceName, const std::string& callId, const std::string& caller) {
  Json::Value m;
  m["api"] = "called";
  m["serviceName"] = serviceName;
  m["data"]["channelId"] = "ch-9";
  m["data"]["callId"] = callId;
  m["data"]["callerUserInfo"]["userId"] = caller;
  m["data"]["callerUserInfo"]["role"] = 1;
  m["data"]["channelConfig"]["allowVideo"] = 1;
  m["data"]["channelConfig"]["callType"] = "chat";
  return m;
}

// A call for another service is dropped; ours raises onCalled and becomes the current call.
TEST_F(NativeEngineTest, CallFlowBusyServiceFilterAndKickGating) {
  start();
  // Another service's call is not reported.
  deliver(Called("other", "c0", "u7"));
  EXPECT_EQ(handler.count("onCalled"), 0u);
  deliver(Called("svc", "c1", "u7"));
  EXPECT_EQ(handler.count("onCalled ch-9 c1 u7 1 1 1"), 1u);
  EXPECT_EQ(engine->currentCallId(), "c1");

  // While our own call is pending, an incoming call is refused as busy and not reported.
  EXPECT_EQ(engine->call("ch-1", "u2", "x"), 0);
  EXPECT_TRUE(engine->calling());
  handler.clear();
  handler.host.clear();
  deliver(Called("svc", "c2", "u8"));
  EXPECT_EQ(handler.count("onCalled"), 0u);
  // The busy refusal is an answer with callResult 2 and ext "busy" for the new call id, and the
  // current call stays c1.
  const SentEnvelope busy = handler.host.last("answer");
  EXPECT_EQ(busy.json["data"]["callResult"].asInt(), 2);
  EXPECT_EQ(busy.json["data"]["ext"].asString(), "busy");
  EXPECT_EQ(busy.json["data"]["callId"].asString(), "c2");
  EXPECT_EQ(engine->currentCallId(), "c1");
  // A failed call reply leaves the call pending; cancelCall ends it.
  Json::Value reply;
  reply["api"] = "call";
  reply["errorCode"] = 3;
  reply["data"]["channelId"] = "ch-1";
  reply["data"]["callId"] = "c3";
  deliver(reply);
  EXPECT_TRUE(engine->calling());
  engine->cancelCall("ch-1", "u2", "");
  EXPECT_FALSE(engine->calling());

  // Kick only after an accepted call, and only once.
  handler.host.clear();
  // kick returns 0 but sends nothing before an answer with result 1; after that one kick is sent,
  // and a repeat sends nothing.
  EXPECT_EQ(engine->kick("ch-9", "u7", ""), 0);
  EXPECT_EQ(handler.host.count("kick"), 0u);
  engine->answer("ch-9", "c1", "u7", 2, "");
  EXPECT_EQ(engine->kick("ch-9", "u7", ""), 0);
  EXPECT_EQ(handler.host.count("kick"), 0u);
  engine->answer("ch-9", "c1", "u7", 1, "");
  engine->kick("ch-9", "u7", "");
  EXPECT_EQ(handler.host.count("kick"), 1u);
  engine->kick("ch-9", "u7", "");
  EXPECT_EQ(handler.host.count("kick"), 1u);

  // Reply codes become errors 14/15/16.
  struct Case {
    const char* api;
    int code;
    const char* line;
  } cases[] = {
      {"kick", 0, "onKick ch-9  0 ok"},       {"kick", 9, "onError 14 9 ok"},
      {"answer", 8, "onError 15 8 ok"},       {"answer", 0, "onAnswer ch-9 c1 0 ok "},
      {"cancelCall", 7, "onError 16 7 ok"},   {"cancelCall", 0, "onCancelCall ch-9  0 ok"},
  };
  for (const auto& c : cases) {
    handler.clear();
    Json::Value m;
    m["api"] = c.api;
    m["errorCode"] = c.code;
    m["errorMsg"] = "ok";
    m["data"]["channelId"] = "ch-9";
    m["data"]["callId"] = "c1";
    deliver(m);
    EXPECT_EQ(handler.count(c.line), 1u) << c.api << " " << c.code;
  }
}

TEST_F(NativeEngineTest, ProfilesAndForwarding) {
  // Before initialisation, call and getChannelUserList return -10 and the speakerphone reports
  // off, while muting still returns 0.
  EXPECT_EQ(engine->call("c", "u", ""), -10);
  EXPECT_EQ(engine->getChannelUserList("c"), -10);
  EXPECT_FALSE(engine->isSpeakerphoneEnabled());
  EXPECT_EQ(engine->muteLocalAudioStream(true), 0);
  start();
  EXPECT_EQ(engine->getVersion(), "1.1.1");
  // Profiles 7 and 12 are rejected with -4 and leave the default 360 × 640.
  EXPECT_EQ(engine->setVideoProfile(7, false, 0), -4);
  EXPECT_EQ(engine->setVideoProfile(12, false, 0), -4);
  EXPECT_EQ(engine->channelConfig().width, 360);
  EXPECT_EQ(engine->channelConfig().height, 640);
  // Profile 3 reaches the media engine as 360 × 640 at 20 with the third argument 5.
  EXPECT_EQ(engine->setVideoProfile(3, true, 5), 0);
  EXPECT_EQ(fake->count("setVideoProfile 360 640 20 5"), 1u);
  EXPECT_EQ(engine->setChannelProfile(1, 0), 0);
  EXPECT_EQ(engine->setChannelProfile(3, 1), -4);
  EXPECT_EQ(engine->channelConfig().allowVideo, 1);
  EXPECT_EQ(engine->channelConfig().callType, "chat");
  // setChannelProfile(1, 0) sets allowVideo 1 and callType "chat" and reaches the media engine as
  // "setChannelProfile 0 0"; profile 3 is rejected.
  EXPECT_EQ(fake->count("setChannelProfile 0 0"), 1u);
  EXPECT_TRUE(engine->isSpeakerphoneEnabled());
  EXPECT_EQ(engine->muteLocalAudioStream(true), 0);
}

TEST_F(NativeEngineTest, MuteFailureAndCaptureSampling) {
  FakeMediaEngine::Script script;
  script.muteLocalAudioResult = false;
  FakeMediaEngine::Install(script);
  start();
  // A failing media-engine mute is returned as -1.
  EXPECT_EQ(engine->muteLocalAudioStream(true), -1);

  auto frame = std::make_shared<KivoPixelBuffer>();
  // With the capture callback off, a frame goes straight to the media engine.
  fake->reportCapturedFrame(frame, 0);
  EXPECT_EQ(fake->framesSent.load(), 1);  // straight to the media engine

  // With the callback on, captured frames go to the handler instead, and only sendVideoFrame
  // forwards one; the processing time counts from the capture, so it is at least the 20 ms pause.
  engine->setAVCaptureCallbackSwitch(0, 0, true, false);
  for (int i = 0; i < 25; ++i) fake->reportCapturedFrame(frame, 90);
  EXPECT_EQ(handler.count("onLocalVideoFrameCaptured 90"), 25u);
  EXPECT_EQ(fake->framesSent.load(), 1);
  std::this_thread::sleep_for(20ms);
  engine->sendVideoFrame(frame, 90);
  EXPECT_GE(engine->videoFrameProcessedTimeMs(), 20);
  EXPECT_EQ(fake->framesSent.load(), 2);

  // The server turns pre-processing off.
  Json::Value m;
  // A server vpp of "0" turns the capture callback off.
  m["api"] = "updateSdkConfig";
  m["data"]["dynamicConfig"]["vpp"] = "0";
  deliver(m);
  EXPECT_FALSE(engine->captureCallback());
}

TEST_F(NativeEngineTest, EmptyProbeResultsAndRestartFilter) {
  start();
  const std::string id = joinWithReply();
  // Empty results for kinds 1 and 0 are fed in; they must simply return.
  KivoPingRequest empty;
  empty.kind = 1;
  engine->onPingResult(empty);
  empty.kind = 0;
  engine->onPingResult(empty);
  Json::Value m;
  m["api"] = "restart";
  m["data"]["channelId"] = "other";
  // A restart for another channel is ignored, and one for the joined channel is reported once.
  engine->onRestart("other");
  EXPECT_EQ(handler.count("onRestart"), 0u);
  engine->onRestart(id);
  EXPECT_EQ(handler.count("onRestart"), 1u);
  // The remote description timeout is reported even without a channel.
  engine->onReceiveSdpCandidates("timeout", {}, {});
  EXPECT_EQ(handler.count("onError 7 -1 Receive SDP & candidate timeout"), 1u);
}

// The new instance starts from defaults: width 360 despite profile 8 on the old one, and call
// returns -10 until initialised.
TEST_F(NativeEngineTest, ReleaseGivesAFreshEngine) {
  start();
  engine->setVideoProfile(8, false, 0);
  engine->unRegisterHandler();
  engine->deInitMediaEngine();
  KivoConference_releaseInstance();
  engine = static_cast<KivoNativeEngineImpl*>(KivoConference_getInstance());
  engine->registerHandler(&handler);
  EXPECT_EQ(engine->channelConfig().width, 360);
  EXPECT_EQ(engine->call("c", "u", ""), -10);
}

}  // namespace
