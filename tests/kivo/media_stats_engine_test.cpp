// The engine's statistics and send rate in live calls against the media server's answerer through
// the coturn fixture: the loop's periods and what they carry, the legacy list built from
// webrtcbin's statistics, the loop's lifetime, and the send rate under a peer's announcement and
// under loss.
#include "answerer_bitrate.h"
#include "kivo_audio_path.h"
#include "kivo_handover.h"
#include "kivo_local_media.h"
#include "kivo_media_engine_impl.h"
#include "kivo_timing.h"
#include "kivo_webrtc_log.h"
#include "recording_sinks.h"
#include "video_pattern.h"
#include "webrtc_answerer.h"
#include "test_time_scale.h"
#include "turn_fixture.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <mutex>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

KivoTurnServer Turn() { return SharedTurn(); }

// Polls a state the previous step causes, with one overall bound.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct TimingScope {
  explicit TimingScope(std::chrono::milliseconds statsPeriod) {
    KivoTiming timing;
    timing.statsPeriod = statsPeriod;
    KivoSetTimingForTests(timing);
  }
  ~TimingScope() { KivoResetTiming(); }
};

class StatsHandler : public KivoMediaEngineHandler {
 public:
  struct Period {
    std::chrono::steady_clock::time_point at;
    KivoStatsSummary summary;
    KivoRtcStats stats;
  };
  struct HandUp {
    KivoSdpInfo sdp;
    std::vector<KivoCandidateInfo> candidates;
  };
  void onLocalSdpCandidatesReady(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates,
                                 int32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    handUps.push_back({sdp, candidates});
    cond.notify_all();
  }
  void OnIceConnectionChange(int32_t state) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (state == 2 && connectedAt == std::chrono::steady_clock::time_point()) connectedAt = std::chrono::steady_clock::now();
    states.push_back(state);
    cond.notify_all();
  }
  void onRtcStats(KivoStatsSummary& summary, const KivoRtcStats& stats) override {
    std::lock_guard<std::mutex> lock(mutex);
    periods.push_back({std::chrono::steady_clock::now(), summary, stats});
    cond.notify_all();
  }
  bool waitForPeriods(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, timeout, [&] { return periods.size() >= n; });
  }
  size_t periodCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return periods.size();
  }
  std::vector<Period> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return periods;
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<HandUp> handUps;
  std::vector<int> states;
  std::chrono::steady_clock::time_point connectedAt;  // the first "connected"
  std::vector<Period> periods;
};

KivoPeerConnectionConfig Config() {
  KivoPeerConnectionConfig c;
  c.turnServers = {Turn()};
  c.startBitrate = 1500000;
  c.minBitrate = 300000;
  c.maxBitrate = 3000000;
  c.fps = 30;
  return c;
}

struct Engine {
  Engine() {
    engine = std::make_unique<KivoMediaEngineImpl>();
    engine->registerHandler(&handler);
    EXPECT_EQ(engine->init(true), 0);
    engine->setChannelProfile(0, true);
    engine->setVideoProfile(640, 360, 30, 1);
  }
  ~Engine() {
    if (engine) engine->unRegisterHandler();
    engine.reset();
  }
  bool call(WebRtcAnswerer& answerer, const KivoPeerConnectionConfig& config = Config()) {
    if (!engine->createPeerConnection(config)) return false;
    engine->createOffer();
    {
      std::unique_lock<std::mutex> lock(handler.mutex);
      if (!handler.cond.wait_for(lock, Scaled(10s), [&] { return !handler.handUps.empty(); })) return false;
    }
    const StatsHandler::HandUp up = handler.handUps.back();
    KivoSdpInfo answer;
    std::vector<KivoCandidateInfo> candidates;
    if (!answerer.answer(up.sdp.sdp, up.candidates, &answer, &candidates)) return false;
    engine->setRemoteSdpCandidates(answer, candidates);
    std::unique_lock<std::mutex> lock(handler.mutex);
    return handler.cond.wait_for(lock, Scaled(10s),
                                 [&] { return std::count(handler.states.begin(), handler.states.end(), 2) > 0; }) &&
           answerer.waitForPeerConnected(Scaled(10s));
  }
  StatsHandler handler;
  std::unique_ptr<KivoMediaEngineImpl> engine;
};

