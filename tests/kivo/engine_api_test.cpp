// The engine API end to end over the native engine and a scripted media engine: relays, event
// dispatch, the signalling relay with its repeats, the session retry, and teardown hazards.
#include "KIVOEngineKit.h"
#include "fake_media_engine.h"
#include "kivo_log.h"
#include "kivo_manager.h"
#include "mf_zlib_utils.h"
#include "recording_delegate.h"
#include "recording_sinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <chrono>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

// Starts from the default options and sets service, user, app key and a device id built from the
// user, so Options("u2") gives userId "u2" and deviceId "dev-u2", and two users never share a
// device id.
KIVOEngineKitOptions Options(const std::string& user = "u1") {
  KIVOEngineKitOptions o = KIVOEngineKitOptions::defaultOptions();
  o.serviceName = "svc";
  o.userId = user;
  o.appKey = "ak";
  o.deviceId = "dev-" + user;
  return o;
}

// Serialises compactly with empty indentation, so an envelope reaches the engine as one line of
// JSON text with no layout whitespace.
std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// Each test installs the scripted media engine before starting the shared engine, and checks
// afterwards that starting it created a current fake. TearDown destroys the engine and checks that
// no manager is left before it uninstalls the fake, so teardown still runs against the installed
// fake.
class EngineApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeMediaEngine::Install();
    kit = KIVOEngineKit::getInstance();
    delegate = std::make_shared<RecordingDelegate>();
    ASSERT_TRUE(kit->sharedEngineWithOption(Options(), delegate));
    ASSERT_NE(FakeMediaEngine::Current(), nullptr);
  }
  void TearDown() override {
    kit->destroy();
    EXPECT_FALSE(kit->hasManager());
    FakeMediaEngine::Uninstall();
  }
  // Returns whatever manager is current and may be null, which is why tests assert on it before
  // use.
  std::shared_ptr<KivoManager> manager() { return KivoManager_current(); }
  // Delivers an incoming envelope as the host would (optionally zlib-compressed).
  void deliver(Json::Value envelope, bool compress = false) {
    // The counter is pre-incremented, so deliveries carry seqIds "srv1", "srv2" and so on, and no
    // two envelopes in one test share a seqId.
    envelope["seqId"] = "srv" + std::to_string(++seq);
    const std::string text = Text(envelope);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Compression replaces the bytes wholesale, and both forms go through the same
    // onRecvSignalingMessage entry point the host uses.
    if (compress) bytes = *MFZLibUtils::dataUseZLibCompressWithData(bytes);
    kit->onRecvSignalingMessage(bytes);
  }
  // The host answers every leave request at once.
  void autoAnswerLeaves() {
    // Replaces any earlier hand-over hook. The reply echoes the request's channelId and ext with
    // errorCode 0 and is delivered from inside the hook, before the hand-over returns.
    delegate->onHandedOut = [this](const HandedOut& h) {
      if (h.json["api"].asString() != "leaveChannel") return;
      Json::Value reply;
      reply["api"] = "leaveChannel";
      reply["errorCode"] = 0;
      reply["data"]["channelId"] = h.json["data"]["channelId"];
      reply["data"]["ext"] = h.json["data"]["ext"];
      deliver(reply);
    };
  }

  // Singleton pointer from getInstance; the fixture does not own it, and `seq` numbers the
  // envelopes built by deliver.
  KIVOEngineKit* kit = nullptr;
  std::shared_ptr<RecordingDelegate> delegate;
  int seq = 0;
};

