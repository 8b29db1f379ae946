// The media engine on webrtcbin: creation, relay-only negotiation through the coturn fixture with
// the media server's answerer, candidate hand-ups, the gathering bound and the ICE-connected
// settings behind recording doubles.
#include "fake_media_engine.h"
#include "kivo_log.h"
#include "kivo_capture_format.h"
#include "kivo_log_redactor.h"
#include "kivo_media_engine_impl.h"
#include "kivo_sdp_text.h"
#include "kivo_timing.h"
#include "kivo_webrtc_log.h"
#include "recording_sinks.h"
#include "webrtc_answerer.h"
#include "test_time_scale.h"
#include "turn_fixture.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <regex>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

const char* kSecretPassword = "Zq7turnSecret4Kivo";

KivoTurnServer Turn(const std::string& user = "kivo", const std::string& password = "kivo",
                    const std::string& address = SharedTurnUrl()) {
  return KivoTurnServer{address, user, password};
}

// Records the media engine's reports; waits are bounded.
class MediaHandler : public KivoMediaEngineHandler {
 public:
  struct HandUp {
    KivoSdpInfo sdp;
    std::vector<KivoCandidateInfo> candidates;
    int32_t result = 0;
  };
  void onLocalSdpCandidatesReady(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates,
                                 int32_t result) override {
    std::lock_guard<std::mutex> lock(mutex);
    handUps.push_back({sdp, candidates, result});
    cond.notify_all();
  }
  void onLocalCandidateReady(const std::string& mid, int32_t label, const std::string& candidate) override {
    std::lock_guard<std::mutex> lock(mutex);
    late.push_back({mid, label, candidate});
    cond.notify_all();
  }
  void OnIceConnectionChange(int32_t state) override {
    std::lock_guard<std::mutex> lock(mutex);
    states.push_back(state);
    cond.notify_all();
  }
  bool waitForHandUp(std::chrono::milliseconds timeout = Scaled(10s)) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, timeout, [&] { return !handUps.empty(); });
  }
  bool waitForState(int state, std::chrono::milliseconds timeout = Scaled(10s)) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, timeout, [&] { return std::find(states.begin(), states.end(), state) != states.end(); });
  }
  bool waitForLate(size_t n, std::chrono::milliseconds timeout = Scaled(10s)) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, timeout, [&] { return late.size() >= n; });
  }
  HandUp first() {
    std::lock_guard<std::mutex> lock(mutex);
    return handUps.at(0);
  }
  std::vector<int> statesSeen() {
    std::lock_guard<std::mutex> lock(mutex);
    return states;
  }

  std::mutex mutex;
  std::condition_variable cond;
  std::vector<HandUp> handUps;
  std::vector<KivoCandidateInfo> late;
  std::vector<int> states;
};