// Host frames at a frame rate from a thread of its own until stopped.
class HostPusher {
 public:
  HostPusher(KivoMediaEngine* engine, int width, int height, int fps)
      : thread_([=] {
          auto next = std::chrono::steady_clock::now();
          for (uint32_t i = 0; !stop_; ++i) {
            const std::vector<uint8_t> f = IndexedI420(width, height, i);
            const int cw = (width + 1) / 2, ch = (height + 1) / 2;
            engine->sendFakeVideoFramePreprocessed(width, height, f.data(), f.data() + width * height,
                                                   f.data() + width * height + cw * ch);
            next += std::chrono::microseconds(1000000 / fps);
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~HostPusher() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Host audio: a 1 kHz tone in 10-ms stereo blocks at 48 kHz, in real time, until stopped. Its
// amplitude may change while it plays.
class AudioPusher {
 public:
  explicit AudioPusher(KivoMediaEngine* engine)
      : thread_([=] {
          std::vector<int16_t> block(480 * 2);
          auto next = std::chrono::steady_clock::now();
          for (uint64_t n = 0; !stop_; ++n) {
            const int amplitude = amplitude_.load();
            for (int i = 0; i < 480; ++i) {
              const double t = static_cast<double>(n * 480 + i) / 48000.0;
              block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 1000 * t));
            }
            engine->sendFakeAudioFrame(block.data(), 480, 4, 2, 48000, 0);
            next += 10ms;
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~AudioPusher() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void setAmplitude(int amplitude) { amplitude_ = amplitude; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> amplitude_{16000};
  std::thread thread_;
};

// The answerer's tone generator (its volume is the tone's level; 1.0 is full scale).
GstElement* AnswererToneSource(WebRtcAnswerer& answerer) {
  GstObject* pipeline = gst_object_get_parent(GST_OBJECT(answerer.webrtc()));
  if (!pipeline) return nullptr;
  GstElement* found = nullptr;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::string(GST_OBJECT_NAME(factory)) == "audiotestsrc")
      found = GST_ELEMENT(gst_object_ref(element));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  gst_object_unref(pipeline);
  return found;
}

// RTP payload bytes per SSRC that enter webrtcbin's sink pads (the engine's own send tap).
struct SendTap {
  static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    KivoTakeOver(data);
    auto* tap = static_cast<SendTap*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (buffer && gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
      std::lock_guard<std::mutex> lock(tap->mutex);
      tap->payload[gst_rtp_buffer_get_ssrc(&rtp)] += gst_rtp_buffer_get_payload_len(&rtp);
      tap->largest = std::max<int64_t>(tap->largest, gst_buffer_get_size(buffer));
      gst_rtp_buffer_unmap(&rtp);
    }
    return GST_PAD_PROBE_OK;
  }
  // The tap is handed to the streaming threads through GStreamer (marked for the thread checker).
  void attach(GstElement* webrtc) {
    KivoHandOver(this);
    GstIterator* it = gst_element_iterate_sink_pads(webrtc);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      gst_pad_add_probe(GST_PAD(g_value_get_object(&item)), GST_PAD_PROBE_TYPE_BUFFER, Probe, this, nullptr);
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
  }
  int64_t bytes(uint32_t ssrc) {
    std::lock_guard<std::mutex> lock(mutex);
    return payload[ssrc];
  }
  std::mutex mutex;
  std::map<uint32_t, int64_t> payload;
  int64_t largest = 0;
};

std::map<uint32_t, std::string> SsrcReports(const KivoLegacyReports& reports, int* count) {
  std::map<uint32_t, std::string> out;
  *count = 0;
  for (const KivoLegacyReport& r : reports) {
    if (r.type != "ssrc") continue;
    ++*count;
    const std::string* ssrc = r.find("ssrc");
    const std::string* media = r.find("mediaType");
    if (ssrc && media) out[static_cast<uint32_t>(std::strtoul(ssrc->c_str(), nullptr, 10))] = *media;
  }
  return out;
}

int64_t SentBytes(const KivoLegacyReports& reports, uint32_t ssrc) {
  for (const KivoLegacyReport& r : reports) {
    const std::string* s = r.find("ssrc");
    const std::string* b = r.find("bytesSent");
    if (r.type == "ssrc" && s && b && std::strtoul(s->c_str(), nullptr, 10) == ssrc) return std::atoll(b->c_str());
  }
  return -1;
}

}  // namespace

TEST(MediaStatsEngine, EveryPeriodOfALiveCallReachesTheHandler) {
  Engine e;
  WebRtcAnswerer answerer({{Turn()}});
  answerer.sendVideo(640, 360, 30);
  ASSERT_TRUE(answerer.startSendingTone(1000));
  ASSERT_TRUE(e.call(answerer));
  SendTap tap;
  GstElement* webrtc = e.engine->webrtcForTests();
  ASSERT_NE(webrtc, nullptr);
  tap.attach(webrtc);
  gst_object_unref(webrtc);
  HostPusher pusher(e.engine.get(), 640, 360, 30);
  AudioPusher tone(e.engine.get());
  ASSERT_TRUE(e.handler.waitForPeriods(4, 25s));
  const std::vector<StatsHandler::Period> periods = e.handler.snapshot();
  std::chrono::steady_clock::time_point connectedAt;
  {
    std::lock_guard<std::mutex> lock(e.handler.mutex);
    connectedAt = e.handler.connectedAt;
  }
  // The loop starts on "connected" (just before the handler hears of it) and waits 3 s before
  // each request: the n-th period cannot come sooner than n periods after it. A loaded machine
  // only makes the periods and their answers later (the gaps between answers are no measure: a
  // slow first answer shortens the gap after it).
  EXPECT_GE(periods.back().at - connectedAt, static_cast<int>(periods.size()) * 3000ms - 500ms);
  for (size_t i = 1; i < periods.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(periods[i].summary.txBytes, periods[i - 1].summary.txBytes);
  }
  const StatsHandler::Period& last = periods.back();
  EXPECT_GT(last.summary.localVideo.sentFrameRate, 0u);
  EXPECT_EQ(last.summary.localVideo.width, 640);
  EXPECT_EQ(last.summary.localVideo.height, 360);
  EXPECT_EQ(last.summary.remoteVideo.width, 640);
  EXPECT_EQ(last.summary.remoteVideo.height, 360);
  EXPECT_GT(last.summary.remoteVideo.receivedBitrate, 0u);
  // The answerer sends 30 frames a second: pictures, not slices, are counted.
  EXPECT_GT(last.summary.remoteVideo.receivedFrameRate, 0);
  EXPECT_LE(last.summary.remoteVideo.receivedFrameRate, 35);
  EXPECT_GT(last.summary.audio.levelOutput, 0u);  // the answerer's tone
  EXPECT_GT(last.summary.audio.levelBeforeProcess, 40u);  // the host's tone at about half scale
  EXPECT_GT(last.summary.audio.levelAfterProcess, 0u);
  // The answerer's sound on its way in: held in the jitter buffer, its target, and how long a
  // packet waits from its arrival until the playout's output takes its sound.
  const std::pair<const char*, int32_t> delays[] = {{"googJitterBufferMs", last.stats.jitterBufferMs},
                                                    {"googTargetDelayMs", last.stats.targetDelayMs},
                                                    {"meanWaitingTimeMs", last.stats.meanWaitingTimeMs}};
  for (const auto& [name, ms] : delays) {
    EXPECT_GT(ms, 0) << name;
    EXPECT_LT(ms, 1000) << name;
  }
  EXPECT_GT(last.stats.framesEncoded, 0);
  EXPECT_GT(last.stats.videoFramesDecoded, 0);
  EXPECT_EQ(last.stats.localTransport, "udp");
  EXPECT_FALSE(last.stats.localAddress.empty());
  EXPECT_GT(last.stats.availableSendBandwidth, 0);
  EXPECT_GT(last.stats.targetEncBitrate, 0);

  // One "ssrc" report per media SSRC, keyed by the descriptions: the engine's two, the answerer's two.
  int count = 0;
  const KivoLegacyReports reports = e.engine->lastLegacyReportsForTests();
  std::ostringstream listed;
  for (const KivoLegacyReport& r : reports) {
    listed << r.type << " " << r.id;
    for (const auto& [name, value] : r.values) listed << " " << name << "=" << value;
    listed << "\n";
  }
  SCOPED_TRACE(listed.str());
  const std::map<uint32_t, std::string> media = SsrcReports(reports, &count);
  auto kindOf = [&media](uint32_t ssrc) {
    auto it = media.find(ssrc);
    return it == media.end() ? std::string("none") : it->second;
  };
  EXPECT_EQ(count, 4);
  EXPECT_EQ(media.size(), 4u);
  EXPECT_EQ(kindOf(e.engine->audioSsrc()), "audio");
  EXPECT_EQ(kindOf(e.engine->videoSsrc()), "video");
  std::map<uint32_t, std::string> remote;
  KivoSsrcMediaFromSdp(answerer.localDescription(), &remote);
  EXPECT_EQ(remote.size(), 2u) << answerer.localDescription();
  for (const auto& [ssrc, kind] : remote) EXPECT_EQ(kindOf(ssrc), kind) << ssrc;

  // An SSRC marked as FEC gets no report (one of the answerer's streams stands in for one here).
  const uint32_t marked = remote.begin()->first;
  e.engine->setFecSsrcs({marked});
  const size_t before = e.handler.periodCount();
  ASSERT_TRUE(e.handler.waitForPeriods(before + 1, 10s));
  const std::map<uint32_t, std::string> after = SsrcReports(e.engine->lastLegacyReportsForTests(), &count);
  EXPECT_EQ(count, 3);  // the other three media SSRCs
  e.engine->setFecSsrcs({});

  EXPECT_EQ(after.count(marked), 0u);

  // The statistics take their levels without emptying another reader's: a period passes between
  // two takes of the default reader, and the second still sees the tone.
  KivoAudioPath* audio = e.engine->audioPath();
  ASSERT_NE(audio, nullptr);
  audio->takeLevels();
  const size_t between = e.handler.periodCount();
  ASSERT_TRUE(e.handler.waitForPeriods(between + 1, 10s));
  EXPECT_GT(audio->takeLevels().rawRecord, 15000);
  EXPECT_GT(e.handler.snapshot().back().summary.audio.levelBeforeProcess, 40u);

  // The host's tone stops: the levels follow.
  tone.stop();
  const size_t quiet = e.handler.periodCount();
  ASSERT_TRUE(e.handler.waitForPeriods(quiet + 2, 10s));
  EXPECT_EQ(e.handler.snapshot().back().summary.audio.levelBeforeProcess, 0u);

  // The video counter agrees with our own tap once the frames have stopped (within one packet).
  pusher.stop();
  const size_t seen = e.handler.periodCount();
  ASSERT_TRUE(e.handler.waitForPeriods(seen + 2, 10s));
  const int64_t reported = SentBytes(e.engine->lastLegacyReportsForTests(), e.engine->videoSsrc());
  const int64_t tapped = tap.bytes(e.engine->videoSsrc());
  EXPECT_GT(tapped, 0);
  EXPECT_LE(std::llabs(reported - tapped), tap.largest) << reported << " vs " << tapped;

}

TEST(MediaStatsEngine, OutsideConnectedTheLoopLivesOnWithoutRequests) {
  TimingScope scope(200ms);
  Engine e;
  WebRtcAnswerer answerer({{Turn()}});
  ASSERT_TRUE(answerer.startSendingTone(1000));
  ASSERT_TRUE(e.call(answerer));
  ASSERT_TRUE(e.handler.waitForPeriods(1, 10s));
  e.engine->setIceStateForTests(5);
  const uint64_t requests = e.engine->statsRequestsForTests();
  const uint64_t cycles = e.engine->statsLoopCyclesForTests();
  ASSERT_TRUE(WaitUntil([&] { return e.engine->statsLoopCyclesForTests() >= cycles + 3; }, 5s));
  EXPECT_EQ(e.engine->statsRequestsForTests(), requests);
  EXPECT_TRUE(e.engine->statsLoopRunningForTests());
  // Connected again: the requests resume and periods reach the handler.
  const size_t periods = e.handler.periodCount();
  e.engine->setIceStateForTests(2);
  EXPECT_TRUE(e.handler.waitForPeriods(periods + 1, 5s));
  EXPECT_GT(e.engine->statsRequestsForTests(), requests);
}

// With an hour-long period the loop is in its wait for the whole test: an end
// that waited it out instead of cutting it short would hold the test an hour.
TEST(MediaStatsEngine, UnregisteringAndDestroyingEndTheLoopWithinItsBounds) {
  TimingScope scope(std::chrono::hours(1));
  {
    Engine e;
    WebRtcAnswerer answerer({{Turn()}});
    ASSERT_TRUE(answerer.startSendingTone(1000));
    ASSERT_TRUE(e.call(answerer));
    ASSERT_TRUE(WaitUntil([&] { return e.engine->statsLoopRunningForTests(); }, 10s));
    const auto before = std::chrono::steady_clock::now();
    e.engine->unRegisterHandler();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
    EXPECT_FALSE(e.engine->statsLoopRunningForTests());
    // Destroying the engine while connected.
    const auto destroying = std::chrono::steady_clock::now();
    e.engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, 60s);
    EXPECT_EQ(e.handler.periodCount(), 0u);
  }
  {
    // Without unregistering first: the destructor ends the loop itself.
    Engine e;
    WebRtcAnswerer answerer({{Turn()}});
    ASSERT_TRUE(answerer.startSendingTone(1000));
    ASSERT_TRUE(e.call(answerer));
    ASSERT_TRUE(WaitUntil([&] { return e.engine->statsLoopRunningForTests(); }, 10s));
    const auto destroying = std::chrono::steady_clock::now();
    e.engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - destroying, 60s);
    EXPECT_EQ(e.handler.periodCount(), 0u);
  }
}

TEST(MediaStatsEngine, RepeatedCreateConnectDestroyCyclesWithRequestsInFlight) {
  // A short period keeps requests in flight when the engine goes (run under ASan and TSan).
  TimingScope scope(50ms);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    Engine e;
    WebRtcAnswerer answerer({{Turn()}});
    ASSERT_TRUE(answerer.startSendingTone(1000));
    ASSERT_TRUE(e.call(answerer));
    ASSERT_TRUE(WaitUntil([&] { return e.engine->statsRequestsForTests() >= 2; }, 10s));
    e.engine.reset();
  }
}

