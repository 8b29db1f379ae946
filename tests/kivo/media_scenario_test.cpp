// The channel flow of the native engine with the real media engine: the join reply names the
// coturn fixture, the offer leaves with its relay candidate, the media server's answerer answers
// and ICE connects through the relay.
#include "kivo_log.h"
#include "kivo_media_engine_impl.h"
#include "kivo_native_engine_impl.h"
#include "kivo_sdp_text.h"
#include "kivo_timing.h"
#include "recording_engine_handler.h"
#include "recording_sinks.h"
#include "webrtc_answerer.h"
#include "test_time_scale.h"
#include "turn_fixture.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

// Password for the shared TURN user in the relay test. At the end, the test checks that neither
// captured stdout nor any recorded log line contains it.
const char* kSecretPassword = "Zq7turnSecret4Kivo";

// Standard output of a stretch of the test; given back to the terminal however the test ends.
class CapturedStdout {
 public:
  CapturedStdout() { testing::internal::CaptureStdout(); }
  // If the test ends before take() is called, for example after a failed ASSERT, the captured text
  // is fetched here and written to stderr so it is not lost. After take(), nothing is printed.
  ~CapturedStdout() {
    if (!taken_) std::fputs(take().c_str(), stderr);
  }
  // Ends the capture and returns everything written to stdout since construction. It also marks
  // the text as taken so the destructor does not print it again.
  std::string take() {
    taken_ = true;
    return testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

// Empty indentation keeps each envelope on one compact line, the text form that
// onRecvSignalingMessage receives.
std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

class MediaScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cast to the implementation type for its test hooks (mediaEngineForTests,
    // sendFakeVideoFrame). The instance is released in TearDown.
    engine = static_cast<KivoNativeEngineImpl*>(KivoConference_getInstance());
    engine->registerHandler(&handler);
    // Runs for each envelope the engine sends. A leave request is answered at once from inside the
    // callback and never queued, so next("leaveChannel") would wait forever. Every other envelope
    // is queued for next().
    handler.onSent = [this](const SentEnvelope& e) {
      const std::string api = e.json["api"].asString();
      if (api == "leaveChannel") {
        Json::Value reply;
        reply["api"] = "leaveChannel";
        reply["errorCode"] = 0;
        reply["data"]["channelId"] = e.json["data"]["channelId"];
        reply["data"]["ext"] = e.json["data"]["ext"];
        deliver(reply);
        return;
      }
      // The engine's thread appends here while next() reads on the test thread, so both sides hold
      // this mutex.
      std::lock_guard<std::mutex> lock(mutex);
      outgoing.push_back(e);
      cond.notify_all();
    };
    KivoUserInfo u;
    u.appkey = "ak";
    u.userId = "u1";
    u.deviceId = "dev-u1";
    u.platform = "LINUX";
    u.os = "Linux";
    u.sdkVersion = "0.0.9";
    u.serviceName = "svc";
    // A failed ASSERT in SetUp stops the test body from running.
    ASSERT_EQ(engine->initialize(u), 0);
    ASSERT_EQ(engine->initMediaEngine(), 0);
  }
  void TearDown() override {
    // The handler is cut off first because its callbacks touch this fixture's queue and deliver().
    engine->unRegisterHandler();
    engine->deInitMediaEngine();
    KivoConference_releaseInstance();
  }
  void deliver(Json::Value envelope) {
    // Each server envelope gets a unique seqId from the per-test counter: "srv1", then "srv2", and
    // so on. The envelope is taken by value, so the caller's copy is untouched.
    envelope["seqId"] = "srv" + std::to_string(++seq);
    engine->onRecvSignalingMessage(Text(envelope));
  }
  // The next outgoing envelope with this api (bounded wait).
  bool next(const std::string& api, SentEnvelope* out, std::chrono::milliseconds timeout = 15s) {
    // The whole queue is scanned, so envelopes of other apis stay queued in order while the first
    // match is copied out and erased. wait_for checks the predicate before sleeping, so an already
    // queued match returns at once. If none arrives in time, the result is false.
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, timeout, [&] {
      for (auto it = outgoing.begin(); it != outgoing.end(); ++it) {
        if (it->json["api"].asString() == api) {
          *out = *it;
          outgoing.erase(it);
          return true;
        }
      }
      return false;
    });
  }
  // Builds a successful joinChannel reply listing each TURN entry's address, username and password
  // in the given order.
  Json::Value joinReply(const std::string& channelId, const std::vector<KivoTurnServer>& turns) {
    Json::Value r;
    r["api"] = "joinChannel";
    r["errorCode"] = 0;
    r["data"]["channelId"] = channelId;
    r["data"]["channelConfig"]["outerBizId"] = "biz";
    // Set explicitly as an array so that an empty list is sent as [] rather than null. The no-TURN
    // test relies on this.
    r["data"]["turnServers"] = Json::Value(Json::arrayValue);
    for (const auto& t : turns) {
      Json::Value turn;
      turn["address"] = t.address;
      turn["username"] = t.username;
      turn["password"] = t.password;
      r["data"]["turnServers"].append(turn);
    }
    r["data"]["dynamicConfig"]["dapt"] = "1";  // no TURN probe
    // The send limits the server gives every call; without a maximum the
    // engine keeps no limits and its estimate starts from nothing (1 kb/s),
    // too little for pictures whose content a test reads.
    r["data"]["dynamicConfig"]["maxBitrate"] = "1500000";
    r["data"]["dynamicConfig"]["minBitrate"] = "300000";
    return r;
  }