TEST_F(EngineApiTest, EventRelayTables) {
  auto m = manager();
  ASSERT_TRUE(m);
  // Engine error events as the host sees them; code 1000 is a message, not an error.
  struct ErrorRow {
    int32_t engineEvent;
    int32_t code;
    const char* line;
  } errors[] = {
      {1, -1, "onError 8 -1 e"}, {3, -1, "onError 2 -1 e"}, {10, -1, "onError 9 -1 e"}, {-1, -1, "onError 8 -1 e"},
      {11, -1, "onError 8 -1 e"}, {4, -1, "onError 3 -1 e"}, {7, 5, "onError 5 5 e"}, {5, 1000, "onKivoMsg 1 e"},
  };
  // Clearing before each report makes the counts per row. waitFor is needed because the line may
  // be recorded on another thread after onError returns.
  for (const auto& r : errors) {
    delegate->clear();
    m->onError(r.engineEvent, r.code, "e");
    ASSERT_TRUE(delegate->waitFor(r.line)) << r.engineEvent << " " << r.code;
    EXPECT_EQ(delegate->count("onError"), r.code == 1000 ? 0u : 1u);
  }
  delegate->clear();
  // A warning with code 2000 reaches the host as a message of kind 0, not as an error.
  m->onWarning(7, 2000, "w");
  ASSERT_TRUE(delegate->waitFor("onKivoMsg 0 w"));

  // Profile type and role as the host receives them; cancel kinds; left reasons.
  struct Row {
    std::function<void()> report;
    const char* line;
  } rows[] = {
      {[&] { m->onCalled("c", "k", "u2", true, true, 1, "x"); }, "onCalled c k u2 1 1 0 x"},
      {[&] { m->onCalled("c", "k", "u2", false, false, 2, "x"); }, "onCalled c k u2 0 0 1 x"},
      {[&] { m->onAnswered("c", "k", "u2", 1, 1, ""); }, "onAnswered c k u2 1 0"},
      {[&] { m->onAnswered("c", "k", "u2", 2, 2, ""); }, "onAnswered c k u2 2 1"},
      {[&] { m->onCanceledCall("c", "u2", 2, ""); }, "onCanceledCallEX c u2"},
      {[&] { m->onCanceledCall("c", "u2", 0, ""); }, "onCanceledCall c u2"},
      {[&] { m->onUserLeftChannel("u2", 5, "x"); }, "onUserLeftChannel u2 1 x"},
      {[&] { m->onUserLeftChannel("u2", 0, "x"); }, "onUserLeftChannel u2 0 x"},
      {[&] { m->onCallTimeout("c", "u2"); }, "onCallTimeout c u2"},
      {[&] { m->onLastmileQuality(2); }, "onLastmileQuality 2"},
      {[&] { m->onFirstRemoteVideoFrame(640, 360, 12); }, "onFirstRemoteVideoFrame 640 360"},
  };
  // Besides the expected line, exactly one event must be recorded per report, so no report may fan
  // out into extra callbacks.
  for (const auto& r : rows) {
    delegate->clear();
    r.report();
    ASSERT_TRUE(delegate->waitFor(r.line)) << r.line;
    EXPECT_EQ(delegate->events().size(), 1u) << r.line;
  }
  // These ids come from the onCalled rows above, so the rows must run before this check.
  EXPECT_EQ(kit->channelID(), "c");  // the called channel becomes the facade's channel
  EXPECT_EQ(kit->callID(), "k");

  // Direct relays: statistics, user list, frames and audio.
  KivoStatsSummary s;
  // Three fields in different sub-structures get distinct values, so the expected line proves that
  // each one is relayed.
  s.txBytes = 77;
  s.remoteVideo.width = 320;
  s.audio.levelOutput = 9;
  m->onKivoStats(s);
  EXPECT_EQ(delegate->count("onKivoStats 77 320 9"), 1u);
  // Three entries, two of them user u2 on different devices: the expected "2 u2/d2 u3/d3" counts
  // users, not entries, and keeps u2's later device.
  m->onChannelUserList({{"a", "u2", "d1", "", "", ""}, {"a", "u2", "d2", "", "", ""}, {"a", "u3", "d3", "", "", ""}});
  EXPECT_EQ(delegate->count("onChannelUserList 2 u2/d2 u3/d3"), 1u);
  // 441 samples at 44100 Hz; frame type 7 is reported as 3, while type 4 passes through unchanged.
  int16_t samples[441] = {};
  m->onAudioFrameProcess(7, samples, 441, 44100, false);
  m->onAudioFrameProcess(4, samples, 441, 44100, true);
  EXPECT_EQ(delegate->count("onAudioFrameProcess 3 441 44100 0"), 1u);
  EXPECT_EQ(delegate->count("onAudioFrameProcess 4 441 44100 1"), 1u);
}