class RecordingControls : public KivoAudioProcessorControl, public KivoBitrateControl {
 public:
  void setNoiseSuppressionLevel(int32_t level) override { add("ns " + std::to_string(level)); }
  void setSendVideoBitrate(int32_t start, int32_t min, int32_t max) override {
    add("bitrate " + std::to_string(start) + " " + std::to_string(min) + " " + std::to_string(max));
  }
  void setSendSideBweConfig(bool gccS, const int64_t* rtt, const float*, KivoBweThresholds t) override {
    add("bwe " + std::to_string(gccS ? 1 : 0) + " " + std::to_string(rtt[0]) + " " + std::to_string(t.networkGood) +
        " " + std::to_string(t.networkBad));
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(line);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

size_t CountLines(const std::string& sdp, const std::string& prefix) {
  size_t n = 0;
  size_t pos = 0;
  while ((pos = sdp.find(prefix, pos)) != std::string::npos) {
    if (pos == 0 || sdp[pos - 1] == '\n') ++n;
    pos += prefix.size();
  }
  return n;
}

std::string CandidateType(const std::string& line) {
  KivoCandidateFields f;
  return KivoParseCandidate(line, &f) ? f.type : "";
}

// One engine with its handler, initialised.
struct EngineUnderTest {
  EngineUnderTest() {
    engine = std::make_unique<KivoMediaEngineImpl>();
    engine->registerHandler(&handler);
    EXPECT_EQ(engine->init(false), 0);
    engine->attachAudioProcessor(&controls);
    engine->attachBitrateControl(&controls);
  }
  ~EngineUnderTest() {
    engine->unRegisterHandler();
    engine.reset();
  }
  MediaHandler handler;
  RecordingControls controls;
  std::unique_ptr<KivoMediaEngineImpl> engine;
};

KivoPeerConnectionConfig Config(std::vector<KivoTurnServer> turns) {
  KivoPeerConnectionConfig c;
  c.turnServers = std::move(turns);
  c.startBitrate = 800000;
  c.minBitrate = 100000;
  c.maxBitrate = 8000000;
  c.ns = 3;
  return c;
}

class TimingScope {
 public:
  explicit TimingScope(std::chrono::milliseconds gathering) {
    KivoTiming t = KivoGetTiming();
    t.gatheringTimeout = gathering;
    KivoSetTimingForTests(t);
  }
  ~TimingScope() { KivoResetTiming(); }
};

}  // namespace

TEST(MediaEngineCreate, DefaultIsWebrtcbinAndTheFakeStillReplacesIt) {
  RecordingSinks sinks(KIVO_INFO);
  std::unique_ptr<KivoMediaEngine> engine(KivoMediaEngine_create());
  ASSERT_NE(engine, nullptr);
  EXPECT_NE(dynamic_cast<KivoMediaEngineImpl*>(engine.get()), nullptr);
  EXPECT_EQ(sinks.linesWith("[KivoMediaEngine] create media-engine").size(), 1u);
  EXPECT_EQ(engine->init(false), 0);
  EXPECT_TRUE(engine->isSpeakerphoneEnabled());
  engine.reset();

  FakeMediaEngine::Install();
  std::unique_ptr<KivoMediaEngine> fake(KivoMediaEngine_create());
  EXPECT_NE(dynamic_cast<FakeMediaEngine*>(fake.get()), nullptr);
  fake.reset();
  FakeMediaEngine::Uninstall();
  std::unique_ptr<KivoMediaEngine> again(KivoMediaEngine_create());
  EXPECT_NE(dynamic_cast<KivoMediaEngineImpl*>(again.get()), nullptr);
}

TEST(MediaEngineCreate, DeInitWithoutInitOnlyLogs) {
  RecordingSinks sinks(KIVO_INFO);
  KivoMediaEngineImpl engine;
  EXPECT_EQ(engine.deInit(), 0);
  for (const char* line : {"[KivoMediaEngine] deInit", "[KivoMediaEngine] closePeerConnection",
                           "[KivoMediaEngine] DestroyPeerConnectionFactory",
                           "[KivoMediaEngine] destroy peer connection factory"})
    EXPECT_EQ(sinks.linesWith(line).size(), 1u) << line;
  EXPECT_TRUE(sinks.linesWith("close webrtc peer connection").empty());
  // Without init there is no peer connection to create.
  EXPECT_FALSE(engine.createPeerConnection(Config({})));
}

TEST(MediaEngineConfig, FlexfecRateAndAudioSettingsTable) {
  struct Row {
    int32_t afecrate;
    int32_t want;
    const char* line;
  } rows[] = {
      {300, 300, "createPeerConnection audioFecRate 300"},
      {301, 100, "exceptional audioFecRate, set to default fec_rate=100"},
      {-1, 100, "exceptional audioFecRate, set to default fec_rate=100"},
  };
  for (const Row& r : rows) {
    RecordingSinks sinks(KIVO_INFO);
    EngineUnderTest t;
    KivoPeerConnectionConfig c = Config({});
    c.afecrate = r.afecrate;
    c.afec = 1;
    c.anack = 1;
    c.ffmf = 6;
    c.ffmt = 1;
    ASSERT_TRUE(t.engine->createPeerConnection(c));
    const KivoAudioSettings s = t.engine->audioSettings();
    EXPECT_EQ(s.audioFlexfecRate, r.want) << r.afecrate;
    EXPECT_TRUE(s.enableAudioFlexfec);
    EXPECT_TRUE(s.enableAudioNack);
    EXPECT_EQ(s.audioFlexfecMaxFrames, 6);
    EXPECT_TRUE(s.audioFlexfecMode);
    EXPECT_EQ(sinks.linesWith(r.line).size(), 1u) << r.afecrate;
    EXPECT_EQ(sinks.linesWith("audio_fec is enabled").size(), 1u);
  }
}

TEST(MediaEngineGathering, NoTurnServerEndsWithMinusOne) {
  TimingScope timing(3s);
  RecordingSinks sinks(KIVO_INFO);
  EngineUnderTest t;
  ASSERT_TRUE(t.engine->createPeerConnection(Config({})));
  EXPECT_EQ(sinks.linesWith("turns size 0").size(), 1u);
  t.engine->createOffer();
  ASSERT_TRUE(t.handler.waitForHandUp(Scaled(10s)));
  const auto up = t.handler.first();
  EXPECT_EQ(up.result, -1);
  EXPECT_TRUE(up.candidates.empty());
  EXPECT_TRUE(up.sdp.isOffer);
  EXPECT_EQ(up.sdp.sdp.rfind("v=0", 0), 0u);
}

TEST(MediaEngineGathering, SilentTurnServerIsBoundedByTheGatheringTimeout) {
  // A UDP socket that swallows the allocation requests: gathering would run for many seconds.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string address = "turn:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  TimingScope timing(400ms);
  RecordingSinks sinks(KIVO_INFO);
  EngineUnderTest t;
  ASSERT_TRUE(t.engine->createPeerConnection(Config({Turn("kivo", "kivo", address)})));
  t.engine->createOffer();
  ASSERT_TRUE(t.handler.waitForHandUp(5s));
  EXPECT_EQ(t.handler.first().result, -1);
  EXPECT_EQ(sinks.linesWith("gathering counts as complete").size(), 1u);
  t.engine->closePeerConnection();
  close(fd);
  std::lock_guard<std::mutex> lock(t.handler.mutex);
  EXPECT_EQ(t.handler.handUps.size(), 1u);  // reported once
}

// ---- through coturn

TEST(MediaEngineRelay, OfferAnswerConnectAndApplyTheConnectedSettings) {
  RecordingSinks sinks(KIVO_INFO);
  EngineUnderTest t;
  ASSERT_TRUE(t.engine->createPeerConnection(Config({Turn()})));
  t.engine->createOffer();
  ASSERT_TRUE(t.handler.waitForHandUp());
  const auto up = t.handler.first();
  ASSERT_EQ(up.result, 0);
  ASSERT_EQ(up.candidates.size(), 1u);
  EXPECT_EQ(CandidateType(up.candidates[0].candidate), "relay");
  EXPECT_EQ(up.candidates[0].label, 0);
  EXPECT_EQ(up.candidates[0].id, KivoMidForMLine(up.sdp.sdp, 0));
  EXPECT_FALSE(up.candidates[0].id.empty());
  EXPECT_TRUE(up.sdp.isOffer);
  // The codecs and the payloaders' SSRCs are in the offer before any media flows.
  EXPECT_NE(up.sdp.sdp.find("a=rtpmap:111 OPUS/48000/2"), std::string::npos);
  EXPECT_NE(up.sdp.sdp.find("minptime=10;useinbandfec=1"), std::string::npos);
  EXPECT_NE(up.sdp.sdp.find("profile-level-id=640c1f"), std::string::npos);
  EXPECT_NE(up.sdp.sdp.find("a=ssrc:" + std::to_string(t.engine->audioSsrc())), std::string::npos);
  EXPECT_NE(up.sdp.sdp.find("a=ssrc:" + std::to_string(t.engine->videoSsrc())), std::string::npos);
  EXPECT_EQ(CountLines(up.sdp.sdp, "m="), 2u);
  EXPECT_NE(up.sdp.sdp.find("a=group:BUNDLE"), std::string::npos);

  WebRtcAnswerer answerer({{Turn()}});
  KivoSdpInfo answer;
  std::vector<KivoCandidateInfo> candidates;
  ASSERT_TRUE(answerer.answer(up.sdp.sdp, up.candidates, &answer, &candidates));
  ASSERT_FALSE(candidates.empty());
  t.engine->setRemoteSdpCandidates(answer, candidates);
  ASSERT_TRUE(t.handler.waitForState(2, Scaled(10s)));
  const auto states = t.handler.statesSeen();
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[0], 1);
  EXPECT_EQ(states[1], 2);
  EXPECT_EQ(sinks.linesWith("[KivoMediaEngine] set remote description success").size(), 1u);
  EXPECT_EQ((t.controls.calls()),
            (std::vector<std::string>{"ns 3", "bitrate 800000 300000 5000000", "bwe 1 -1 5 26"}));
  EXPECT_TRUE(answerer.waitForIceState(2, Scaled(10s))) << answerer.iceConnectionState();

