// The audio path through a real call: the engine against the media server's answerer through the
// coturn fixture. The host's blocks reach the answerer as Opus it decodes and measures, the hooks
// see every block, the answerer's tone is decoded and played out, and the descriptions carry
// NACK feedback as configured.
#include "kivo_audio_path.h"
#include "kivo_handover.h"
#include "kivo_log.h"
#include "kivo_media_engine_impl.h"
#include "recording_sinks.h"
#include "webrtc_answerer.h"
#include "test_time_scale.h"
#include "turn_fixture.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

constexpr int16_t kToneAmplitude = 16000;

KivoTurnServer Turn() { return SharedTurn(); }

class AudioHandler : public KivoMediaEngineHandler {
 public:
  explicit AudioHandler(bool zeroAfterProcessing = false) : zero_(zeroAfterProcessing) {}
  void onLocalSdpCandidatesReady(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates,
                                 int32_t result) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!haveHandUp) {
      haveHandUp = true;
      sdpInfo = sdp;
      localCandidates = candidates;
      handUpResult = result;
    }
    cond.notify_all();
  }
  void OnIceConnectionChange(int32_t state) override {
    std::lock_guard<std::mutex> lock(mutex);
    states.push_back(state);
    cond.notify_all();
  }
  void onAudioFrameProcess(int32_t type, int16_t* samples, int32_t samplesPerChannel, int32_t sampleRate,
                           bool stereo) override {
    if (zero_ && type == 3) std::fill(samples, samples + samplesPerChannel * (stereo ? 2 : 1), int16_t(0));
    std::lock_guard<std::mutex> lock(mutex);
    types.push_back(type);
    if (samplesPerChannel != 480 || sampleRate != 48000 || !stereo) ++oddBlocks;
  }
  bool waitForHandUp() {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, Scaled(10s), [&] { return haveHandUp; });
  }
  bool waitForConnected() {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, Scaled(10s), [&] { return std::find(states.begin(), states.end(), 2) != states.end(); });
  }
  std::vector<int32_t> hookTypes() {
    std::lock_guard<std::mutex> lock(mutex);
    return types;
  }

  std::mutex mutex;
  std::condition_variable cond;
  bool haveHandUp = false;
  KivoSdpInfo sdpInfo;
  std::vector<KivoCandidateInfo> localCandidates;
  int32_t handUpResult = -2;
  std::vector<int32_t> states;
  std::vector<int32_t> types;
  int oddBlocks = 0;

 private:
  bool zero_;
};

KivoPeerConnectionConfig Config(int32_t anack = 0) {
  KivoPeerConnectionConfig c;
  c.turnServers = {Turn()};
  c.startBitrate = 800000;
  c.minBitrate = 100000;
  c.maxBitrate = 8000000;
  c.ns = 3;
  c.anack = anack;
  return c;
}

// An engine connected to an answerer.
struct Call {
  Call(bool externalAudio, bool zeroAfterProcessing = false, int32_t anack = 0)
      : handler(zeroAfterProcessing), engine(std::make_unique<KivoMediaEngineImpl>()) {
    engine->registerHandler(&handler);
    EXPECT_EQ(engine->init(externalAudio), 0);
    config = Config(anack);
  }
  ~Call() {
    engine->unRegisterHandler();
    engine.reset();
  }
  // The answerer's own audio (if any) must be set up before this. munge, when given, changes the
  // answer's text before the engine applies it.
  void connect(const std::function<std::string(const std::string&)>& munge = nullptr) {
    ASSERT_TRUE(engine->createPeerConnection(config));
    engine->createOffer();
    ASSERT_TRUE(handler.waitForHandUp());
    ASSERT_EQ(handler.handUpResult, 0);
    KivoSdpInfo answer;
    std::vector<KivoCandidateInfo> candidates;
    ASSERT_TRUE(answerer.answer(handler.sdpInfo.sdp, handler.localCandidates, &answer, &candidates));
    if (munge) answer.sdp = munge(answer.sdp);
    engine->setRemoteSdpCandidates(answer, candidates);
    ASSERT_TRUE(handler.waitForConnected());
    ASSERT_TRUE(answerer.waitForIceState(2, Scaled(10s)));
  }