// Kicks and cancels leave an API trace with the current call id as they arrive, before the
// loop dispatches them (which traces them once more).
TEST_F(EngineApiTest, KickAndCancelReportsAreTraced) {
  // The onCalled report sets call id k7, which every trace below must carry; waiting for it
  // ensures that the call id is set before the first kick.
  auto m = manager();
  ASSERT_TRUE(m);
  m->onCalled("c", "k7", "u2", true, true, 1, "");
  ASSERT_TRUE(delegate->waitFor("onCalled c k7"));
  // Each row gives the delegate line to wait for and the exact API trace text that must appear
  // once while that report is handled.
  struct Row {
    std::function<void()> report;
    const char* delegateLine;
    const char* trace;
  } rows[] = {
      {[&] { m->onKicked("c", "u2", ""); }, "onKicked c u2", "KivoManager onKicked callID: k7"},
      {[&] { m->onKick("c", "u2", 3, "m", ""); }, "onKick c u2", "KivoManager onKick callID: k7"},
      {[&] { m->onCanceledCall("c", "u2", 0, ""); }, "onCanceledCall c u2", "KivoManager onCanceledCall callID: k7"},
      {[&] { m->onCancelCall("c", "u2", 3, "m", ""); }, "onCancelCall c u2", "KivoManager onCancelCall callID: k7"},
  };
  for (const auto& r : rows) {
    // The sinks are created fresh for each row before the report, so only the traces of this
    // report are collected.
    RecordingSinks sinks(KIVO_INFO);
    delegate->clear();
    r.report();
    ASSERT_TRUE(delegate->waitFor(r.delegateLine)) << r.trace;
    std::vector<std::string> traces;
    // Each captured argument must be valid JSON. Only entries with mtp "api" are counted, and each
    // must name channel c and local user u1.
    for (const auto& q : sinks.qmCalls()) {
      Json::Value v;
      std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
      ASSERT_TRUE(reader->parse(q.arg.data(), q.arg.data() + q.arg.size(), &v, nullptr)) << q.arg;
      if (v["mtp"].asString() != "api") continue;
      EXPECT_EQ(v["cid"].asString(), "c");
      EXPECT_EQ(v["uid"].asString(), "u1");
      traces.push_back(v["prm"].asString());
    }
    // Exactly one trace with this text is allowed, so the later trace made at dispatch must differ
    // from it.
    EXPECT_EQ(std::count(traces.begin(), traces.end(), r.trace), 1) << r.trace;
  }
}

// The offsets follow u = w*h and v = u + ceil(w/2)*ceil(h/2). For 5x3, u = 15 and v = 15 + 3*2 =
// 21. For 1x1, u = 1 and v = 2, so odd sizes round the chroma planes up.
TEST(EngineApiFrames, RemoteFramePlanesForEvenAndOddSizes) {
  struct Row {
    int32_t w, h;
    size_t u, v;
  } rows[] = {{4, 2, 8, 10}, {640, 360, 230400, 288000}, {5, 3, 15, 21}, {1, 1, 1, 2}};
  for (const auto& r : rows) {
    size_t u = 0, v = 0;
    KivoManager::I420PlaneOffsets(r.w, r.h, u, v);
    EXPECT_EQ(u, r.u) << r.w << "x" << r.h;
    EXPECT_EQ(v, r.v) << r.w << "x" << r.h;
  }
}

TEST_F(EngineApiTest, RemoteFrameRelayedWithPackedPlanes) {
  // 5x3 needs 15 luma bytes plus two 3x2 chroma planes, 15 + 12 = 27, matching the relayed size
  // and the offsets 15 and 21.
  std::vector<uint8_t> frame(5 * 3 + 2 * 3 * 2, 0);
  FakeMediaEngine::Current()->reportRemoteFrame(5, 3, frame);
  ASSERT_EQ(delegate->count("onRecvRemoteVideoData 1 5x3 27"), 1u);
  EXPECT_EQ(delegate->lastUOffset, 15u);
  EXPECT_EQ(delegate->lastVOffset, 21u);
  // A buffer too short for its size is not handed on.
  FakeMediaEngine::Current()->reportRemoteFrame(5, 3, std::vector<uint8_t>(20));
  EXPECT_EQ(delegate->count("onRecvRemoteVideoData"), 1u);
}