  // Without the components behind them the settings name the missing link.
  t.engine->attachAudioProcessor(nullptr);
  t.engine->attachBitrateControl(nullptr);
  t.engine->closePeerConnection();
  EXPECT_EQ(sinks.linesWith("[KivoMediaEngine] close webrtc peer connection").size(), 1u);
}

TEST(MediaEngineRelay, TwoTurnServersGiveALateCandidate) {
  PrivateTurn second;
  ASSERT_TRUE(second.started());
  RecordingSinks sinks(KIVO_INFO);
  EngineUnderTest t;
  ASSERT_TRUE(t.engine->createPeerConnection(Config({Turn(), second.server("kivo2", kSecretPassword)})));
  t.engine->createOffer();
  ASSERT_TRUE(t.handler.waitForHandUp());
  ASSERT_TRUE(t.handler.waitForLate(1));
  EXPECT_EQ(t.handler.first().candidates.size(), 1u);
  {
    std::lock_guard<std::mutex> lock(t.handler.mutex);
    EXPECT_EQ(CandidateType(t.handler.late[0].candidate), "relay");
    EXPECT_EQ(t.handler.late[0].label, 0);
  }
  EXPECT_FALSE(sinks.linesWith("OnIceCandidate error! total 2 turns, another 1 candidates here!").empty());
  t.engine->closePeerConnection();
  for (const auto& line : sinks.lines()) EXPECT_EQ(line.find(kSecretPassword), std::string::npos) << line;
}