  // Captures engine log lines. Tests search and wait on these lines, and read the qm values
  // recorded here.
  RecordingSinks sinks{KIVO_INFO};
  RecordingEngineHandler handler;
  KivoNativeEngineImpl* engine = nullptr;
  std::mutex mutex;
  std::condition_variable cond;
  std::deque<SentEnvelope> outgoing;
  // Starts at 0, so the first delivered envelope carries "srv1".
  int seq = 0;
};

}  // namespace

TEST_F(MediaScenarioTest, JoinThroughTheRelayWithTheMediaServer) {
  // The fixture's second user, whose password no log line or output may show.
  const KivoTurnServer turn = SharedTurn("kivo2", kSecretPassword);
  // Capture starts before the channel exists, so everything printed during join, ICE and leave is
  // checked at the end.
  CapturedStdout captured;
  const std::string id = engine->createChannel("biz");
  ASSERT_EQ(engine->joinChannel(id), 0);
  deliver(joinReply(id, {turn}));
  // The join reply alone must lead to peer connection creation, seen through its log line.
  EXPECT_FALSE(sinks.linesWith("KivoMediaEngineImpl::createPeerConnection min").empty());

  SentEnvelope offer;
  ASSERT_TRUE(next("sdpCandidate", &offer));
  const Json::Value& data = offer.json["data"];
  EXPECT_EQ(data["channelId"].asString(), id);
  EXPECT_EQ(data["sdpInfo"]["type"].asString(), "offer");
  // With one TURN entry, the offer carries exactly one candidate.
  ASSERT_EQ(data["candidateList"].size(), 1u);
  KivoCandidateFields fields;
  ASSERT_TRUE(KivoParseCandidate(data["candidateList"][0]["candidate"].asString(), &fields));
  EXPECT_EQ(fields.type, "relay");

  // The answerer is given the same TURN entry the engine received.
  WebRtcAnswerer answerer({{turn}});
  KivoSdpInfo answer;
  std::vector<KivoCandidateInfo> candidates;
  ASSERT_TRUE(answerer.answer(data["sdpInfo"]["sdp"].asString(),
                              {{data["candidateList"][0]["id"].asString(), data["candidateList"][0]["label"].asInt(),
                                data["candidateList"][0]["candidate"].asString()}},
                              &answer, &candidates));
  // Wraps the answer and the answerer's candidates into the server envelope that completes the
  // exchange.
  deliver(SdpCandidateCommand(id, answer, candidates));

  ASSERT_TRUE(handler.waitFor("onJoinChannelSuccess " + id, Scaled(10s)));
  // The line for state 2 is awaited first. The line for state 1 must then already be among the
  // recorded lines.
  ASSERT_TRUE(sinks.waitForLine("KivoNativeEngineImpl::OnIceConnectionChange 2", 1s));
  const auto ice1 = sinks.linesWith("KivoNativeEngineImpl::OnIceConnectionChange 1");
  EXPECT_FALSE(ice1.empty());
  SentEnvelope status;
  ASSERT_TRUE(next("reportStatus", &status, 5s));  // follows the success report
  EXPECT_EQ(status.json["data"]["userStatus"].asInt(), 20);
  EXPECT_EQ(handler.host.reportedStatuses(), std::vector<int>{20});
  EXPECT_EQ(sinks.qmValues("ice"), (std::vector<std::string>{"1", "2", "3", "4", "0"}));

  // The local candidate in use is the relay candidate.
  auto media = std::dynamic_pointer_cast<KivoMediaEngineImpl>(engine->mediaEngineForTests());
  ASSERT_NE(media, nullptr);
  GstElement* webrtc = media->webrtcForTests();
  ASSERT_NE(webrtc, nullptr);
  const auto types = SelectedLocalCandidateTypes(webrtc);
  // The element handed back holds a reference, which is released once the candidate types are
  // read.
  gst_object_unref(webrtc);
  EXPECT_EQ(types, std::vector<std::string>{"relay"});
  // The leave request is answered immediately by onSent, so onLeaveChannel follows without further
  // steps.
  engine->leaveChannel("");
  ASSERT_TRUE(handler.waitFor("onLeaveChannel", 5s));

  // No secret of the run in the clear: TURN password, ICE passwords, DTLS fingerprints.
  const std::string out = captured.take();
  std::vector<std::string> secrets{kSecretPassword};
  // For both the offer and the answer, the value after each attribute up to the line end counts as
  // a secret.
  for (const std::string& sdp : {data["sdpInfo"]["sdp"].asString(), answer.sdp}) {
    for (const char* attr : {"a=ice-pwd:", "a=fingerprint:sha-256 "}) {
      const size_t at = sdp.find(attr);
      ASSERT_NE(at, std::string::npos) << attr;
      const size_t start = at + std::strlen(attr);
      // If no line end follows, find_first_of returns npos and substr takes the rest of the
      // string.
      secrets.push_back(sdp.substr(start, sdp.find_first_of("\r\n", start) - start));
    }
  }
  // One TURN password, plus two SDPs × two attributes, gives 5.
  EXPECT_EQ(secrets.size(), 5u);
  // An empty capture would make every find below pass trivially.
  EXPECT_FALSE(out.empty());
  // Nor the SRTP keys GStreamer prints in its caps.
  EXPECT_FALSE(std::regex_search(out, std::regex("srtp-key=(\\(buffer\\))?[0-9a-fA-F]")));
  for (const auto& s : secrets) {
    // A very short extraction could match unrelated text by chance, so each secret must be at
    // least 8 characters.
    ASSERT_GE(s.size(), 8u);
    EXPECT_EQ(out.find(s), std::string::npos) << s;
    for (const auto& line : sinks.lines()) EXPECT_EQ(line.find(s), std::string::npos) << line;
  }
}

