// Audio FlexFEC through real calls: the engine against the media server's answerer (which speaks
// FlexFEC with the library's own classes) through the coturn fixture. Descriptions, the engine's
// FEC counted and used by the server, the server's FEC used by the engine, and the rules that
// decide whether a FEC stream is received at all.
#include "kivo_audio_flexfec.h"
#include "kivo_audio_path.h"
#include "kivo_flexfec_sdp.h"
#include "kivo_log.h"
#include "kivo_media_engine_impl.h"
#include "kivo_sdp_text.h"
#include "kivo_webrtc_log.h"
#include "recording_sinks.h"
#include "webrtc_answerer.h"
#include "test_time_scale.h"
#include "turn_fixture.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/webrtc/webrtc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

KivoTurnServer Turn() { return SharedTurn(); }

class Handler : public KivoMediaEngineHandler {
 public:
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
  bool waitForHandUp() {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, Scaled(10s), [&] { return haveHandUp; });
  }
  bool waitForConnected() {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, Scaled(10s), [&] { return std::find(states.begin(), states.end(), 2) != states.end(); });
  }

  std::mutex mutex;
  std::condition_variable cond;
  bool haveHandUp = false;
  KivoSdpInfo sdpInfo;
  std::vector<KivoCandidateInfo> localCandidates;
  int32_t handUpResult = -2;
  std::vector<int32_t> states;
};

// The stack's lines from info on, recorded for the scope.
struct Lines {
  Lines() : before(KivoGetWebRtcLogThreshold()) { KivoSetWebRtcLogThreshold(2); }
  ~Lines() { KivoSetWebRtcLogThreshold(before); }
  size_t count(const std::string& text) { return sinks.linesWith(text).size(); }
  int32_t before;
  RecordingSinks sinks{KIVO_INFO};
};

// An engine (external audio) and the media server's answerer.
struct Call {
  explicit Call(int32_t afec, WebRtcAnswerer::Options serverOptions = {}) : engine(std::make_unique<KivoMediaEngineImpl>()) {
    engine->registerHandler(&handler);
    EXPECT_EQ(engine->init(true), 0);
    config.turnServers = {Turn()};
    config.startBitrate = 800000;
    config.minBitrate = 100000;
    config.maxBitrate = 8000000;
    config.afec = afec;
    config.afecrate = 100;
    config.ffmf = 4;
    config.ffmt = 0;
    serverOptions.turnServers = {Turn()};
    answerer = std::make_unique<WebRtcAnswerer>(serverOptions);
  }
  ~Call() {
    answerer.reset();
    engine->unRegisterHandler();
    engine.reset();
  }
  // The engine's offer (the answerer's audio, if any, set up before).
  void offer() {
    ASSERT_TRUE(engine->createPeerConnection(config));
    engine->createOffer();
    ASSERT_TRUE(handler.waitForHandUp());
    ASSERT_EQ(handler.handUpResult, 0);
  }
  // The answerer's answer, passed through edit before the engine applies it.
  void answer(const std::function<std::string(const std::string&)>& edit = nullptr) {
    std::vector<KivoCandidateInfo> candidates;
    ASSERT_TRUE(answerer->answer(handler.sdpInfo.sdp, handler.localCandidates, &answerSdp, &candidates));
    KivoSdpInfo handed = answerSdp;
    if (edit) handed.sdp = edit(handed.sdp);
    engine->setRemoteSdpCandidates(handed, candidates);
    answerCandidates = candidates;
  }
  void connect(const std::function<std::string(const std::string&)>& edit = nullptr) {
    ASSERT_NO_FATAL_FAILURE(offer());
    ASSERT_NO_FATAL_FAILURE(answer(edit));
    ASSERT_TRUE(handler.waitForConnected());
    ASSERT_TRUE(answerer->waitForPeerConnected(Scaled(10s)));
  }

  Handler handler;
  std::unique_ptr<KivoMediaEngineImpl> engine;
  KivoPeerConnectionConfig config;
  std::unique_ptr<WebRtcAnswerer> answerer;
  KivoSdpInfo answerSdp;
  std::vector<KivoCandidateInfo> answerCandidates;
};