  AudioHandler handler;
  std::unique_ptr<KivoMediaEngineImpl> engine;
  KivoPeerConnectionConfig config;
  WebRtcAnswerer answerer{WebRtcAnswerer::Options{{Turn()}}};
};

// The host's side: 441-sample stereo blocks of a 1 kHz sine at 44,100 Hz, at the pace of real
// audio (the studio hands over its mix as it is produced). steps run at chosen moments of the
// pushed sound (ms since its start, before the block of that moment goes in).
void PushTone(KivoMediaEngine& engine, std::chrono::milliseconds length, uint16_t delayMs,
              const std::map<int, std::function<void()>>& steps = {}) {
  const int blocks = static_cast<int>(length.count() / 10);
  std::vector<int16_t> block(441 * 2);
  uint64_t t = 0;
  auto next = std::chrono::steady_clock::now();
  for (int b = 0; b < blocks; ++b) {
    auto step = steps.find(b * 10);
    if (step != steps.end()) step->second();
    for (int i = 0; i < 441; ++i, ++t) {
      const auto v = static_cast<int16_t>(kToneAmplitude * std::sin(2.0 * M_PI * 1000.0 * t / 44100.0));
      block[2 * i] = block[2 * i + 1] = v;
    }
    engine.sendFakeAudioFrame(block.data(), 441, 4, 2, 44100, delayMs);
    next += 10ms;
    std::this_thread::sleep_until(next);
  }
}

// A stereo stream at the playout's tap, kept as its left channel.
class PlayoutTap {
 public:
  void add(const int16_t* samples, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < n; ++i) left_.push_back(samples[2 * i]);
    cond_.notify_all();
  }
  bool waitFor(size_t samples, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [&] { return left_.size() >= samples; });
  }
  std::vector<int16_t> left() {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<int16_t> left_;
};

}  // namespace