TEST(MediaEngineRelay, AnOfferHandedInIsAnsweredWithoutCreateAnswer) {
  RecordingSinks sinks(KIVO_INFO);
  EngineUnderTest a;
  EngineUnderTest b;
  KivoPeerConnectionConfig cb = Config({Turn()});
  cb.maxBitrate = 0;  // no bitrate call at all
  ASSERT_TRUE(a.engine->createPeerConnection(Config({Turn()})));
  ASSERT_TRUE(b.engine->createPeerConnection(cb));
  a.engine->createOffer();
  ASSERT_TRUE(a.handler.waitForHandUp());
  const auto offer = a.handler.first();
  ASSERT_EQ(offer.result, 0);
  b.engine->setRemoteSdpCandidates(offer.sdp, offer.candidates);
  ASSERT_TRUE(b.handler.waitForHandUp());
  const auto answer = b.handler.first();
  ASSERT_EQ(answer.result, 0);
  EXPECT_FALSE(answer.sdp.isOffer);
  EXPECT_TRUE(sinks.linesWith("[KivoMediaEngine] createAnswer").empty());
  a.engine->setRemoteSdpCandidates(answer.sdp, answer.candidates);
  ASSERT_TRUE(a.handler.waitForState(2));
  ASSERT_TRUE(b.handler.waitForState(2));
  EXPECT_EQ(b.controls.calls(), (std::vector<std::string>{"ns 3", "bwe 1 -1 5 26"}));
}

// ---- the stack's log lines