TEST_F(MediaScenarioTest, TwoTurnEntriesSendTheSecondCandidateOnItsOwn) {
  // A private coturn on 127.0.0.2 gives the second relay address.
  PrivateTurn second;
  // If the private coturn did not start, the test stops here.
  ASSERT_TRUE(second.started());
  const std::string id = engine->createChannel("biz");
  ASSERT_EQ(engine->joinChannel(id), 0);
  deliver(joinReply(id, {SharedTurn(), second.server()}));
  SentEnvelope offer, late;
  ASSERT_TRUE(next("sdpCandidate", &offer));
  // The offer still carries a single candidate. The second relay candidate must follow in its own
  // "candidate" envelope.
  EXPECT_EQ(offer.json["data"]["candidateList"].size(), 1u);
  ASSERT_TRUE(next("candidate", &late));
  const Json::Value& info = late.json["data"]["candidateInfo"];
  KivoCandidateFields fields;
  ASSERT_TRUE(KivoParseCandidate(info["candidate"].asString(), &fields));
  EXPECT_EQ(fields.type, "relay");
  EXPECT_EQ(info["label"].asInt(), 0);
  EXPECT_FALSE(info["id"].asString().empty());
  // The extra candidate is also reported in the engine's log with this text.
  EXPECT_FALSE(sinks.linesWith("OnIceCandidate error! total 2 turns, another 1 candidates here!").empty());
}

TEST_F(MediaScenarioTest, NoTurnEntryFailsTheLocalDescription) {
  const std::string id = engine->createChannel("biz");
  ASSERT_EQ(engine->joinChannel(id), 0);
  // An empty TURN list leaves the engine without a relay candidate. Generating the local
  // description times out, giving the onError below.
  deliver(joinReply(id, {}));
  ASSERT_TRUE(handler.waitFor("onError 6 -1 Generate local sdp & candidate timeout", 15s));
  SentEnvelope status;
  ASSERT_TRUE(next("reportStatus", &status, 5s));
  EXPECT_EQ(status.json["data"]["userStatus"].asInt(), 10);
  // No offer may leave when the local description failed.
  EXPECT_EQ(handler.host.count("sdpCandidate"), 0u);
}