TEST(MediaStatsEngine, APeerAnnouncementCapsTheEncoderTarget) {
  RecordingSinks sinks;
  const int32_t threshold = KivoGetWebRtcLogThreshold();
  KivoSetWebRtcLogThreshold(2);
  struct Restore {
    int32_t level;
    ~Restore() { KivoSetWebRtcLogThreshold(level); }
  } restore{threshold};
  Engine e;
  WebRtcAnswerer answerer({{Turn()}});
  ASSERT_TRUE(answerer.startSendingTone(1000));
  ASSERT_TRUE(e.call(answerer));
  HostPusher pusher(e.engine.get(), 640, 360, 30);
  ASSERT_TRUE(e.handler.waitForPeriods(1, 10s));
  EXPECT_GE(e.engine->encoderTarget(), 1500000u);  // the start, or raised by the first reports
  AnswererBitrateTools tools;
  GstElement* rtpbin = answerer.rtpbin();
  ASSERT_TRUE(tools.attach(rtpbin));
  gst_object_unref(rtpbin);
  const size_t before = e.handler.periodCount();
  tools.announce(400000, true);
  ASSERT_TRUE(e.handler.waitForPeriods(before + 2, 10s));
  const StatsHandler::Period last = e.handler.snapshot().back();
  EXPECT_GT(last.stats.targetEncBitrate, 0);
  EXPECT_LE(last.stats.targetEncBitrate, 400000);
  EXPECT_EQ(e.engine->encoderTarget(), 400000u);
  EXPECT_EQ(e.engine->sendBitrateController().peerBitrate(), 400000u);
  EXPECT_FALSE(sinks.linesWith("VideoSendStreamImpl::OnPeerNetworkChanged:recevie peer targe bitreate:400000").empty());
  // The protection chosen at negotiation (video offers "nack pli" but no generic NACK and no FEC:
  // none), and the encoder's first target before any frame rate was measured.
  EXPECT_EQ(sinks.linesWith("enable_fec:0 enable_nack:0 method:3").size(), 1u);
  // The encoder's source was set once, and this build keeps the resolution.
  EXPECT_EQ(sinks.linesWith("scaling_enabled : 0").size(), 1u);
  EXPECT_EQ(sinks.linesWith("VCMLossProtectionLogic::SetMethod, newMethodType:3").size(), 1u);
  EXPECT_FALSE(sinks.linesWith("No frame rate estimate available,use default maxFramerate:30").empty());
  // What reaches the media server follows within a few seconds.
  EXPECT_TRUE(WaitUntil([&] { return tools.receivedBitrate(3000ms) < 480000; }, 10s))
      << tools.receivedBitrate(3000ms);
}