TEST(WebRtcLog, SecretsOfTheStackAreMasked) {
  struct Case {
    std::string in;
    std::vector<std::string> secrets;
    std::string kept;
  } cases[] = {
      {"adding turn server turn://kivo2:Zq7turnSecret4Kivo@127.0.0.2:3479", {"kivo2", kSecretPassword}, "@127.0.0.2:3479"},
      {"turns://u%40x:p%3Aw@host.test:5349?transport=tcp", {"u%40x", "p%3Aw"}, "@host.test:5349"},
      {"Agent 0x1 : STUN-CC REQ [127.0.0.1]:5000 --> [127.0.0.1]:6000, socket=3, pair=0x2 (c-id:1), tie=1, "
       "username='UFRAGAAA:UFRAGBBB' (17), password='ICEPASSWORD123' (14), prio=6e7f1eff, controlling.",
       {"UFRAGAAA", "ICEPASSWORD123"}, "prio=6e7f1eff"},
      {"Agent 0x1: added relay server [127.0.0.1]:3478 of type 0 to s/c 1/1 with user/pass : kivo2 -- Zq7turnSecret4Kivo",
       {kSecretPassword}, "added relay server [127.0.0.1]:3478"},
      {"remote certificate fingerprint sha-256 AB:CD:EF:01:23", {"AB:CD:EF:01:23"}, "remote certificate"},
      {"Expected field 'mki' in structure: application/x-srtp, srtp-key=(buffer)75bd00e1881cac76a4, "
       "srtp-cipher=(string)aes-128-icm;",
       {"75bd00e1881cac76a4"}, "srtp-cipher=(string)aes-128-icm"},
      {"(gstdtlsenc.c:653): received key: T7kfik+f+0fXW3tjaM9I0RRYqwU0qsw1azZF03ky",
       {"T7kfik+f+0fXW3tjaM9I0RRYqwU0qsw1azZF03ky"}, "(gstdtlsenc.c:653): received key: "},
  };
  for (const auto& c : cases) {
    const std::string red = KivoRedactedCopy(c.in);
    for (const auto& s : c.secrets) EXPECT_EQ(red.find(s), std::string::npos) << red;
    EXPECT_NE(red.find(c.kept), std::string::npos) << red;
    EXPECT_EQ(red.size(), c.in.size());
  }
}

namespace {

GST_DEBUG_CATEGORY_STATIC(kivo_test_category);

// Sets the stack's threshold for one test and restores the default.
class WebRtcThresholdScope {
 public:
  explicit WebRtcThresholdScope(int32_t level) : before_(KivoGetWebRtcLogThreshold()) {
    KivoSetWebRtcLogThreshold(level);
  }
  ~WebRtcThresholdScope() { KivoSetWebRtcLogThreshold(before_); }

 private:
  int32_t before_;
};

}  // namespace