TEST(MediaAudioRelay, TheHostsToneReachesTheAnswerer) {
  RecordingSinks sinks(KIVO_INFO);
  // As the studio's host: its delay of 70,000 ms arrives as 16 bits.
  const uint16_t hostDelay = static_cast<uint16_t>(70000u);
  struct Row {
    bool zeroAfterProcessing;
    std::chrono::milliseconds length;
  };
  for (const Row& row : {Row{false, 5000ms}, Row{true, 1000ms}}) {
    sinks.clear();
    Call call(true, row.zeroAfterProcessing);
    KivoAudioPath* audio = call.engine->audioPath();
    ASSERT_NE(audio, nullptr);
    // External capture: no microphone, no recording devices, and starting recording succeeds.
    EXPECT_EQ(audio->recordingDeviceCount(), 0);
    EXPECT_EQ(audio->startRecording(), 0);
    EXPECT_EQ(audio->playoutDelayMs(), 0);
    ASSERT_TRUE(call.engine->createPeerConnection(call.config));
    // Blocks before any audio is negotiated go nowhere, without a word.
    const size_t linesBefore = sinks.linesWith("[KIVO]").size();
    std::vector<int16_t> early(882, 1000);
    for (int i = 0; i < 20; ++i) call.engine->sendFakeAudioFrame(early.data(), 441, 4, 2, 44100, 0);
    EXPECT_EQ(sinks.linesWith("[KIVO]").size(), linesBefore);
    EXPECT_TRUE(call.handler.hookTypes().empty());
    call.engine->closePeerConnection();
    ASSERT_NO_FATAL_FAILURE(call.connect());
    // Audio goes out once DTLS has keyed the path too, and the far end hears once it has keys.
    ASSERT_TRUE(audio->waitForSending(Scaled(10s)));
    ASSERT_TRUE(call.answerer.waitForPeerConnected(Scaled(10s)));
    EXPECT_FALSE(audio->hasMicrophoneElement());
    // The connected state set the configured suppression (3: low) on the engine's own processor.
    EXPECT_EQ(audio->processor().noiseSuppressionMode(), KivoAudioSendProcessor::NsMode::kLow);
    EXPECT_EQ(sinks.linesWith("WebRtcVoiceEngine::setNoiseSuppressionLevel, 3").size(), 1u);
    audio->takeLevels();

    PushTone(*call.engine, row.length, hostDelay);
    ASSERT_TRUE(call.answerer.waitForAudioToEnd(600ms, 20s));
    const auto heard = call.answerer.receivedAudio();
    std::cout << "answerer heard " << heard.seconds << " s at " << heard.frequencyHz << " Hz, peak " << heard.peak
              << "\n";
    const double seconds = row.length.count() / 1000.0;
    EXPECT_GE(heard.seconds, seconds - 0.2) << heard.seconds;
    EXPECT_LE(heard.seconds, seconds + 0.2) << heard.seconds;
    if (row.zeroAfterProcessing) {
      EXPECT_LT(heard.peak, kToneAmplitude / 100) << heard.peak;
    } else {
      EXPECT_GE(heard.frequencyHz, 980);
      EXPECT_LE(heard.frequencyHz, 1020);
      EXPECT_GT(heard.peak, kToneAmplitude / 4);
    }
    // Type 4 then type 3 for every 10-ms block, 100 a second.
    const auto types = call.handler.hookTypes();
    const double blocks = seconds * 100;
    EXPECT_GE(types.size(), static_cast<size_t>(2 * blocks - 4));
    EXPECT_LE(types.size(), static_cast<size_t>(2 * blocks));
    for (size_t i = 0; i < types.size(); ++i) ASSERT_EQ(types[i], i % 2 == 0 ? 4 : 3) << i;
    EXPECT_EQ(call.handler.oddBlocks, 0);
    // The delay sum reached the processing: 4,464 plus the playout delay (nothing received).
    EXPECT_EQ(audio->processor().streamDelayMs(), 4464 + audio->playoutDelayMs());
    const auto levels = audio->takeLevels();
    EXPECT_GT(levels.rawRecord, kToneAmplitude - 200);
    EXPECT_GT(levels.input, 0);
    EXPECT_TRUE(sinks.linesWith("RecordedDataIsAvailable fail").empty());
    EXPECT_TRUE(sinks.linesWith("pipeline error").empty());
  }
}

TEST(MediaAudioRelay, TheAnswerersToneIsDecodedAndPlayedOutWithoutAMicrophone) {
  RecordingSinks sinks(KIVO_INFO);
  Call call(false);
  KivoAudioPath* audio = call.engine->audioPath();
  ASSERT_NE(audio, nullptr);
  PlayoutTap tap;
  audio->setPlayoutTapForTests([&](const int16_t* s, size_t n) { tap.add(s, n); });
  // One packet in 20 never reaches the engine.
  ASSERT_TRUE(call.answerer.startSendingTone(1000, 20));
  ASSERT_NO_FATAL_FAILURE(call.connect());
  ASSERT_TRUE(tap.waitFor(3 * 48000, 20s));
  audio->setPlayoutTapForTests(nullptr);
  const auto left = tap.left();
  const double hz = DominantFrequency(left.data() + left.size() - 48000, 48000, 48000);
  EXPECT_NEAR(hz, 1000, 20);
  EXPECT_GT(audio->takeLevels().output, 0);
  auto buffer = audio->receiveBuffer();
  ASSERT_NE(buffer, nullptr);
  const auto counters = buffer->counters();
  EXPECT_GT(call.answerer.droppedPackets(), 0u);
  EXPECT_GT(counters.concealedFrames, 0u);
  EXPECT_EQ(counters.decodeErrors, 0u);
  EXPECT_TRUE(sinks.linesWith("decode failed").empty());
  EXPECT_TRUE(sinks.linesWith("pipeline error").empty());
  // No device here: one line says so and nothing repeats it (CI has no audio server; a machine
  // with one records from it instead).
  if (!audio->hasMicrophoneElement()) {
    EXPECT_EQ(sinks.linesWith("no microphone").size(), 1u);
    EXPECT_EQ(audio->recordingDeviceCount(), 0);
    // Nor does the next peer connection of the same engine look again.
    call.engine->closePeerConnection();
    ASSERT_TRUE(call.engine->createPeerConnection(call.config));
    EXPECT_EQ(sinks.linesWith("no microphone").size(), 1u);
    EXPECT_EQ(sinks.linesWith("no audio output device").size(), 1u);
  }
  // Without external audio the host's blocks are not taken.
  std::vector<int16_t> block(882, 1000);
  call.engine->sendFakeAudioFrame(block.data(), 441, 4, 2, 44100, 0);
  EXPECT_TRUE(call.handler.hookTypes().empty());
}