WebRtcAnswerer::Options Server(bool flexfec, int dropReceivedEvery = 0) {
  WebRtcAnswerer::Options o;
  o.flexfec = flexfec;
  o.dropReceivedEvery = dropReceivedEvery;
  return o;
}

// The host's blocks: 441-sample stereo blocks of a 1 kHz sine at 44,100 Hz, in real time.
void PushTone(KivoMediaEngine& engine, std::chrono::milliseconds length) {
  const int blocks = static_cast<int>(length.count() / 10);
  std::vector<int16_t> block(441 * 2);
  uint64_t t = 0;
  auto next = std::chrono::steady_clock::now();
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < 441; ++i, ++t) {
      const auto v = static_cast<int16_t>(12000 * std::sin(2.0 * M_PI * 1000.0 * t / 44100.0));
      block[2 * i] = block[2 * i + 1] = v;
    }
    engine.sendFakeAudioFrame(block.data(), 441, 4, 2, 44100, 0);
    next += 10ms;
    std::this_thread::sleep_until(next);
  }
}

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout) {
  // Polls a state that several threads change (counters of the pipeline's probes).
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The audio m-line's format list.
std::string AudioMLine(const std::string& sdp) {
  std::smatch m;
  return std::regex_search(sdp, m, std::regex("m=audio [^\r\n]*")) ? m[0].str() : "";
}

}  // namespace

TEST(MediaFlexfecDescriptions, OfferAnswerWithBothGroupsAreAcceptedOnBothSides) {
  Lines lines;
  Call call(1, Server(true));
  ASSERT_TRUE(call.answerer->startSendingTone(440));
  ASSERT_NO_FATAL_FAILURE(call.offer());
  const std::string offer = call.handler.sdpInfo.sdp;
  // Our offer: 111 and 118 on the audio m-line, the rtpmap, the group and the FEC SSRC's cname.
  EXPECT_EQ(AudioMLine(offer), "m=audio 9 UDP/TLS/RTP/SAVPF 111 118");
  EXPECT_NE(offer.find("a=rtpmap:118 flexfec-03/48000/2\r\n"), std::string::npos);
  const auto ours = KivoReadAudioStreamParams(offer);
  ASSERT_EQ(ours.audioSsrc(), call.engine->audioSsrc());
  const uint32_t fec = ours.flexfecSsrc();
  ASSERT_NE(fec, 0u);
  EXPECT_NE(fec, call.engine->audioSsrc());
  EXPECT_NE(fec, call.engine->videoSsrc());
  ASSERT_FALSE(ours.cname.empty());
  EXPECT_NE(offer.find("a=ssrc:" + std::to_string(fec) + " cname:" + ours.cname + "\r\n"), std::string::npos);
  // The send stream of our description made the sender.
  EXPECT_EQ(call.engine->audioFlexfecSsrcs().local, fec);
  EXPECT_EQ(lines.count("AddSendStream audio_ssrc:" + std::to_string(ours.audioSsrc()) +
                        " flexfec_ssrc:" + std::to_string(fec)),
            1u);
  EXPECT_EQ(lines.count("Generate FlexFECSender ssrc : " + std::to_string(fec) + " payload_type: 118"), 1u);
  EXPECT_EQ(lines.count("FlexFEC is enabled, flexfec rate:255 max_fec_frames: 4 mask_type: 0"), 1u);

  // The server's answer carries 118 and its own group: its webrtcbin took it as local
  // description, and so did ours as remote description.
  ASSERT_NO_FATAL_FAILURE(call.answer());
  const std::string answer = call.answerSdp.sdp;
  EXPECT_EQ(AudioMLine(answer), "m=audio 9 UDP/TLS/RTP/SAVPF 111 118");
  const auto theirs = KivoReadAudioStreamParams(answer);
  ASSERT_NE(theirs.flexfecSsrc(), 0u);
  EXPECT_EQ(theirs.audioSsrc(), call.answerer->audioSsrc());
  EXPECT_EQ(KivoReadAudioStreamParams(call.answerer->localDescription()).flexfecSsrc(), theirs.flexfecSsrc());
  ASSERT_TRUE(call.handler.waitForConnected());
  ASSERT_TRUE(lines.sinks.waitForLine("[KivoMediaEngine] set remote description success", 5s));
  EXPECT_EQ(lines.count("set remote description fail"), 0u);
  EXPECT_EQ(lines.count("set local description fail"), 0u);
  // Our receive side: one FEC receiver for their announced stream.
  EXPECT_EQ(call.engine->audioFlexfecSsrcs().remote, theirs.flexfecSsrc());
  EXPECT_EQ(lines.count("WebRtcVoiceMediaChannel::Call::CreateFlexfecReceiveStream, flexfec_payload_type:118 "
                        "flexfec_ssrc:" + std::to_string(theirs.flexfecSsrc()) +
                        " protected_media_ssrcs:" + std::to_string(theirs.audioSsrc())),
            1u);
  EXPECT_EQ(lines.count("Generate FlexfecReceiver ssrc : " + std::to_string(theirs.flexfecSsrc()) +
                        " payload_type: 118 protected_media_ssrc: " + std::to_string(theirs.audioSsrc())),
            1u);
  // The receive channel's own check: FlexFEC on, but no send stream (the server's receive
  // channel, in this process, says the same).
  EXPECT_GE(lines.count("FlexFEC is enabled, but it is not voice send stream. Therefore disabling FlexFEC."), 1u);
  // Transport-wide feedback is not negotiated for audio: FEC packets carry no header extension.
  EXPECT_EQ(offer.find("a=rtcp-fb:111 transport-cc"), std::string::npos);
  EXPECT_EQ(offer.find("a=extmap"), std::string::npos);
}