TEST(WebRtcLog, GStreamerAndLibniceLinesReachTheLogFromTheThreshold) {
  KivoMediaEngineImpl engine;  // init brings up GStreamer and the hand-over
  ASSERT_EQ(engine.init(false), 0);
  GST_DEBUG_CATEGORY_INIT(kivo_test_category, "kivotest", 0, "communication library tests");
  RecordingSinks sinks(KIVO_TRACE);
  {
    WebRtcThresholdScope scope(3);
    const int line = __LINE__ + 1;
    GST_CAT_WARNING(kivo_test_category, "element warning %s", "w-at-3");
    GST_CAT_INFO(kivo_test_category, "info below the threshold %s", "i-at-3");
    const auto lines = sinks.linesWith("w-at-3");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[WebRTC] (media_engine_test.cpp:" + std::to_string(line) + "): element warning w-at-3"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("WARN"), std::string::npos);
    EXPECT_TRUE(sinks.linesWith("i-at-3").empty());
  }
  {
    WebRtcThresholdScope scope(4);
    GST_CAT_WARNING(kivo_test_category, "element warning %s", "w-at-4");
    GST_CAT_ERROR(kivo_test_category, "element error %s", "e-at-4");
    EXPECT_TRUE(sinks.linesWith("w-at-4").empty());
    EXPECT_EQ(sinks.linesWith("e-at-4").size(), 1u);
  }
  {
    WebRtcThresholdScope scope(5);
    GST_CAT_ERROR(kivo_test_category, "element error %s", "e-at-5");
    EXPECT_TRUE(sinks.linesWith("e-at-5").empty());
  }
  {
    // Every line the stack lets through takes the configured level, not its own severity.
    struct Case {
      int32_t webRtcLevel;
      const char* levelName;
    } cases[] = {{1, "DEBUG"}, {2, "INFO "}, {3, "WARN "}, {4, "ERROR"}};
    for (const auto& c : cases) {
      WebRtcThresholdScope scope(c.webRtcLevel);
      const std::string tag = "lvl-" + std::to_string(c.webRtcLevel);
      GST_CAT_ERROR(kivo_test_category, "element error %s", tag.c_str());
      const auto lines = sinks.linesWith(tag);
      ASSERT_EQ(lines.size(), 1u) << tag;
      EXPECT_NE(lines[0].find(std::string(" ") + c.levelName + " ["), std::string::npos) << lines[0];
    }
    // So a library threshold above the configured level drops the stack's warnings and errors.
    KivoSetLogLevel(KIVO_WARN);
    {
      WebRtcThresholdScope scope(2);
      GST_CAT_WARNING(kivo_test_category, "element warning %s", "w-quiet");
      GST_CAT_ERROR(kivo_test_category, "element error %s", "e-quiet");
    }
    KivoSetLogLevel(KIVO_TRACE);
    EXPECT_TRUE(sinks.linesWith("w-quiet").empty());
    EXPECT_TRUE(sinks.linesWith("e-quiet").empty());
  }
  {
    // libnice's debug lines carry ICE passwords and TURN credentials: they arrive masked.
    WebRtcThresholdScope scope(1);
    testing::internal::CaptureStdout();
    g_log("libnice", G_LOG_LEVEL_DEBUG, "Agent 0x1 : STUN-CC REQ username='UFRAGAAA:UFRAGBBB' (17), "
                                        "password='ICEPASSWORD123' (14), prio=1 nice-probe");
    g_log("libnice", G_LOG_LEVEL_DEBUG, "nice-probe added relay server [127.0.0.1]:3478 with user/pass : kivo2 -- %s",
          kSecretPassword);
    const std::string out = testing::internal::GetCapturedStdout();
    const auto lines = sinks.linesWith("nice-probe");
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) {
      EXPECT_EQ(l.find("ICEPASSWORD123"), std::string::npos) << l;
      EXPECT_EQ(l.find(kSecretPassword), std::string::npos) << l;
    }
    EXPECT_EQ(out.find("ICEPASSWORD123"), std::string::npos);
    EXPECT_EQ(out.find(kSecretPassword), std::string::npos);
    EXPECT_NE(out.find("nice-probe"), std::string::npos);
  }
}

// webrtcbin 1.22 does not notice on its own: silence after RTCP from the far end does.
TEST(MediaEngineRelay, TheFarEndVanishingGivesDisconnectedThenFailed) {
  KivoTiming timing = KivoGetTiming();
  timing.farEndSilenceDisconnected = 2s;  // RTP flows here: shorter bounds than the product's
  timing.farEndSilenceFailed = 5s;
  KivoSetTimingForTests(timing);
  struct Reset {
    ~Reset() { KivoResetTiming(); }
  } reset;
  RecordingSinks sinks(KIVO_INFO);
  EngineUnderTest t;
  ASSERT_TRUE(t.engine->createPeerConnection(Config({Turn()})));
  t.engine->createOffer();
  ASSERT_TRUE(t.handler.waitForHandUp());
  const auto up = t.handler.first();
  ASSERT_EQ(up.result, 0);
  auto answerer = std::make_unique<WebRtcAnswerer>(WebRtcAnswerer::Options{{Turn()}});
  ASSERT_TRUE(answerer->startSendingAudio());
  KivoSdpInfo answer;
  std::vector<KivoCandidateInfo> candidates;
  ASSERT_TRUE(answerer->answer(up.sdp.sdp, up.candidates, &answer, &candidates));
  t.engine->setRemoteSdpCandidates(answer, candidates);
  ASSERT_TRUE(t.handler.waitForState(2));
  ASSERT_TRUE(sinks.waitForLine("heard the far end", Scaled(10s)));
  // A far end that talks keeps the path connected past the silence bound.
  ASSERT_TRUE(sinks.waitForLine("heard the far end (RTCP)", Scaled(10s)));
  EXPECT_EQ(t.handler.statesSeen(), (std::vector<int>{1, 2, 3}));
  answerer.reset();
  ASSERT_TRUE(t.handler.waitForState(5, 30s));
  ASSERT_TRUE(t.handler.waitForState(4, 30s));
  const auto states = t.handler.statesSeen();
  const auto five = std::find(states.begin(), states.end(), 5);
  const auto four = std::find(states.begin(), states.end(), 4);
  EXPECT_LT(five, four);
}