TEST(MediaAudioRelay, NackFeedbackInTheOfferFollowsTheSetting) {
  for (int32_t anack : {1, 0}) {
    Call call(true, false, anack);
    ASSERT_TRUE(call.engine->createPeerConnection(call.config));
    call.engine->createOffer();
    ASSERT_TRUE(call.handler.waitForHandUp());
    const std::string& sdp = call.handler.sdpInfo.sdp;
    EXPECT_EQ(sdp.find("a=rtcp-fb:111 nack\r\n") != std::string::npos, anack == 1) << anack;
    EXPECT_NE(sdp.find("a=rtpmap:111 OPUS/48000/2"), std::string::npos);
    ASSERT_NE(call.engine->audioPath()->receiveBuffer(), nullptr);
  }
}

namespace {

// The description with opus NACK feedback removed, or added after the opus rtpmap line.
std::string WithOpusNack(std::string sdp, bool nack) {
  const std::string line = "a=rtcp-fb:111 nack\r\n";
  for (size_t at; (at = sdp.find(line)) != std::string::npos;) sdp.erase(at, line.size());
  if (nack) {
    const size_t rtpmap = sdp.find("a=rtpmap:111 ");
    if (rtpmap != std::string::npos) sdp.insert(sdp.find("\r\n", rtpmap) + 2, line);
  }
  return sdp;
}

}  // namespace

// The late-packet rule is on only once both sides agree on audio NACK: this side asks for it
// (anack 1, so its offer gives opus "nack") and the far end's answer gives it too. A packet with
// the last decoded timestamp, handed to the live call's receive buffer, is then dropped with the
// rule's line; otherwise it is inserted.
TEST(MediaAudioRelay, TheLatePacketRuleWaitsForBothSidesToAgreeOnNack) {
  struct Row {
    int32_t anack;
    bool answerNack;
  } rows[] = {{1, true}, {1, false}, {0, true}, {0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE("anack " + std::to_string(row.anack) + ", answer nack " + std::to_string(row.answerNack));
    RecordingSinks sinks(KIVO_INFO);
    const bool agreed = row.anack == 1 && row.answerNack;
    Call call(false, false, row.anack);
    KivoAudioPath* audio = call.engine->audioPath();
    PlayoutTap tap;
    audio->setPlayoutTapForTests([&](const int16_t* s, size_t n) { tap.add(s, n); });
    ASSERT_TRUE(call.answerer.startSendingTone(1000));
    ASSERT_NO_FATAL_FAILURE(call.connect([&](const std::string& sdp) { return WithOpusNack(sdp, row.answerNack); }));
    EXPECT_EQ(call.handler.sdpInfo.sdp.find("a=rtcp-fb:111 nack\r\n") != std::string::npos, row.anack == 1);
    const char* line[] = {"audio nack local:0 remote:0 negotiated:0", "audio nack local:0 remote:1 negotiated:0",
                          "audio nack local:1 remote:0 negotiated:0", "audio nack local:1 remote:1 negotiated:1"};
    EXPECT_EQ(sinks.linesWith(line[row.anack * 2 + (row.answerNack ? 1 : 0)]).size(), 1u);
    auto buffer = audio->receiveBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->nackEnabled(), agreed);
    // The answerer's tone is being decoded: a packet of the last decoded timestamp is late.
    ASSERT_TRUE(tap.waitFor(48000, 20s));
    audio->setPlayoutTapForTests(nullptr);
    const uint32_t last = buffer->lastDecodedTimestamp();
    ASSERT_NE(last, 0u);
    const uint8_t silence[] = {0xfc, 0xff, 0xfe};
    EXPECT_EQ(buffer->insertPacket(7, last, silence, sizeof silence), 0);
    // The live stream may bring late packets of its own on a loaded machine (the rule drops
    // those too): the check names this packet.
    const std::string ours = " receive old packet timestamp: " + std::to_string(last) + " packet sequence_number:7";
    EXPECT_EQ(sinks.linesWith(ours).size(), agreed ? 1u : 0u);
    if (agreed) {
      EXPECT_GE(buffer->counters().droppedLate, 1u);
    } else {
      EXPECT_EQ(buffer->counters().droppedLate, 0u);
      EXPECT_TRUE(sinks.linesWith("InsertPacketInternal::receive old packet, ").empty());
    }
  }
}