TEST(MediaFlexfecDescriptions, WithoutTheSettingNoFlexfecIsOffered) {
  Lines lines;
  Call call(0);
  ASSERT_NO_FATAL_FAILURE(call.offer());
  const std::string offer = call.handler.sdpInfo.sdp;
  EXPECT_EQ(AudioMLine(offer), "m=audio 9 UDP/TLS/RTP/SAVPF 111");
  EXPECT_FALSE(KivoSdpHasPayloadType(offer, "audio", 118));
  EXPECT_EQ(offer.find("flexfec"), std::string::npos);
  EXPECT_EQ(offer.find("FEC-FR"), std::string::npos);
  EXPECT_EQ(call.engine->audioFlexfecSsrcs().local, 0u);
  EXPECT_EQ(lines.count("Audio FlexFEC is disable."), 1u);
}

TEST(MediaFlexfecDescriptions, AnsweringAnOfferPutsOurGroupIntoTheAnswerWhenTheOfferNamesFlexfec) {
  for (bool offerHasFlexfec : {true, false}) {
    SCOPED_TRACE(offerHasFlexfec);
    Lines lines;
    Call call(1);
    ASSERT_TRUE(call.answerer->startSendingTone(440));
    KivoSdpInfo offer;
    std::vector<KivoCandidateInfo> candidates;
    const uint32_t serverFec = 0x0badcafe;
    ASSERT_TRUE(call.answerer->offer(
        [&](const std::string& text) {
          return offerHasFlexfec ? KivoAddFlexfecToAudioSection(text, call.answerer->audioSsrc(), serverFec) : text;
        },
        &offer, &candidates));
    ASSERT_EQ(KivoSdpHasPayloadType(offer.sdp, "audio", 118), offerHasFlexfec);
    ASSERT_TRUE(call.engine->createPeerConnection(call.config));
    call.engine->setRemoteSdpCandidates(offer, candidates);
    ASSERT_TRUE(call.handler.waitForHandUp());
    const std::string answer = call.handler.sdpInfo.sdp;
    EXPECT_FALSE(call.handler.sdpInfo.isOffer);
    ASSERT_TRUE(lines.sinks.waitForLine("[KivoMediaEngine] set local description success", 5s));
    EXPECT_EQ(lines.count("set local description fail"), 0u);
    const auto ours = KivoReadAudioStreamParams(answer);
    if (offerHasFlexfec) {
      EXPECT_EQ(AudioMLine(answer), "m=audio 9 UDP/TLS/RTP/SAVPF 111 118");
      EXPECT_NE(answer.find("a=rtpmap:118 flexfec-03/48000/2\r\n"), std::string::npos);
      ASSERT_NE(ours.flexfecSsrc(), 0u);
      EXPECT_NE(answer.find("a=ssrc:" + std::to_string(ours.flexfecSsrc()) + " cname:" + ours.cname), std::string::npos);
      EXPECT_EQ(call.engine->audioFlexfecSsrcs().local, ours.flexfecSsrc());
      // Their announced stream is received.
      EXPECT_EQ(call.engine->audioFlexfecSsrcs().remote, serverFec);
    } else {
      EXPECT_EQ(AudioMLine(answer), "m=audio 9 UDP/TLS/RTP/SAVPF 111");
      EXPECT_EQ(ours.flexfecSsrc(), 0u);
      EXPECT_EQ(lines.count("FlexFEC is enabled, but no flexfec_ssrc given. Therefore disabling FlexFEC."), 1u);
      EXPECT_EQ(call.engine->audioFlexfecSsrcs().local, 0u);
    }
  }
}