// createChannel reports synchronously, so the count is checked without waiting, and the generated
// id is 32 characters long. A second join success on the same id is reported as a rejoin, not a
// second join. After leaveChannel, which autoAnswerLeaves completes, a join success counts as a
// fresh join, so the join line must then appear twice.
TEST_F(EngineApiTest, JoinRejoinAndLeave) {
  autoAnswerLeaves();
  auto m = manager();
  ASSERT_TRUE(kit->createChannel("biz"));
  ASSERT_EQ(delegate->count("onCreateChannelSuccess "), 1u);
  const std::string id = kit->channelID();
  EXPECT_EQ(id.size(), 32u);
  m->onJoinChannelSuccess(id, 5);
  m->onJoinChannelSuccess(id, 6);
  ASSERT_TRUE(delegate->waitFor("onRejoinChannelSuccess " + id));
  EXPECT_EQ(delegate->count("onJoinChannelSuccess " + id), 1u);
  EXPECT_TRUE(kit->hadJoinChannelSuccess());
  EXPECT_FALSE(kit->isPreviewON());  // a join starts no preview
  kit->leaveChannel("bye");
  m->onJoinChannelSuccess(id, 7);
  ASSERT_TRUE(delegate->waitFor("onJoinChannelSuccess " + id, 5s, 2));
}