TEST_F(MediaScenarioTest, TheMediaServerVanishingInterruptsThenLosesTheConnection) {
  KivoTiming timing = KivoGetTiming();
  // Far-end silence thresholds are shortened to 2 s and 5 s, so interruption and loss both fall
  // well inside the 30 s waits below.
  timing.farEndSilenceDisconnected = 2s;
  timing.farEndSilenceFailed = 5s;
  KivoSetTimingForTests(timing);
  // Restores the default timing however the test ends, including after a failed ASSERT.
  struct Reset {
    ~Reset() { KivoResetTiming(); }
  } reset;
  const KivoTurnServer turn = SharedTurn();
  const std::string id = engine->createChannel("biz");
  ASSERT_EQ(engine->joinChannel(id), 0);
  deliver(joinReply(id, {turn}));
  SentEnvelope offer;
  ASSERT_TRUE(next("sdpCandidate", &offer));
  const Json::Value& data = offer.json["data"];
  auto answerer = std::make_unique<WebRtcAnswerer>(WebRtcAnswerer::Options{{turn}});
  // The answerer sends audio so the engine hears the far end before it vanishes; silence is then
  // measured from real media.
  ASSERT_TRUE(answerer->startSendingAudio());
  KivoSdpInfo answer;
  std::vector<KivoCandidateInfo> candidates;
  ASSERT_TRUE(answerer->answer(data["sdpInfo"]["sdp"].asString(),
                               {{data["candidateList"][0]["id"].asString(), data["candidateList"][0]["label"].asInt(),
                                 data["candidateList"][0]["candidate"].asString()}},
                               &answer, &candidates));
  deliver(SdpCandidateCommand(id, answer, candidates));
  ASSERT_TRUE(handler.waitFor("onJoinChannelSuccess " + id, Scaled(10s)));
  ASSERT_TRUE(sinks.waitForLine("heard the far end", Scaled(10s)));
  const auto vanished = std::chrono::steady_clock::now();
  // Destroying the answerer stops its media, which starts the silence timers.
  answerer.reset();
  ASSERT_TRUE(handler.waitFor("onConnectionInterrupted", 30s));
  ASSERT_TRUE(handler.waitFor("onConnectionLost", 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - vanished, 30s);
  const auto events = handler.events();
  const auto interrupted = std::find_if(events.begin(), events.end(),
                                        [](const std::string& e) { return e.rfind("onConnectionInterrupted", 0) == 0; });
  const auto lost = std::find_if(events.begin(), events.end(),
                                 [](const std::string& e) { return e.rfind("onConnectionLost", 0) == 0; });
  // Both events are known to be present from the waits above, so neither iterator is end(). Their
  // order in the event list must be interrupted, then lost.
  EXPECT_LT(interrupted, lost);
}

// A leave and a new join with the same engine: host frames reach the media server in both calls
// (the local stream stays registered between the calls).
TEST_F(MediaScenarioTest, ALeaveAndANewJoinCarryHostFramesInBothCalls) {
  const KivoTurnServer turn = SharedTurn();
  ASSERT_EQ(engine->setVideoProfile(3, false, 1), 0);  // 640x360 at 20, host frames
  // Both calls run on the same engine without a new initialization.
  for (uint32_t round = 0; round < 2; ++round) {
    const std::string id = engine->createChannel("biz");
    ASSERT_EQ(engine->joinChannel(id), 0);
    deliver(joinReply(id, {turn}));
    SentEnvelope offer;
    ASSERT_TRUE(next("sdpCandidate", &offer)) << "call " << round;
    const Json::Value& data = offer.json["data"];
    WebRtcAnswerer answerer({{turn}});
    KivoSdpInfo answer;
    std::vector<KivoCandidateInfo> candidates;
    ASSERT_TRUE(answerer.answer(data["sdpInfo"]["sdp"].asString(),
                                {{data["candidateList"][0]["id"].asString(), data["candidateList"][0]["label"].asInt(),
                                  data["candidateList"][0]["candidate"].asString()}},
                                &answer, &candidates));
    deliver(SdpCandidateCommand(id, answer, candidates));
    ASSERT_TRUE(handler.waitFor("onJoinChannelSuccess " + id, Scaled(10s))) << "call " << round;
    // Host frames at 20 a second (a live source) until the media server has decoded ten of this call.
    const int w = 640, h = 360;
    // The schedule advances by exactly 50 ms per frame, so the time spent building a frame does
    // not slow the 20 per second pace.
    auto next = std::chrono::steady_clock::now();
    // At most 400 frames, about 20 s at this pace. The loop stops once the answerer has decoded
    // ten frames of this call.
    for (uint32_t i = 0; i < 400 && answerer.videoReceiver().frames().size() < 10; ++i) {
      // An I420 buffer of w*h*3/2 = 345600 bytes, all mid grey.
      std::vector<uint8_t> frame(w * h * 3 / 2, 128);
      for (int bit = 0; bit < 16; ++bit)
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) frame[y * w + bit * 16 + x] = ((1000 * round + i) >> bit) & 1 ? 235 : 16;
      // The Y plane starts at 0, U at w*h = 230400, and V at w*h*5/4 = 288000.
      engine->sendFakeVideoFrame(w, h, frame.data(), frame.data() + w * h, frame.data() + w * h * 5 / 4);
      next += 50ms;
      std::this_thread::sleep_until(next);
    }
    const auto frames = answerer.videoReceiver().frames();
    ASSERT_GE(frames.size(), 10u) << "call " << round;
    EXPECT_EQ(frames.back().width, w);
    // In round 1 an index of at least 1000 proves the decoded frame came from this call, not the
    // previous one.
    EXPECT_GE(frames.back().index, int64_t(1000 * round));
    // Clearing the handler keeps the previous round's onLeaveChannel from satisfying this round's
    // wait.
    handler.clear();
    engine->leaveChannel("");
    ASSERT_TRUE(handler.waitFor("onLeaveChannel", 5s)) << "call " << round;
  }
}