TEST(MediaFlexfecSending, TheServerCountsTheEnginesFecAndRebuildsEveryDroppedPacket) {
  struct Row {
    int32_t rate;
    int dropEvery;
  };
  for (const Row& row : {Row{100, 5}, Row{0, 0}}) {
    SCOPED_TRACE(row.rate);
    Call call(1, Server(true, row.dropEvery));
    call.config.afecrate = row.rate;
    ASSERT_NO_FATAL_FAILURE(call.connect());
    ASSERT_TRUE(call.engine->audioPath()->waitForSending(Scaled(10s)));
    PushTone(*call.engine, 3000ms);
    ASSERT_TRUE(call.answerer->waitForAudioToEnd(600ms, 20s));
    const auto ours = call.engine->audioFlexfecForTests()->counters();
    const auto server = call.answerer->flexfec()->counters();
    const auto drops = call.answerer->receivedDrops();
    std::cout << "rate " << row.rate << ": engine protected " << ours.protectedPackets << " sent fec " << ours.fecSent
              << "; server saw " << drops.audioPackets << " audio (" << drops.markedPackets << " marked), "
              << server.fecReceived << " fec, dropped " << drops.dropped.size() << ", rebuilt "
              << drops.rebuilt.size() << "\n";
    // The sender exists either way, and every audio packet carries the marker bit.
    EXPECT_TRUE(call.engine->audioFlexfecForTests()->hasSender());
    EXPECT_GE(ours.protectedPackets, 140u);
    EXPECT_GE(drops.audioPackets, 140u);
    EXPECT_EQ(drops.markedPackets, drops.audioPackets);
    EXPECT_EQ(server.unknownFecDropped, 0u);
    if (row.rate == 0) {
      EXPECT_EQ(ours.fecSent, 0u);
      EXPECT_EQ(server.fecReceived, 0u);
      continue;
    }
    // The engine: 4 FEC packets after every 4 audio packets.
    EXPECT_EQ(ours.fecSent, ours.protectedPackets / 4 * 4);
    // The server: FEC on the announced SSRC, as many as audio packets (up to the groups cut at
    // either end), none on any other SSRC.
    EXPECT_LE(std::abs(static_cast<int64_t>(server.fecReceived) - static_cast<int64_t>(drops.audioPackets)), 8)
        << server.fecReceived << " vs " << drops.audioPackets;
    // Every 5th audio packet dropped before the server's receiver came back rebuilt (the last one
    // may belong to a group the engine never closed).
    ASSERT_GE(drops.dropped.size(), 28u);
    EXPECT_GE(drops.rebuilt.size() + 1, drops.dropped.size());
    EXPECT_EQ(server.rebuilt, drops.rebuilt.size());
    // The rebuilt audio decodes as the tone.
    EXPECT_NEAR(call.answerer->receivedAudio().frequencyHz, 1000, 20);
    // rtpsession sends sender reports for the FEC stream too: the server's session knows it as
    // a sender from RTCP alone (its RTP never reaches the server's rtpbin).
    const uint32_t fecSsrc = call.engine->audioFlexfecSsrcs().local;
    GstElement* rtpbin = call.answerer->rtpbin();
    ASSERT_NE(rtpbin, nullptr);
    GObject* session = nullptr;
    g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(WaitUntil(
        [&] {
          GObject* source = nullptr;
          g_signal_emit_by_name(session, "get-source-by-ssrc", fecSsrc, &source);
          if (!source) return false;
          GstStructure* stats = nullptr;
          g_object_get(source, "stats", &stats, nullptr);
          gboolean haveSr = FALSE;
          if (stats) gst_structure_get_boolean(stats, "have-sr", &haveSr);
          if (stats) gst_structure_free(stats);
          g_object_unref(source);
          return haveSr == TRUE;
        },
        15s));
    g_object_unref(session);
    gst_object_unref(rtpbin);
  }
}