TEST(MediaStatsEngine, LossAtTheFarEndLowersTheTargetAndWithoutItTheTargetClimbs) {
  Engine e;
  WebRtcAnswerer answerer({{Turn()}});
  ASSERT_TRUE(answerer.startSendingTone(1000));
  ASSERT_TRUE(e.call(answerer));
  HostPusher pusher(e.engine.get(), 640, 360, 30);
  AnswererBitrateTools tools;
  GstElement* rtpbin = answerer.rtpbin();
  ASSERT_TRUE(tools.attach(rtpbin));
  gst_object_unref(rtpbin);
  // No loss, no announcement: the receiver reports raise the target towards the maximum.
  ASSERT_TRUE(WaitUntil([&] { return e.engine->encoderTarget() > 1500000u; }, 20s)) << e.engine->encoderTarget();
  const uint32_t high = e.engine->encoderTarget();
  // A fifth of the video lost at the far end: the target falls within 15 s.
  tools.setDropEvery(5);
  EXPECT_TRUE(WaitUntil([&] { return e.engine->encoderTarget() < high; }, 15s)) << e.engine->encoderTarget();
  EXPECT_GT(tools.videoPacketsDropped(), 0u);
}

// The levels of a period follow a tone whose level changes: the host's tone before processing
// ("audioRawRecordLevel", exactly its peak in percent of full scale) and after it, and the
// answerer's tone after decoding ("audioOutputLevel"). A period that spans a change carries the
// louder of the two, so each step is judged on a period that began after the change.
TEST(MediaStatsEngine, TheAudioLevelsFollowAToneThatChangesLevel) {
  TimingScope scope(1000ms);
  Engine e;
  WebRtcAnswerer answerer({{Turn()}});
  ASSERT_TRUE(answerer.startSendingTone(1000));
  KivoPeerConnectionConfig config = Config();
  config.ns = 3;  // low suppression
  ASSERT_TRUE(e.call(answerer, config));
  GstElement* farTone = AnswererToneSource(answerer);
  ASSERT_NE(farTone, nullptr);
  AudioPusher tone(e.engine.get());
  struct Step {
    int hostAmplitude;
    double farVolume;
  } steps[] = {{24000, 0.8}, {6000, 0.2}, {16000, 0.5}, {0, 0.0}};
  std::vector<KivoStatsSummary> judged;
  for (const Step& step : steps) {
    tone.setAmplitude(step.hostAmplitude);
    g_object_set(farTone, "volume", step.farVolume, nullptr);
    // The first period wholly after the change whose three levels all show the new step: the
    // far end's sound arrives some time later (much later on a loaded machine), so the periods
    // are followed until they show it, within one overall bound. A level that never follows
    // the tone ends the wait unmet.
    const int want = static_cast<int>(step.hostAmplitude * 100.0f / 32767.0f);
    const auto shows = [&](const KivoStatsSummary& s) {
      if (step.hostAmplitude == 0)  // silence reads exactly 0 once the tone's tail has passed
        return s.audio.levelBeforeProcess == 0 && s.audio.levelAfterProcess == 0 && s.audio.levelOutput == 0;
      return std::abs(int(s.audio.levelBeforeProcess) - want) <= 1 &&
             std::abs(int(s.audio.levelOutput) - int(step.farVolume * 100)) <= 10;
    };
    size_t next = e.handler.periodCount() + 2;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline && e.handler.waitForPeriods(next, 15s)) {
      const KivoStatsSummary s = e.handler.snapshot().back().summary;
      if (shows(s)) {
        judged.push_back(s);
        seen = true;
      }
      ++next;
    }
    ASSERT_TRUE(seen) << "the levels never showed the step to " << step.hostAmplitude << " / " << step.farVolume;
  }
  gst_object_unref(farTone);
  for (size_t i = 0; i < judged.size(); ++i) {
    const KivoStatsSummary& s = judged[i];
    SCOPED_TRACE("step " + std::to_string(i));
    std::cout << "step " << i << ": before " << s.audio.levelBeforeProcess << ", after "
              << s.audio.levelAfterProcess << ", output " << s.audio.levelOutput << "\n";
    const int want = static_cast<int>(steps[i].hostAmplitude * 100.0f / 32767.0f);
    EXPECT_NEAR(int(s.audio.levelBeforeProcess), want, 1);
    EXPECT_LE(s.audio.levelAfterProcess, s.audio.levelBeforeProcess);
    // Opus changes a tone's peak a little.
    EXPECT_NEAR(int(s.audio.levelOutput), int(steps[i].farVolume * 100), 10);
  }
  // Suppression takes a steady tone down by a steady gain (measured: about half at the low
  // level): after processing, the level keeps the same share of the level before it.
  const double share = double(judged[0].audio.levelAfterProcess) / judged[0].audio.levelBeforeProcess;
  EXPECT_GT(share, 0.2);
  for (size_t i = 1; i < 3; ++i)
    EXPECT_NEAR(double(judged[i].audio.levelAfterProcess) / judged[i].audio.levelBeforeProcess, share, 0.12) << i;
  // Louder steps read louder, on every level.
  EXPECT_GT(judged[0].audio.levelBeforeProcess, judged[2].audio.levelBeforeProcess);
  EXPECT_GT(judged[2].audio.levelBeforeProcess, judged[1].audio.levelBeforeProcess);
  EXPECT_GT(judged[0].audio.levelAfterProcess, judged[2].audio.levelAfterProcess);
  EXPECT_GT(judged[2].audio.levelAfterProcess, judged[1].audio.levelAfterProcess);
  EXPECT_GT(judged[0].audio.levelOutput, judged[2].audio.levelOutput);
  EXPECT_GT(judged[2].audio.levelOutput, judged[1].audio.levelOutput);
  EXPECT_EQ(judged[3].audio.levelBeforeProcess, 0u);
  EXPECT_EQ(judged[3].audio.levelAfterProcess, 0u);
  EXPECT_EQ(judged[3].audio.levelOutput, 0u);
}