// Runs in a child process of MediaEngineCreate.InitWithoutPluginsFails only.
TEST(MediaEngineChild, DISABLED_InitWithoutPlugins) {
  RecordingSinks sinks(KIVO_INFO);
  KivoMediaEngineImpl engine;
  EXPECT_EQ(engine.init(false), -1);
  const auto lines = sinks.linesWith("[KivoMediaEngine] Failed to CreatePeerConnectionFactory");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR"), std::string::npos);
  EXPECT_FALSE(engine.createPeerConnection(Config({Turn()})));
}

TEST(MediaEngineCreate, InitWithoutPluginsFails) {
  char dir[] = "/tmp/kivo-noplugins-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  const std::string cmd = "env GST_PLUGIN_SYSTEM_PATH_1_0=" + d + " GST_PLUGIN_PATH_1_0=" + d +
                          " GST_REGISTRY_1_0=" + d + "/registry.bin GST_REGISTRY_FORK=no "
                          "/proc/" + std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests "
                          "--gtest_filter=MediaEngineChild.DISABLED_InitWithoutPlugins >" + d + "/out.txt 2>&1";
  const int status = std::system(cmd.c_str());
  std::ifstream in(d + "/out.txt");
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_NE(out.find("[KivoMediaEngine] Failed to CreatePeerConnectionFactory"), std::string::npos);
  std::remove((d + "/out.txt").c_str());
  std::remove((d + "/registry.bin").c_str());
  rmdir(dir);
}

TEST(CaptureFormat, ChoiceTable) {
  const std::vector<KivoCaptureFormat> formats = {
      {1280, 720, 33333333, 0}, {640, 480, 33333333, 0}, {320, 240, 33333333, 0}, {160, 120, 33333333, 0}};
  struct Row {
    const char* name;
    bool constraints;
    KivoMandatoryConstraints mandatory;
    int width, height;
    int64_t interval;
    const char* logged;  // "" for no line
  } rows[] = {
      {"minimums 320x240", true, {{"minWidth", "320"}, {"minHeight", "240"}}, 320, 240, 33333333,
       "Best kivo capture format, width:320 height:240 fps:30"},
      {"no constraints", false, {}, 640, 480, 33333333, ""},
      {"screen 360/360 at most 15", true, {{"minWidth", "360"}, {"minHeight", "360"}, {"maxFrameRate", "15"}}, 640,
       480, 66666666, "Best kivo capture format, width:640 height:480 fps:15"},
      {"only minWidth", true, {{"minWidth", "320"}}, 640, 480, 33333333, ""},
      {"last of a repeated key", true, {{"minWidth", "1"}, {"minWidth", "1280"}, {"minHeight", "720"}}, 1280, 720,
       33333333, "Best kivo capture format, width:1280 height:720 fps:30"},
  };
  WebRtcThresholdScope scope(2);
  for (const Row& r : rows) {
    RecordingSinks sinks(KIVO_INFO);
    KivoCaptureFormat chosen;
    ASSERT_TRUE(KivoChooseCaptureFormat(formats, r.constraints ? &r.mandatory : nullptr, &chosen)) << r.name;
    EXPECT_EQ(chosen.width, r.width) << r.name;
    EXPECT_EQ(chosen.height, r.height) << r.name;
    EXPECT_EQ(chosen.interval, r.interval) << r.name;
    const auto lines = sinks.linesWith("Best kivo capture format");
    if (*r.logged) {
      ASSERT_EQ(lines.size(), 1u) << r.name;
      EXPECT_NE(lines[0].find(r.logged), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("[WebRTC] (kivo_capture_format.cpp:"), std::string::npos) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << r.name;
    }
  }
  // What the release's filter keeps for the screen case.
  const KivoMandatoryConstraints screen{{"minWidth", "360"}, {"minHeight", "360"}, {"maxFrameRate", "15"}};
  const auto kept = KivoFilterCaptureFormats(formats, &screen);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].width, 1280);
  EXPECT_EQ(kept[1].interval, 66666666);
}