namespace {

// Buffers of payload type 118 that leave webrtcbin's src pads (after rtpbin and its jitter
// buffers): FEC packets must never get there.
struct FecAfterRtpbin {
  std::atomic<int> buffers{0};
  std::atomic<int> lostEvents{0};  // the jitter buffers' packet-lost events
  static void OnPad(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                      [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
                        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                        const GstStructure* s = event ? gst_event_get_structure(event) : nullptr;
                        if (s && gst_structure_has_name(s, "GstRTPPacketLost")) ++static_cast<FecAfterRtpbin*>(d)->lostEvents;
                        return GST_PAD_PROBE_OK;
                      },
                      data, nullptr);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
                        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
                        if (gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
                          if (gst_rtp_buffer_get_payload_type(&rtp) == 118) ++static_cast<FecAfterRtpbin*>(d)->buffers;
                          gst_rtp_buffer_unmap(&rtp);
                        }
                        return GST_PAD_PROBE_OK;
                      },
                      data, nullptr);
  }
};

}  // namespace

TEST(MediaFlexfecReceiving, PacketsDroppedOnTheWayAreRebuiltBeforeTheDecoder) {
  Lines lines;
  FecAfterRtpbin after;  // outlives the pipeline that calls it
  Call call(1, Server(true));
  // The server protects its tone and drops every 5th audio packet after protecting it.
  ASSERT_TRUE(call.answerer->startSendingTone(1000, 5));
  ASSERT_NO_FATAL_FAILURE(call.offer());
  GstElement* webrtc = call.engine->webrtcForTests();
  ASSERT_NE(webrtc, nullptr);
  g_signal_connect(webrtc, "pad-added", G_CALLBACK(&FecAfterRtpbin::OnPad), &after);
  ASSERT_NO_FATAL_FAILURE(call.answer());
  ASSERT_TRUE(call.handler.waitForConnected());
  auto flexfec = call.engine->audioFlexfecForTests();
  ASSERT_NE(flexfec, nullptr);
  ASSERT_TRUE(flexfec->hasReceiver());
  // The jitter buffers wait long enough for a packet rebuilt at the end of its group.
  guint latency = 0;
  g_object_get(webrtc, "latency", &latency, nullptr);
  EXPECT_EQ(latency, KivoFlexfecReceiveLatencyMs(4));
  EXPECT_EQ(latency, 180u);
  auto buffer = call.engine->audioPath()->receiveBuffer();
  ASSERT_NE(buffer, nullptr);
  // From the first packets decoded on: a window of at least 40 drops.
  ASSERT_TRUE(WaitUntil([&] { return buffer->counters().decodedPackets >= 20; }, 20s));
  const uint64_t dropped0 = call.answerer->droppedPackets();
  const uint64_t rebuilt0 = flexfec->counters().rebuilt;
  const auto counters0 = buffer->counters();
  ASSERT_TRUE(WaitUntil([&] { return call.answerer->droppedPackets() >= dropped0 + 40; }, 20s));
  // The group of the last drop is complete, and its FEC packets are through.
  const uint64_t dropped1 = call.answerer->droppedPackets();
  ASSERT_TRUE(WaitUntil([&] { return flexfec->counters().rebuilt - rebuilt0 >= (dropped1 - dropped0) * 9 / 10; }, 5s))
      << "dropped " << dropped1 - dropped0 << " rebuilt " << flexfec->counters().rebuilt - rebuilt0;
  const auto counters1 = buffer->counters();
  const auto fec = flexfec->counters();
  std::cout << "dropped " << dropped1 - dropped0 << " rebuilt " << fec.rebuilt - rebuilt0 << " fec received "
            << fec.fecReceived << " concealed " << counters1.concealedFrames - counters0.concealedFrames
            << " lost events " << after.lostEvents.load() << "\n";
  EXPECT_GT(fec.fecReceived, 0u);
  EXPECT_EQ(fec.unknownFecDropped, 0u);
  // No FEC packet went past the probe, and no gap was concealed where a packet was rebuilt.
  EXPECT_EQ(after.buffers.load(), 0);
  EXPECT_EQ(counters1.concealedFrames, counters0.concealedFrames);
  EXPECT_EQ(counters1.decodeErrors, 0u);
  EXPECT_GE(counters1.decodedPackets - counters0.decodedPackets, (dropped1 - dropped0) * 5 - 10);
  EXPECT_EQ(lines.count("Recovered media packet with SSRC: " + std::to_string(call.answerer->audioSsrc())), 1u);
  EXPECT_EQ(lines.count("pipeline error"), 0u);
  g_signal_handlers_disconnect_by_data(webrtc, &after);
  gst_object_unref(webrtc);
}