// The hand-over is polled for up to 1 s (200 x 5 ms) until seven joins are seen. The extra 100 ms
// then shows that no eighth join follows. All seven must repeat the same request id, data, channel
// and timeout.
TEST_F(EngineApiTest, AlwaysFailingHostGetsSevenIdenticalHandOvers) {
  delegate->hostMode = RecordingDelegate::HostMode::kFail;
  ASSERT_TRUE(kit->createChannel("biz"));
  const std::string id = kit->channelID();
  ASSERT_TRUE(kit->joinChannel(id));
  for (int i = 0; i < 200 && delegate->handedOutCount("joinChannel") < 7; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(100ms);  // nothing more follows
  std::vector<HandedOut> joins;
  for (const auto& h : delegate->handedOut())
    if (h.json["api"].asString() == "joinChannel") joins.push_back(h);
  ASSERT_EQ(joins.size(), 7u);
  for (const auto& h : joins) {
    EXPECT_EQ(h.cmd, "joinChannel");
    EXPECT_EQ(h.param.requestId, joins[0].param.requestId);
    EXPECT_EQ(h.param.data, joins[0].param.data);
    EXPECT_EQ(h.param.channelId, id);
    EXPECT_EQ(h.param.timeout, 2);
  }
  // A given-up request is forgotten (the map does not grow without bound).
  // The seventh failure is counted after its hand-over returns: wait for it.
  for (int i = 0; i < 400 && manager()->sendFailCount(joins[0].param.requestId) != 0; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(manager()->sendFailCount(joins[0].param.requestId), 0);

  // Success after failures removes the entry; a host that succeeds at once leaves none.
  delegate->hostMode = RecordingDelegate::HostMode::kSucceed;
  kit->getChannelUserList(id);
  EXPECT_EQ(manager()->sendFailEntries(), 0u);
}

// `order` is filled from the event hook and the hand-over hook, which may run on other threads,
// hence the mutex. The leave auto-answer is kept by chaining to the previous hook.
TEST_F(EngineApiTest, RestartRetriesThreeTimesThenRefuses) {
  autoAnswerLeaves();
  std::vector<std::string> order;
  std::mutex orderMutex;
  auto record = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back(line);
  };
  delegate->onEventLine = [&](const std::string& line) {
    if (line.rfind("onChannelIdUpdated", 0) == 0) record(line);
  };
  // The previous hook is captured by value before being replaced, so the chained hook does not
  // call itself.
  auto previous = delegate->onHandedOut;
  delegate->onHandedOut = [&, previous](const HandedOut& h) {
    if (h.json["api"].asString() == "joinChannel") record("join " + h.json["data"]["channelId"].asString());
    previous(h);
  };
  KivoEngineKitBroadcastConfig config;
  config.rtmpUrl = "rtmp://127.0.0.1/live/x";
  config.bitrate = 1000;
  ASSERT_TRUE(kit->setBroadcastConfig(config));  // the broadcasting side retries its session
  ASSERT_TRUE(kit->createChannel("biz"));
  ASSERT_TRUE(kit->joinChannel(kit->channelID()));
  ASSERT_TRUE(delegate->waitFor("onCreateChannelSuccess"));
  auto m = manager();
  // For the i-th retry the test waits for the i-th id update. It then waits until `order` ends in
  // a join and holds 2i+1 entries (the first join plus i update/join pairs), for example 3 entries
  // after the first retry.
  for (int i = 1; i <= 3; ++i) {
    m->onRestart();
    ASSERT_TRUE(delegate->waitFor("onChannelIdUpdated", 5s, i)) << i;
    for (int k = 0; k < 200; ++k) {
      {
        std::lock_guard<std::mutex> lock(orderMutex);
        if (!order.empty() && order.back().rfind("join ", 0) == 0 && order.size() >= size_t(2 * i + 1)) break;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  // After three retries a fourth is refused, yet the retry count reads 4.
  EXPECT_FALSE(m->retryKivoSession(0));  // the fourth is refused
  EXPECT_EQ(m->kivoRetryCount(), 4);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(delegate->count("onChannelIdUpdated"), 3u);
  // Retrying must never leave the channel, and no further id update may arrive during the extra
  // 100 ms.
  EXPECT_EQ(delegate->count("onLeaveChannel"), 0u);
  std::lock_guard<std::mutex> lock(orderMutex);
  // The first join, then per retry: the new id reaches the host before its join goes out.
  ASSERT_EQ(order.size(), 7u);
  // Pairs sit at indices 1+2i and 2+2i (for i = 0 that is order[1] and order[2]), and each join
  // must carry the id announced just before it.
  for (int i = 0; i < 3; ++i) {
    const std::string updated = order[1 + 2 * i];
    const std::string join = order[2 + 2 * i];
    ASSERT_EQ(updated.rfind("onChannelIdUpdated ", 0), 0u);
    EXPECT_EQ(join, "join " + updated.substr(strlen("onChannelIdUpdated ")));
  }
}

// Without a broadcast config, a restart is not retried: the engine leaves with "service error" and
// the retry count stays 0. The test first waits until the join is handed out.
TEST_F(EngineApiTest, RestartWithoutBroadcastLeaves) {
  autoAnswerLeaves();
  ASSERT_TRUE(kit->createChannel("biz"));
  ASSERT_TRUE(kit->joinChannel(kit->channelID()));
  for (int i = 0; i < 200 && delegate->handedOutCount("joinChannel") < 1; ++i) std::this_thread::sleep_for(5ms);
  manager()->onRestart();
  ASSERT_TRUE(delegate->waitFor("onLeaveChannel service error"));
  EXPECT_EQ(manager()->kivoRetryCount(), 0);
}

// The same envelope goes out plain and then compressed, with distinct channel ids, so each waitFor
// proves that its own pass was dispatched.
TEST_F(EngineApiTest, IncomingSignallingCompressedOrPlain) {
  const std::string callee = "u1";
  for (bool compress : {false, true}) {
    delegate->clear();
    Json::Value m;
    m["api"] = "called";
    m["serviceName"] = "svc";
    m["data"]["channelId"] = compress ? "ch-z" : "ch-p";
    m["data"]["callId"] = "k";
    m["data"]["callerUserInfo"]["userId"] = "u9";
    m["data"]["callerUserInfo"]["role"] = 2;
    deliver(m, compress);
    ASSERT_TRUE(delegate->waitFor(std::string("onCalled ") + (compress ? "ch-z" : "ch-p")));
  }
}

// Bytes that are not UTF-8 text reach the engine as an empty message, which it ignores: a
// well-formed envelope with one stray byte calls nothing.
TEST_F(EngineApiTest, IncomingSignallingThatIsNotUtf8IsEmpty) {
  // Log lines are recorded as events so that the empty-message line can be counted below.
  delegate->recordLogLines = true;
  for (bool compress : {false, true}) {
    delegate->clear();
    Json::Value m;
    m["api"] = "called";
    m["serviceName"] = "svc";
    // The seqId is set here because this envelope bypasses deliver and its counter.
    m["seqId"] = compress ? "bad-z" : "bad";
    m["data"]["channelId"] = compress ? "ch-bad-z" : "ch-bad";
    m["data"]["callId"] = "k";
    m["data"]["callerUserInfo"]["userId"] = "u9";
    m["data"]["callerUserInfo"]["role"] = 2;
    // "@@" is a placeholder inside a JSON string that is later replaced by 0xFF 0xFE, bytes that
    // never occur in valid UTF-8, so only the text encoding is broken and the JSON structure is
    // not.
    m["data"]["ext"] = "@@";
    std::string text = Text(m);
    text.replace(text.find("@@"), 2, "\xff\xfe");
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (compress) bytes = *MFZLibUtils::dataUseZLibCompressWithData(bytes);
    kit->onRecvSignalingMessage(bytes);
    // A valid message after it is dispatched, so the bad one has been handled by then.
    m["data"]["channelId"] = "ch-good";
    m["data"]["ext"] = "";
    deliver(m, compress);
    ASSERT_TRUE(delegate->waitFor("onCalled ch-good"));
    EXPECT_EQ(delegate->count(std::string("onCalled ") + (compress ? "ch-bad-z" : "ch-bad")), 0u);
    // Because events were cleared at the start of the pass, exactly one empty-message line must
    // come from the bad envelope.
    size_t empty = 0;
    for (const auto& e : delegate->events())
      if (e.find("onRecvSignalingMessage 3 []") != std::string::npos) ++empty;
    EXPECT_EQ(empty, 1u) << compress;
  }
}

// A join reply carrying TURN credentials, and local SDP carrying ICE credentials and a
// fingerprint, are fed through the engine with host logging on.
TEST_F(EngineApiTest, SecretsNeverReachTheHostLog) {
  delegate->recordLogLines = true;
  ASSERT_TRUE(kit->createChannel("biz"));
  const std::string id = kit->channelID();
  ASSERT_TRUE(kit->joinChannel(id));
  for (int i = 0; i < 400 && delegate->handedOutCount("joinChannel") < 1; ++i) std::this_thread::sleep_for(5ms);
  Json::Value reply;
  reply["api"] = "joinChannel";
  reply["errorCode"] = 0;
  reply["data"]["channelId"] = id;
  Json::Value turn;
  turn["address"] = "turn:127.0.0.1:3478";
  turn["username"] = "turnuser-s3cret";
  turn["password"] = "turnpw-s3cret";
  reply["data"]["turnServers"].append(turn);
  reply["data"]["dynamicConfig"]["dapt"] = "0";
  deliver(reply, true);
  FakeMediaEngine::Current()->reportLocalSdpCandidates(
      "v=0\r\na=ice-ufrag:uf-s3cret\r\na=ice-pwd:pwd-s3cret-0123456789\r\n"
      "a=fingerprint:sha-256 AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89\r\n",
      true, {{"0", 0, "candidate:1 1 udp 1 127.0.0.1 5000 typ relay"}});
  // The media engine must still receive the real password, so the redaction applies only to what
  // is logged.
  ASSERT_EQ(FakeMediaEngine::Current()->lastConfig().turnServers.at(0).password, "turnpw-s3cret");
  size_t lines = 0;
  for (const auto& e : delegate->events()) {
    if (e.rfind("onKivoLog", 0) != 0) continue;
    ++lines;
    EXPECT_EQ(e.find("s3cret"), std::string::npos) << e;
    EXPECT_EQ(e.find("AB:CD:EF:01"), std::string::npos) << e;
  }
  // More than ten log lines must have been checked, so the secret checks above cannot pass by
  // finding nothing.
  EXPECT_GT(lines, 10u);
}

TEST_F(EngineApiTest, FacadeFiltersAndMappings) {
  FakeMediaEngine* fake = FakeMediaEngine::Current();
  struct Row {
    int32_t profile;
    const char* mediaCall;
  } profiles[] = {{2, "setChannelProfile 2 1"}, {3, "setChannelProfile 2 1"}, {-1, "setChannelProfile 2 1"},
                  {1, "setChannelProfile 0 1"}};
  // Profiles 2, 3 and -1 all map to media profile 2, and profile 1 maps to 0.
  for (const auto& r : profiles) {
    fake->clear();
    EXPECT_TRUE(kit->setChannelProfile(r.profile, true));
    EXPECT_EQ(fake->count(r.mediaCall), 1u) << r.profile;
  }
  struct VideoRow {
    int32_t profile;
    const char* mediaCall;
  } videos[] = {{0, "setVideoProfile 288 288 20 0"}, {12, "setVideoProfile 288 288 20 0"},
                {11, "setVideoProfile 1024 768 25 0"}, {1, "setVideoProfile 288 288 25 0"}};
  // Profiles 0 and 12 give 288x288 at 20 fps, profile 11 gives 1024x768 at 25 fps, and profile 1
  // gives 288x288 at 25 fps.
  for (const auto& r : videos) {
    fake->clear();
    EXPECT_TRUE(kit->setVideoProfile(r.profile, false, 0));
    EXPECT_EQ(fake->count(r.mediaCall), 1u) << r.profile;
  }
  // Views: switching and swapping need the views they act on.
  kit->switchCamera();
  EXPECT_EQ(fake->count("switchCamera"), 0u);
  EXPECT_TRUE(kit->startPreview());
  EXPECT_FALSE(kit->startPreview());
  EXPECT_TRUE(kit->isPreviewON());
  kit->swapScreen();
  EXPECT_EQ(fake->count("swapScreen"), 0u);
  kit->stopPreview();
  EXPECT_FALSE(kit->isPreviewON());
  EXPECT_TRUE(kit->setEnableSpeakerphone(true));
  EXPECT_TRUE(kit->isSpeakerphoneEnabled());
}

// Runs with no engine started: view, preview and join calls fail, mute and beauty calls still
// return true, and the version is empty.
TEST(EngineApiWithoutEngine, OperationsFailCleanly) {
  KIVOEngineKit* kit = KIVOEngineKit::getInstance();
  EXPECT_FALSE(kit->hasManager());
  EXPECT_FALSE(kit->setLocalView(nullptr));
  EXPECT_FALSE(kit->startPreview());
  EXPECT_FALSE(kit->joinChannel("x"));
  EXPECT_TRUE(kit->muteLocalVideoStream(true));
  EXPECT_TRUE(kit->enableFaceBeauty(true));
  EXPECT_EQ(kit->getVersion(), "");
  // A manager without a session (no native engine): views and preview fail, nothing crashes.
  auto holder = std::make_shared<KIVOManagerProtocol>();
  KivoManager manager(KivoManagerLiveOption(), holder);
  EXPECT_FALSE(manager.setLocalView(nullptr));
  EXPECT_FALSE(manager.setRemoteView(nullptr));
  EXPECT_FALSE(manager.startPreview());
  EXPECT_TRUE(manager.joinChannel("x"));
  EXPECT_EQ(manager.createChannel("biz"), "");
  EXPECT_FALSE(manager.initMediaEngine());
}

// A delegate that tears the engine down from inside a loop-thread callback.
class DestroyingDelegate : public RecordingDelegate {
 public:
  // destroy runs inside a callback on the loop thread. `destroyed` is atomic because the test
  // thread polls it.
  void onJoinChannelSuccess(const std::string& ch, int32_t t) override {
    RecordingDelegate::onJoinChannelSuccess(ch, t);
    KIVOEngineKit::getInstance()->destroy();
    destroyed = true;
  }
  std::atomic<bool> destroyed{false};
};

// The test polls up to 2 s for the callback, then checks that a new start succeeds after a manager
// was destroyed on its own loop thread.
TEST(EngineApiTeardown, DestroyFromTheLoopThread) {
  FakeMediaEngine::Install();
  auto d = std::make_shared<DestroyingDelegate>();
  KIVOEngineKit* kit = KIVOEngineKit::getInstance();
  ASSERT_TRUE(kit->sharedEngineWithOption(Options(), d));
  KivoManager_current()->onJoinChannelSuccess("c", 1);
  for (int i = 0; i < 400 && !d->destroyed; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(d->destroyed.load());
  EXPECT_FALSE(kit->hasManager());
  // The next start works (and reaps the manager destroyed on its own loop thread).
  ASSERT_TRUE(kit->sharedEngineWithOption(Options(), d));
  kit->destroy();
  FakeMediaEngine::Uninstall();
}

// A delegate that restarts the engine from inside a loop-thread callback.
class RestartingDelegate : public RecordingDelegate {
 public:
  // The engine is restarted with user u2 from inside the join callback, and the outcome is stored
  // for the polling test thread.
  void onJoinChannelSuccess(const std::string& ch, int32_t t) override {
    RecordingDelegate::onJoinChannelSuccess(ch, t);
    restarted = KIVOEngineKit::getInstance()->sharedEngineWithOption(Options("u2"), self);
    done = true;
  }
  // Held weakly because a shared_ptr to itself would keep the delegate alive for good.
  std::weak_ptr<KivoEngineDelegate> self;
  std::atomic<bool> restarted{false};
  std::atomic<bool> done{false};
};

TEST(EngineApiTeardown, RestartFromTheLoopThread) {
  FakeMediaEngine::Install();
  auto d = std::make_shared<RestartingDelegate>();
  d->self = d;
  KIVOEngineKit* kit = KIVOEngineKit::getInstance();
  ASSERT_TRUE(kit->sharedEngineWithOption(Options(), d));
  auto first = KivoManager_current();
  first->onJoinChannelSuccess("c", 1);
  // Drops the test's reference to the first manager before the restart replaces it.
  first.reset();
  for (int i = 0; i < 400 && !d->done; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(d->restarted.load());
  EXPECT_TRUE(kit->hasManager());
  kit->destroy();
  FakeMediaEngine::Uninstall();
}

// A delegate that takes the facade lock (leaveChannel) from inside an event while another
// thread destroys the engine under that lock.
class LeavingDelegate : public RecordingDelegate {
 public:
  // `entered` is set before the 50 ms sleep, so the test can call destroy while the delegate is
  // still inside the event; leaveChannel then needs the facade lock.
  void onUserJoinedChannel(const std::string& uid) override {
    entered = true;
    std::this_thread::sleep_for(50ms);
    KIVOEngineKit::getInstance()->leaveChannel("from delegate");
  }
  std::atomic<bool> entered{false};
};

TEST(EngineApiTeardown, DestroyWhileADelegateTakesTheFacadeLock) {
  FakeMediaEngine::Install();
  auto d = std::make_shared<LeavingDelegate>();
  KIVOEngineKit* kit = KIVOEngineKit::getInstance();
  ASSERT_TRUE(kit->sharedEngineWithOption(Options(), d));
  KivoManager_current()->onUserJoinedChannel("u2");
  // Polls for up to 30 s at 1 ms intervals for the delegate to enter the event.
  for (int i = 0; i < 30000 && !d->entered; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(d->entered.load());
  // Must not wait for the loop thread while holding the facade lock: the
  // delegate's leaveChannel would wait for that lock for good, and the test
  // run into its time-out.
  kit->destroy();
  EXPECT_FALSE(kit->hasManager());
  FakeMediaEngine::Uninstall();
}

// Three rounds. In each, three threads repeat facade calls and inject a raw restart envelope
// (seqIds x0, x1, x2) while the main thread destroys the engine after 20 ms. `stop` is set only
// after destroy returns, so the calls keep running across the teardown, and every thread is joined
// before the next start.
TEST(EngineApiTeardown, OperationsRacingAStop) {
  FakeMediaEngine::Install();
  KIVOEngineKit* kit = KIVOEngineKit::getInstance();
  auto d = std::make_shared<RecordingDelegate>();
  d->recordLogLines = true;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(kit->sharedEngineWithOption(Options(), d));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&, t] {
        const std::string text = R"({"api":"restart","seqId":"x)" + std::to_string(t) + R"(","data":{}})";
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        while (!stop) {
          kit->muteLocalVideoStream(true);
          kit->onRecvSignalingMessage(bytes);
          kit->setVideoProfile(3, false, 0);
          kit->getVersion();
        }
      });
    }
    std::this_thread::sleep_for(20ms);
    kit->destroy();
    stop = true;
    for (auto& t : threads) t.join();
  }
  FakeMediaEngine::Uninstall();
}

}  // namespace