// The same agreement when the engine answers: both engines' receive buffers apply the rule only
// when both asked for NACK, and the answering engine describes "nack" only then.
TEST(MediaAudioRelay, AnAnsweringEngineAgreesOnNackOnlyWhenBothSidesAsk) {
  struct Row {
    int32_t offerer, answerer;
  } rows[] = {{1, 1}, {1, 0}, {0, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE("offerer " + std::to_string(row.offerer) + ", answerer " + std::to_string(row.answerer));
    const bool agreed = row.offerer == 1 && row.answerer == 1;
    Call a(true, false, row.offerer), b(true, false, row.answerer);
    ASSERT_TRUE(a.engine->createPeerConnection(a.config));
    ASSERT_TRUE(b.engine->createPeerConnection(b.config));
    a.engine->createOffer();
    ASSERT_TRUE(a.handler.waitForHandUp());
    b.engine->setRemoteSdpCandidates(a.handler.sdpInfo, a.handler.localCandidates);
    ASSERT_TRUE(b.handler.waitForHandUp());
    ASSERT_EQ(b.handler.handUpResult, 0);
    const std::string answer = b.handler.sdpInfo.sdp;
    EXPECT_FALSE(b.handler.sdpInfo.isOffer);
    EXPECT_EQ(answer.find("a=rtcp-fb:111 nack\r\n") != std::string::npos, agreed) << answer;
    a.engine->setRemoteSdpCandidates(b.handler.sdpInfo, b.handler.localCandidates);
    EXPECT_EQ(a.engine->audioPath()->receiveBuffer()->nackEnabled(), agreed);
    EXPECT_EQ(b.engine->audioPath()->receiveBuffer()->nackEnabled(), agreed);
    ASSERT_TRUE(a.handler.waitForConnected());
    ASSERT_TRUE(b.handler.waitForConnected());
  }
}

TEST(MediaAudioRelay, HooksRegisteredWhileBlocksFlow) {
  Call call(true);
  ASSERT_NO_FATAL_FAILURE(call.connect());
  ASSERT_TRUE(call.engine->audioPath()->waitForSending(Scaled(10s)));
  KivoAudioSendProcessor& processor = call.engine->audioPath()->processor();
  struct Counting : KivoMediaProcess {
    std::atomic<int> calls{0};
    void Process(int32_t, int32_t, int16_t*, size_t, int32_t, bool) override { ++calls; }
  } a, b;
  std::atomic<bool> done{false};
  std::thread registrar([&] {
    for (int i = 0; !done; ++i) {
      Counting& c = i % 2 ? a : b;
      processor.registerExternalMediaProcessing(&c, 3);
      processor.registerExternalMediaProcessing(&c, 4);
      processor.registerExternalMediaProcessing(&c, 2);
    }
  });
  PushTone(*call.engine, 500ms, 0);
  done = true;
  registrar.join();
  EXPECT_GT(a.calls + b.calls, 0);
  // The engine's own callback back in place for the rest of the call.
  call.engine->audioPath()->registerProcessing();
}

// Muting the local sound silences what the far end decodes within 200 ms of the pushed stream,
// and unmuting brings the tone back as promptly. Placed on the stream: the far end's decoded
// sound ends with the last block pushed, so a moment of the pushed sound lies that far back
// from its end. A mute stored before the track exists holds from the first packet.
TEST(MediaAudioRelay, MutingTheLocalSoundSilencesWhatTheFarEndHears) {
  struct Row {
    const char* name;
    bool mutedBeforeTheCall;
    int muteAtMs, unmuteAtMs, lengthMs;
  };
  for (const Row& row : {Row{"mute during the call", false, 1000, 2000, 3000},
                         Row{"muted before the track exists", true, 0, 1000, 2000}}) {
    SCOPED_TRACE(row.name);
    Call call(true);
    if (row.mutedBeforeTheCall) EXPECT_FALSE(call.engine->muteLocalAudioStream(true));  // no track yet
    ASSERT_NO_FATAL_FAILURE(call.connect());
    ASSERT_TRUE(call.engine->audioPath()->waitForSending(Scaled(10s)));
    ASSERT_TRUE(call.answerer.waitForPeerConnected(Scaled(10s)));
    std::vector<bool> answers;
    std::map<int, std::function<void()>> steps;
    if (!row.mutedBeforeTheCall)
      steps[row.muteAtMs] = [&] { answers.push_back(call.engine->muteLocalAudioStream(true)); };
    steps[row.unmuteAtMs] = [&] { answers.push_back(call.engine->muteLocalAudioStream(false)); };
    PushTone(*call.engine, std::chrono::milliseconds(row.lengthMs), 0, steps);
    for (bool answer : answers) EXPECT_TRUE(answer);  // the track's answer
    ASSERT_TRUE(call.answerer.waitForAudioToEnd(600ms, 20s));
    const auto heard = call.answerer.receivedAudio();
    const QuietRun quiet = LongestQuietRun(heard.pcm, 48000, kToneAmplitude / 100);
    ASSERT_TRUE(quiet.found);
    std::cout << row.name << ": quiet from " << quiet.startFromEndMs << " to " << quiet.endFromEndMs
              << " ms before the end of " << heard.seconds << " s\n";
    const double muteFromEnd = row.lengthMs - row.muteAtMs, unmuteFromEnd = row.lengthMs - row.unmuteAtMs;
    // Never before the switch (one packet and the codec's delay of slack), at most 200 ms after.
    if (!row.mutedBeforeTheCall) {
      EXPECT_LE(quiet.startFromEndMs, muteFromEnd + 40);
      EXPECT_GE(quiet.startFromEndMs, muteFromEnd - 200);
    }
    EXPECT_LE(quiet.endFromEndMs, unmuteFromEnd + 40);
    EXPECT_GE(quiet.endFromEndMs, unmuteFromEnd - 200);
    // The tone is back for the rest.
    const size_t last = 48000 / 2;
    ASSERT_GT(heard.pcm.size(), last);
    EXPECT_NEAR(DominantFrequency(heard.pcm.data() + heard.pcm.size() - last, last, 48000), 1000, 20);
    EXPECT_GT(PeakLevel(heard.pcm.data() + heard.pcm.size() - last, last), kToneAmplitude / 4);
  }
}

// Muting the far end's sound silences its playout (at the playout's tap) within 200 ms of the
// played stream, and unmuting brings the tone back; a mute set before the far end's audio
// arrives holds from its first sample.
TEST(MediaAudioRelay, MutingTheRemoteSoundSilencesItsPlayout) {
  Call call(false);
  KivoAudioPath* audio = call.engine->audioPath();
  PlayoutTap tap;
  audio->setPlayoutTapForTests([&](const int16_t* s, size_t n) { tap.add(s, n); });
  ASSERT_TRUE(call.answerer.startSendingTone(1000));
  EXPECT_FALSE(call.engine->muteRemoteAudioStream(true));  // no remote track yet: stored
  ASSERT_NO_FATAL_FAILURE(call.connect());
  const size_t second = 48000, slack = 48000 / 5;
  ASSERT_TRUE(tap.waitFor(second, 20s));
  {
    const auto left = tap.left();
    EXPECT_LT(PeakLevel(left.data(), left.size()), kToneAmplitude / 100);
  }
  // Each switch at a known point of the played stream; its effect is judged from 200 ms on.
  for (bool mute : {false, true, false}) {
    SCOPED_TRACE(mute ? "mute" : "unmute");
    const size_t at = tap.size();
    EXPECT_TRUE(call.engine->muteRemoteAudioStream(mute));
    ASSERT_TRUE(tap.waitFor(at + slack + second, 20s));
    const auto left = tap.left();
    const int16_t* after = left.data() + at + slack;
    if (mute) {
      EXPECT_LT(PeakLevel(after, second), kToneAmplitude / 100);
    } else {
      EXPECT_GT(PeakLevel(after, second), kToneAmplitude / 4);
      EXPECT_NEAR(DominantFrequency(after, second, 48000), 1000, 20);
    }
  }
  audio->setPlayoutTapForTests(nullptr);
  // The stored flag holds for the next peer connection's far end too.
  EXPECT_TRUE(call.engine->muteRemoteAudioStream(true));
  EXPECT_FALSE(audio->playoutEnabled());
}

namespace {

// The elements of a bin (its children's children too) made by a factory; new references.
std::vector<GstElement*> ElementsOf(GstBin* bin, const std::string& factoryName) {
  std::vector<GstElement*> found;
  GstIterator* it = gst_bin_iterate_recurse(bin);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && factoryName == GST_OBJECT_NAME(factory)) found.push_back(GST_ELEMENT(gst_object_ref(element)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

// Holds a pad's stream while it lives: the thread pushing through the pad waits at it.
class PadBlock {
 public:
  PadBlock(GstElement* element, const char* padName) : pad_(gst_element_get_static_pad(element, padName)) {
    if (pad_)
      id_ = gst_pad_add_probe(pad_, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
                              [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
  }
  ~PadBlock() { release(); }
  bool holding() const { return id_ != 0; }
  void release() {
    if (pad_ && id_) gst_pad_remove_probe(pad_, id_);
    id_ = 0;
    if (pad_) gst_object_unref(pad_);
    pad_ = nullptr;
  }

 private:
  GstPad* pad_;
  gulong id_ = 0;
};

// Opus packets of the far end entering webrtcbin's jitter buffers (handed to the streaming
// threads through GStreamer: the hand-over is marked for the thread checker).
struct ArrivalCount {
  ArrivalCount() { KivoHandOver(this); }
  static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    KivoTakeOver(data);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer && gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
      if (gst_rtp_buffer_get_payload_type(&rtp) == 111) ++static_cast<ArrivalCount*>(data)->packets;
      gst_rtp_buffer_unmap(&rtp);
    }
    return GST_PAD_PROBE_OK;
  }
  std::atomic<uint64_t> packets{0};
};

}  // namespace

// The playout source never queues more than 200 ms of the far end's sound: with its output
// stalled, the far end's tone keeps coming and the receive side then hands on a second of
// packets held back at once; the queue (measured in the playout source) stays at the bound,
// drops the oldest sound, and the tone plays on once the output moves again.
TEST(MediaAudioRelay, ThePlayoutQueueHoldsAtMost200Milliseconds) {
  Call call(false);
  KivoAudioPath* audio = call.engine->audioPath();
  ASSERT_TRUE(call.answerer.startSendingTone(1000));
  ASSERT_NO_FATAL_FAILURE(call.connect());
  GstElement* webrtc = call.engine->webrtcForTests();
  ASSERT_NE(webrtc, nullptr);
  GstElement* pipeline = GST_ELEMENT(gst_object_get_parent(GST_OBJECT(webrtc)));
  ASSERT_NE(pipeline, nullptr);
  GstElement* playout = gst_bin_get_by_name(GST_BIN(pipeline), "kivo-audio-playout");
  ASSERT_NE(playout, nullptr);
  const guint64 boundBytes = 48000 * 2 * sizeof(int16_t) / 5;  // 200 ms, 48 kHz stereo S16
  std::atomic<guint64> mostQueued{0};
  auto noteQueue = [&] {
    guint64 level = 0;
    g_object_get(playout, "current-level-bytes", &level, nullptr);
    guint64 seen = mostQueued.load();
    while (level > seen && !mostQueued.compare_exchange_weak(seen, level)) {
    }
    return level;
  };
  PlayoutTap tap;
  audio->setPlayoutTapForTests([&](const int16_t* s, size_t n) {
    noteQueue();
    tap.add(s, n);
  });
  ASSERT_TRUE(tap.waitFor(48000 / 2, 20s));

  {
    PadBlock output(playout, "src");
    ASSERT_TRUE(output.holding());
    // A second of the tone reaches the stalled playout.
    size_t at = tap.size();
    ASSERT_TRUE(tap.waitFor(at + 48000, 20s));
    EXPECT_GE(noteQueue(), boundBytes * 9 / 10);  // the queue is full ...
    EXPECT_LE(mostQueued.load(), boundBytes);     // ... and no fuller

    // The receive side holds a second of packets back, then hands them on at once.
    GstElement* receive = gst_bin_get_by_name(GST_BIN(pipeline), "kivo-audio-receive");
    ASSERT_NE(receive, nullptr);
    ArrivalCount arrivals;
    std::vector<std::pair<GstPad*, gulong>> counted;
    for (GstElement* jitterBuffer : ElementsOf(GST_BIN(webrtc), "rtpjitterbuffer")) {
      GstPad* sink = gst_element_get_static_pad(jitterBuffer, "sink");
      counted.emplace_back(sink, gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, ArrivalCount::Probe, &arrivals,
                                                   nullptr));
      gst_object_unref(jitterBuffer);
    }
    ASSERT_FALSE(counted.empty());
    {
      PadBlock held(receive, "sink");
      ASSERT_TRUE(held.holding());
      const uint64_t from = arrivals.packets;
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (arrivals.packets < from + 50 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
      ASSERT_GE(arrivals.packets, from + 50);
      at = tap.size();
    }
    // The held packets come as one burst (more than the bound's worth before the output moves).
    ASSERT_TRUE(tap.waitFor(at + 48000 * 4 / 5, 20s));
    EXPECT_LE(mostQueued.load(), boundBytes);
    EXPECT_LE(noteQueue(), boundBytes);
    for (auto& [pad, id] : counted) {
      gst_pad_remove_probe(pad, id);
      gst_object_unref(pad);
    }
    gst_object_unref(receive);
  }

  // The output moves again: the queue drains below its bound and the tone plays on.
  const size_t at = tap.size();
  ASSERT_TRUE(tap.waitFor(at + 48000, 20s));
  const auto left = tap.left();
  EXPECT_NEAR(DominantFrequency(left.data() + left.size() - 48000 / 2, 48000 / 2, 48000), 1000, 20);
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (noteQueue() >= boundBytes * 9 / 10 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_LT(noteQueue(), boundBytes * 9 / 10);
  audio->setPlayoutTapForTests(nullptr);
  EXPECT_LE(mostQueued.load(), boundBytes);
  gst_object_unref(playout);
  gst_object_unref(pipeline);
  gst_object_unref(webrtc);
}