TEST_F(MediaScenarioTest, EveryStatisticsPeriodReachesTheHostAndTheUsageReport) {
  const KivoTurnServer turn = SharedTurn();
  const std::string id = engine->createChannel("biz");
  ASSERT_EQ(engine->joinChannel(id), 0);
  deliver(joinReply(id, {turn}));
  SentEnvelope offer;
  ASSERT_TRUE(next("sdpCandidate", &offer));
  const Json::Value& data = offer.json["data"];
  WebRtcAnswerer answerer({{turn}});
  // The tone gives the engine received audio, checked below through acrbr.
  ASSERT_TRUE(answerer.startSendingTone(1000));
  KivoSdpInfo answer;
  std::vector<KivoCandidateInfo> candidates;
  ASSERT_TRUE(answerer.answer(data["sdpInfo"]["sdp"].asString(),
                              {{data["candidateList"][0]["id"].asString(), data["candidateList"][0]["label"].asInt(),
                                data["candidateList"][0]["candidate"].asString()}},
                              &answer, &candidates));
  deliver(SdpCandidateCommand(id, answer, candidates));
  ASSERT_TRUE(handler.waitFor("onJoinChannelSuccess " + id, Scaled(10s)));
  // Two periods: two statistics callbacks and two performance records with the full key set.
  auto perfRecords = [this] {
    std::vector<Json::Value> out;
    for (const QmCall& call : sinks.qmCalls()) {
      Json::Value v;
      Json::CharReaderBuilder builder;
      std::string errors;
      std::istringstream in(call.arg);
      if (Json::parseFromStream(builder, in, &v, &errors) && v["mtp"].asString() == "perf") out.push_back(v);
    }
    return out;
  };
  // Polls every 50 ms for up to 12 s until two perf records exist.
  const auto end = std::chrono::steady_clock::now() + 12s;
  while (perfRecords().size() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  const std::vector<Json::Value> records = perfRecords();
  ASSERT_GE(records.size(), 2u);
  // Compared as a whole set, so a missing or extra key fails the check.
  const std::set<std::string> keys = {
      "vfri", "vfro", "vfrd", "vfrs", "vfrr", "vnr", "vns", "vaem", "vdm", "vmdm", "veup", "vjbm", "vrtt",
      "vcslr", "vcrlr", "width", "hight", "artt", "acslr", "acrlr", "acsbr", "acrbr", "albp", "alap", "alou",
      "amwt", "clca", "clcp", "clnt", "cltt", "crca", "crcp", "ccrb", "ccsb", "crtt", "baeb", "barb", "basb",
      "brb", "bteb", "btb", "channleId", "bizId", "user_id", "caFps", "preFps", "pvms", "currentTime", "facebt",
      "shenc", "mirror", "hwenc", "fcam", "preP", "gesRecog", "mtp", "bat", "sdkVersion", "cpu", "mem"};
  for (const Json::Value& r : records) {
    std::set<std::string> got;
    for (const std::string& k : r.getMemberNames()) got.insert(k);
    EXPECT_EQ(got, keys);
    EXPECT_EQ(r["channleId"].asString(), id);
    EXPECT_EQ(r["cltt"].asString(), "udp");
    // The local candidate reported in each record is UDP on the loopback address.
    EXPECT_EQ(r["clca"].asString(), "127.0.0.1");
  }
  EXPECT_GT(std::stoll(records.back()["acrbr"].asString()), 0);  // the answerer's tone arrives
  const std::vector<std::string> events = handler.events();
  // At least two statistics callbacks must have reached the host, one per period.
  EXPECT_GE(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("onKivoStats ", 0) == 0; }),
            2);
}