// The engine's receive side tells the far end the rate it receives: an ordinary REMB (not the
// peer form) in its RTCP, for the far end's video SSRC, with the measured rate of that video.
TEST(MediaStatsEngine, TheReceiverEstimateCarriesTheMeasuredVideoRate) {
  Engine e;
  SendTap sent;  // what the answerer hands to its webrtcbin; outlives the answerer's pipeline
  WebRtcAnswerer answerer({{Turn()}});
  answerer.sendVideo(640, 360, 30);
  ASSERT_TRUE(e.call(answerer));
  sent.attach(answerer.webrtc());
  std::map<uint32_t, std::string> media;
  KivoSsrcMediaFromSdp(answerer.localDescription(), &media);
  uint32_t farVideo = 0;
  for (const auto& [ssrc, kind] : media)
    if (kind == "video") farVideo = ssrc;
  ASSERT_NE(farVideo, 0u);
  AnswererBitrateTools tools;
  GstElement* rtpbin = answerer.rtpbin();
  ASSERT_TRUE(tools.attach(rtpbin));
  gst_object_unref(rtpbin);
  // Two estimates apart: the video the answerer sent between them against the second one. The
  // first intervals of a session are short, and on a loaded machine what the answerer hands its
  // webrtcbin leaves in bursts: an estimate is judged when it came at least 3 s after the one
  // before it (regular intervals are about 5 s).
  ASSERT_TRUE(WaitUntil([&] { return tools.estimatesReceived() >= 1; }, 20s));
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  double seconds = 0, sentBps = 0;
  while (seconds < 3.0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no estimate 3 s after the one before it";
    const uint64_t before = tools.estimatesReceived();
    const int64_t bytesBefore = sent.bytes(farVideo);
    const auto at = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return tools.estimatesReceived() > before; }, 20s));
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
    sentBps = (sent.bytes(farVideo) - bytesBefore) * 8 / seconds;
  }
  const KivoRemb remb = tools.lastEstimate();
  std::cout << "receiver estimate " << remb.bitrateBps << " bit/s, the answerer sent " << sentBps << " bit/s over "
            << seconds << " s\n";
  EXPECT_FALSE(remb.peer);
  EXPECT_EQ(remb.senderSsrc, e.engine->videoSsrc());
  EXPECT_EQ(remb.ssrcs, std::vector<uint32_t>{farVideo});
  EXPECT_GT(sentBps, 0);
  EXPECT_NEAR(double(remb.bitrateBps), sentBps, 0.3 * sentBps);
  // As written: the 18-bit mantissa keeps the rate to within its last bits.
  EXPECT_NEAR(double(remb.bitrateBps), double(e.engine->receiverEstimateSent()), 0.001 * remb.bitrateBps);
  // Our own estimate does not reach our own controller: it is the far end's to use.
  EXPECT_EQ(e.engine->sendBitrateController().peerBitrate(), 0u);
}