namespace {

// The description with each line of its first audio section passed through edit (an empty result
// removes the line); extra is appended to the section.
std::string EditAudioSection(const std::string& sdp, const std::function<std::string(const std::string&)>& edit,
                             const std::string& extra = "") {
  std::istringstream in(sdp);
  std::string line, out;
  int section = -1;  // -1 before, 0 in the audio section, 1 after it
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      if (section == 0) out += extra, section = 1;
      if (section == -1 && line.rfind("m=audio", 0) == 0) section = 0;
    }
    if (section == 0 && line.rfind("m=", 0) != 0) line = edit(line);
    if (!line.empty()) out += line + "\r\n";
  }
  if (section == 0) out += extra;
  return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST(MediaFlexfecReceiving, TheFarEndsAudioStreamDecidesWhetherFecIsReceived) {
  struct Row {
    const char* name;
    int32_t afec;
    // The server's answer (server audio SSRC, server FEC SSRC) as the engine gets it.
    std::function<std::string(const std::string&, uint32_t, uint32_t)> edit;
    bool refused;
    const char* refusal;  // the first refusal line
    bool unknownFec;      // the server's FEC packets arrive unannounced
  };
  const std::vector<Row> rows = {
      {"three SSRCs", 1,
       [](const std::string& sdp, uint32_t, uint32_t) {
         return EditAudioSection(sdp, [](const std::string& l) { return l; }, "a=ssrc:424242 cname:third\r\n");
       },
       true, "Multiple SSRCs in stream parameters: ", false},
      {"SSRC 0", 1,
       [](const std::string& sdp, uint32_t audio, uint32_t) {
         return Replace(sdp, std::to_string(audio), "0");
       },
       true, "AddRecvStream with ssrc==0 is not supported.", false},
      {"two SSRCs without a group", 1,
       [](const std::string& sdp, uint32_t, uint32_t) {
         return EditAudioSection(sdp, [](const std::string& l) { return l.rfind("a=ssrc-group", 0) == 0 ? "" : l; });
       },
       false, nullptr, true},
      {"FEC of an unannounced SSRC", 1,
       [](const std::string& sdp, uint32_t, uint32_t fec) {
         return EditAudioSection(sdp, [fec](const std::string& l) {
           return l.rfind("a=ssrc-group", 0) == 0 || l.rfind("a=ssrc:" + std::to_string(fec), 0) == 0 ? "" : l;
         });
       },
       false, nullptr, true},
      {"FlexFEC off on our side with a remote group", 0,
       [](const std::string& sdp, uint32_t audio, uint32_t) {
         // The group alone (the offer named no 118, so neither may the answer).
         return EditAudioSection(sdp, [](const std::string& l) { return l; },
                                 "a=ssrc-group:FEC-FR " + std::to_string(audio) + " 195948557\r\n"
                                 "a=ssrc:195948557 cname:kivo-media-server\r\n");
       },
       false, nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lines lines;
    FecAfterRtpbin after;  // outlives the pipeline that calls it
    Call call(row.afec, Server(true));
    ASSERT_TRUE(call.answerer->startSendingTone(1000));
    ASSERT_NO_FATAL_FAILURE(call.offer());
    GstElement* webrtc = call.engine->webrtcForTests();
    ASSERT_NE(webrtc, nullptr);
    g_signal_connect(webrtc, "pad-added", G_CALLBACK(&FecAfterRtpbin::OnPad), &after);
    uint32_t serverFec = 0;
    ASSERT_NO_FATAL_FAILURE(call.answer([&](const std::string& sdp) {
      serverFec = KivoReadAudioStreamParams(sdp).flexfecSsrc();
      return row.edit(sdp, call.answerer->audioSsrc(), serverFec);
    }));
    auto flexfec = call.engine->audioFlexfecForTests();
    ASSERT_NE(flexfec, nullptr);
    const std::string created = "CreateFlexfecReceiveStream, flexfec_payload_type:118 flexfec_ssrc:";
    if (row.refused) {
      // Refused before anything was applied.
      EXPECT_EQ(lines.count(row.refusal), 1u);
      EXPECT_EQ(lines.count("StreamParams(sp) is not Validate."), row.refusal[0] == 'M' ? 1u : 0u);
      EXPECT_EQ(lines.count("[KivoMediaEngine] set remote description fail"), 1u);
      EXPECT_EQ(lines.count("[KivoMediaEngine] set remote description success"), 0u);
      GstWebRTCSessionDescription* remote = nullptr;
      g_object_get(webrtc, "remote-description", &remote, nullptr);
      EXPECT_EQ(remote, nullptr);
      if (remote) gst_webrtc_session_description_free(remote);
      EXPECT_FALSE(flexfec->hasReceiver());
    } else {
      ASSERT_TRUE(call.handler.waitForConnected());
      EXPECT_TRUE(lines.sinks.waitForLine("[KivoMediaEngine] set remote description success", 5s));
      // The server's audio is received, without a FEC receiver.
      auto buffer = call.engine->audioPath()->receiveBuffer();
      ASSERT_NE(buffer, nullptr);
      ASSERT_TRUE(WaitUntil([&] { return buffer->counters().decodedPackets >= 25; }, 20s));
      EXPECT_FALSE(flexfec->hasReceiver());
      EXPECT_EQ(call.engine->audioFlexfecSsrcs().remote, 0u);
      EXPECT_EQ(lines.count(created + std::to_string(serverFec)), 0u);
      EXPECT_EQ(lines.count(created + "195948557"), 0u);
      if (row.unknownFec) {
        // The server's FEC packets are dropped and counted before rtpbin.
        EXPECT_TRUE(WaitUntil([&] { return flexfec->counters().unknownFecDropped >= 20; }, 10s));
      } else {
        EXPECT_EQ(flexfec->counters().unknownFecDropped, 0u);
      }
      EXPECT_EQ(flexfec->counters().fecReceived, 0u);
      EXPECT_EQ(after.buffers.load(), 0);
      EXPECT_EQ(lines.count("pipeline error"), 0u);
      EXPECT_EQ(buffer->counters().decodeErrors, 0u);
    }
    g_signal_handlers_disconnect_by_data(webrtc, &after);
    gst_object_unref(webrtc);
  }
}

TEST(MediaFlexfecSending, WithAudioNackTheRetransmissionStreamIsNoThirdSsrc) {
  // Audio NACK brings a retransmission stream (an FID group) into the audio section beside the
  // FEC stream: the far end must still take the section, with its FEC receiver.
  Lines lines;
  Call call(1, Server(true));
  call.config.anack = 1;
  ASSERT_NO_FATAL_FAILURE(call.connect());
  const auto offered = KivoReadAudioStreamParams(call.handler.sdpInfo.sdp);
  ASSERT_EQ(offered.ssrcs.size(), 3u) << KivoStreamParamsText(offered);
  EXPECT_EQ(offered.audioSsrc(), call.engine->audioSsrc());
  EXPECT_NE(offered.rtxSsrc(), 0u);
  EXPECT_EQ(offered.flexfecSsrc(), call.engine->audioFlexfecSsrcs().local);
  EXPECT_EQ(lines.count("Multiple SSRCs in stream parameters"), 0u);
  ASSERT_TRUE(call.engine->audioPath()->waitForSending(Scaled(10s)));
  auto server = call.answerer->flexfec();
  ASSERT_TRUE(server->hasReceiver());
  std::thread pusher([&] { PushTone(*call.engine, 1000ms); });
  const bool fecArrived = WaitUntil([&] { return server->counters().fecReceived >= 40; }, 10s);
  pusher.join();
  EXPECT_TRUE(fecArrived) << server->counters().fecReceived;
  EXPECT_EQ(server->counters().unknownFecDropped, 0u);
}