TEST(MediaEngineRelay, RepeatedCyclesReleaseEverything) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    EngineUnderTest t;
    for (int pc = 0; pc < 3; ++pc) {
      {
        std::lock_guard<std::mutex> lock(t.handler.mutex);
        t.handler.handUps.clear();
        t.handler.states.clear();
      }
      ASSERT_TRUE(t.engine->createPeerConnection(Config({Turn()})));
      t.engine->createOffer();
      ASSERT_TRUE(t.handler.waitForHandUp()) << cycle << " " << pc;
      const auto up = t.handler.first();
      ASSERT_EQ(up.result, 0);
      WebRtcAnswerer answerer({{Turn()}});
      KivoSdpInfo answer;
      std::vector<KivoCandidateInfo> candidates;
      ASSERT_TRUE(answerer.answer(up.sdp.sdp, up.candidates, &answer, &candidates));
      t.engine->setRemoteSdpCandidates(answer, candidates);
      ASSERT_TRUE(t.handler.waitForState(2)) << cycle << " " << pc;
      t.engine->closePeerConnection();
    }
    EXPECT_EQ(t.engine->deInit(), 0);
    EXPECT_EQ(t.engine->init(false), 0);
  }
}

namespace {

GstPadProbeReturn DropAll(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }

// Silences a peer's outgoing RTP and RTCP while it lives.
class Silence {
 public:
  explicit Silence(WebRtcAnswerer& peer) {
    GstElement* rtpbin = peer.rtpbin();
    for (const char* name : {"send_rtp_src_0", "send_rtcp_src_0"}) {
      GstPad* pad = rtpbin ? gst_element_get_static_pad(rtpbin, name) : nullptr;
      if (!pad) continue;
      probes_.push_back({pad, gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER |
                                                                    GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                                DropAll, nullptr, nullptr)});
    }
    if (rtpbin) gst_object_unref(rtpbin);
  }
  ~Silence() {
    for (auto& p : probes_) {
      gst_pad_remove_probe(p.first, p.second);
      gst_object_unref(p.first);
    }
  }
  size_t pads() const { return probes_.size(); }

 private:
  std::vector<std::pair<GstPad*, gulong>> probes_;
};

}  // namespace

TEST(MediaEngineRelay, ReconnectingAppliesTheConnectedSettingsAgain) {
  KivoTiming timing = KivoGetTiming();
  timing.farEndSilenceDisconnected = 1500ms;
  timing.farEndSilenceFailed = 60s;
  KivoSetTimingForTests(timing);
  struct Reset {
    ~Reset() { KivoResetTiming(); }
  } reset;
  RecordingSinks sinks(KIVO_INFO);
  EngineUnderTest t;
  ASSERT_TRUE(t.engine->createPeerConnection(Config({Turn()})));
  t.engine->createOffer();
  ASSERT_TRUE(t.handler.waitForHandUp());
  WebRtcAnswerer answerer({{Turn()}});
  ASSERT_TRUE(answerer.startSendingAudio());
  KivoSdpInfo answer;
  std::vector<KivoCandidateInfo> candidates;
  ASSERT_TRUE(answerer.answer(t.handler.first().sdp.sdp, t.handler.first().candidates, &answer, &candidates));
  t.engine->setRemoteSdpCandidates(answer, candidates);
  ASSERT_TRUE(t.handler.waitForState(2));
  ASSERT_TRUE(sinks.waitForLine("heard the far end", Scaled(10s)));
  {
    Silence silence(answerer);
    ASSERT_EQ(silence.pads(), 2u);
    ASSERT_TRUE(t.handler.waitForState(5, Scaled(10s)));
  }
  // Packets again: connected, and the settings once more.
  {
    std::unique_lock<std::mutex> lock(t.handler.mutex);
    ASSERT_TRUE(t.handler.cond.wait_for(lock, Scaled(10s), [&] {
      return std::count(t.handler.states.begin(), t.handler.states.end(), 2) == 2;
    }));
  }
  const std::vector<std::string> once{"ns 3", "bitrate 800000 300000 5000000", "bwe 1 -1 5 26"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(t.controls.calls(), twice);
  const auto states = t.handler.statesSeen();
  EXPECT_EQ(std::vector<int>(states.begin(), states.begin() + 4), (std::vector<int>{1, 2, 3, 5}));
}
