// What the audio FlexFEC and bitrate components rely on in GStreamer's webrtcbin, pinned so that a
// later GStreamer that drops one of them fails here: two webrtcbins in one process, relayed
// through the coturn fixture.
#include "kivo_handover.h"
#include "kivo_sdp_info.h"
#include "kivo_sdp_text.h"
#include "webrtc_answerer.h"
#include "test_time_scale.h"
#include "turn_fixture.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/rtp.h>
#include <gtest/gtest.h>

#include <iostream>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>
#include <sstream>

using namespace kivo;
using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kAudioSsrc = 0x11223344;
constexpr uint32_t kFecSsrc = 0x55667788;

WebRtcAnswerer::Options Relay() {
  return WebRtcAnswerer::Options{{kivo::testsupport::SharedTurn()}};
}

// The offer with FlexFEC as the audio components write it: payload type 118, its rtpmap, the
// FEC SSRC and the FEC-FR group.
std::string MungeFlexfec(const std::string& offer) {
  std::istringstream in(offer);
  std::string line, out;
  bool audio = false;
  bool ssrcWritten = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      if (audio && !ssrcWritten) {
        out += "a=ssrc:" + std::to_string(kAudioSsrc) + " cname:kivo\r\n";
        out += "a=ssrc:" + std::to_string(kFecSsrc) + " cname:kivo\r\n";
        out += "a=ssrc-group:FEC-FR " + std::to_string(kAudioSsrc) + " " + std::to_string(kFecSsrc) + "\r\n";
        ssrcWritten = true;
      }
      audio = line.rfind("m=audio", 0) == 0;
      if (audio) line += " 118";
    }
    if (audio && line.rfind("a=ssrc", 0) == 0) continue;  // written once, above the next m-line
    out += line + "\r\n";
    if (audio && line.rfind("a=rtpmap:111", 0) == 0) out += "a=rtpmap:118 flexfec-03/48000/2\r\n";
  }
  if (audio && !ssrcWritten) {
    out += "a=ssrc:" + std::to_string(kAudioSsrc) + " cname:kivo\r\n";
    out += "a=ssrc:" + std::to_string(kFecSsrc) + " cname:kivo\r\n";
    out += "a=ssrc-group:FEC-FR " + std::to_string(kAudioSsrc) + " " + std::to_string(kFecSsrc) + "\r\n";
  }
  return out;
}

// The FEC SSRC named by the description's FEC-FR group, or 0.
uint32_t FecSsrcOf(const std::string& sdp) {
  std::smatch m;
  if (!std::regex_search(sdp, m, std::regex("a=ssrc-group:FEC-FR (\\d+) (\\d+)"))) return 0;
  return static_cast<uint32_t>(std::stoul(m[2].str()));
}

// Offer (munged) from near, answer from far, both connected through the relay.
struct Pair {
  explicit Pair(const std::string& insert = "") : near(Relay()), far(Relay()) {
    sendingNear = near.startSendingAudio(kAudioSsrc, insert);
    sendingFar = far.startSendingAudio();
  }
  bool connect() {
    if (!sendingNear || !sendingFar) return false;
    if (!near.offer(MungeFlexfec, &offer, &offerCandidates)) return false;
    if (!far.answer(offer.sdp, offerCandidates, &answer, &answerCandidates)) return false;
    if (!near.applyAnswer(answer, answerCandidates)) return false;
    const bool ok = near.waitForIceState(2, Scaled(10s)) && far.waitForIceState(2, Scaled(10s));
    if (!ok) ADD_FAILURE() << "offer candidates " << offerCandidates.size() << " answer candidates " << answerCandidates.size() << " near " << near.iceConnectionState() << " far " << far.iceConnectionState() << "\n" << offer.sdp << "\n" << answer.sdp;
    return ok;
  }
  WebRtcAnswerer near;
  WebRtcAnswerer far;
  bool sendingNear = false;
  bool sendingFar = false;
  KivoSdpInfo offer, answer;
  std::vector<KivoCandidateInfo> offerCandidates, answerCandidates;
};

GObject* InternalSession(WebRtcAnswerer& peer) {
  GstElement* rtpbin = peer.rtpbin();
  if (!rtpbin) return nullptr;
  GObject* session = nullptr;
  g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
  gst_object_unref(rtpbin);
  return session;
}

}  // namespace

TEST(WebRtcHooks, MungedFlexfecOfferAndAnswerAreAccepted) {
  Pair pair;
  ASSERT_TRUE(pair.connect());
  // Both descriptions keep what the munging wrote, and the FEC SSRC reads back from the text.
  const std::string local = pair.near.localDescription();
  const std::string remote = pair.far.remoteDescription();
  EXPECT_TRUE(KivoSdpHasPayloadType(local, "audio", 118));
  EXPECT_TRUE(KivoSdpHasPayloadType(pair.answer.sdp, "audio", 118));
  EXPECT_TRUE(KivoSdpHasPayloadType(pair.near.remoteDescription(), "audio", 118));
  EXPECT_EQ(FecSsrcOf(local), kFecSsrc);
  EXPECT_EQ(FecSsrcOf(remote), kFecSsrc);
  EXPECT_NE(local.find("a=rtpmap:118 flexfec-03/48000/2"), std::string::npos);
}

namespace {

struct FeedbackProbe {
  std::mutex mutex;
  std::condition_variable cond;
  std::atomic<bool> armed{false};
  std::atomic<bool> appended{false};
  std::vector<uint8_t> fci;
  bool received = false;
};

const uint8_t kPemb[12] = {'P', 'E', 'M', 'B', 1, 0x12, 0x34, 0x56, 0x55, 0x66, 0x77, 0x88};

gboolean OnSendingRtcp(GObject*, GstBuffer* buffer, gboolean, gpointer data) {
  auto* probe = static_cast<FeedbackProbe*>(data);
  if (!probe->armed.load() || probe->appended.exchange(true)) return FALSE;
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  if (!gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp)) return FALSE;
  GstRTCPPacket packet;
  if (gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_PSFB, &packet)) {
    gst_rtcp_packet_fb_set_type(&packet, GST_RTCP_PSFB_TYPE_AFB);
    gst_rtcp_packet_fb_set_sender_ssrc(&packet, kAudioSsrc);
    gst_rtcp_packet_fb_set_media_ssrc(&packet, 0);
    if (gst_rtcp_packet_fb_set_fci_length(&packet, sizeof kPemb / 4))
      std::memcpy(gst_rtcp_packet_fb_get_fci(&packet), kPemb, sizeof kPemb);
  }
  gst_rtcp_buffer_unmap(&rtcp);
  return TRUE;
}

void OnFeedbackRtcp(GObject*, guint type, guint fbtype, guint, guint, GstBuffer* fci, gpointer data) {
  auto* probe = static_cast<FeedbackProbe*>(data);
  if (type != GST_RTCP_TYPE_PSFB || fbtype != GST_RTCP_PSFB_TYPE_AFB || !fci) return;
  GstMapInfo map;
  if (!gst_buffer_map(fci, &map, GST_MAP_READ)) return;
  std::vector<uint8_t> bytes(map.data, map.data + map.size);
  gst_buffer_unmap(fci, &map);
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "PEMB", 4) != 0) return;
  std::lock_guard<std::mutex> lock(probe->mutex);
  if (probe->received) return;
  probe->received = true;
  probe->fci = bytes;
  probe->cond.notify_all();
}

}  // namespace

TEST(WebRtcHooks, FeedbackAppendedWhenSendingIsReadBackAtTheFarEnd) {
  Pair pair;
  ASSERT_TRUE(pair.connect());
  GObject* nearSession = InternalSession(pair.near);
  GObject* farSession = InternalSession(pair.far);
  ASSERT_NE(nearSession, nullptr);
  ASSERT_NE(farSession, nullptr);
  FeedbackProbe probe;
  // RTCP flows both ways (DTLS done, keys in place) before the measured send.
  struct Received {
    std::mutex mutex;
    std::condition_variable cond;
    int count = 0;
  } received;
  KivoHandOver(&received);  // to webrtcbin's RTCP thread
  const gulong receiving = g_signal_connect(
      farSession, "on-receiving-rtcp", G_CALLBACK(+[](GObject*, GstBuffer*, gpointer data) {
        auto* r = static_cast<Received*>(data);
        KivoTakeOver(r);
        std::lock_guard<std::mutex> lock(r->mutex);
        ++r->count;
        r->cond.notify_all();
      }),
      &received);
  {
    std::unique_lock<std::mutex> lock(received.mutex);
    ASSERT_TRUE(received.cond.wait_for(lock, 10s, [&] { return received.count > 0; }));
  }
  g_signal_handler_disconnect(farSession, receiving);
  const gulong sending = g_signal_connect(nearSession, "on-sending-rtcp", G_CALLBACK(OnSendingRtcp), &probe);
  const gulong feedback = g_signal_connect(farSession, "on-feedback-rtcp", G_CALLBACK(OnFeedbackRtcp), &probe);

  probe.armed = true;
  g_signal_emit_by_name(nearSession, "send-rtcp", static_cast<guint64>(0));
  {
    std::unique_lock<std::mutex> lock(probe.mutex);
    ASSERT_TRUE(probe.cond.wait_for(lock, 5s, [&] { return probe.received; }));
  }
  EXPECT_TRUE(probe.appended.load());
  EXPECT_EQ(probe.fci, std::vector<uint8_t>(kPemb, kPemb + sizeof kPemb));
  g_signal_handler_disconnect(nearSession, sending);
  g_signal_handler_disconnect(farSession, feedback);
  g_object_unref(nearSession);
  g_object_unref(farSession);
}

namespace {

// The far end's view before its jitter buffers (recv_rtp_sink_0) and after them (its src pads).
struct ReceiveProbe {
  std::mutex mutex;
  std::condition_variable cond;
  int extraPackets = 0;          // SSRC kFecSsrc, payload type 118, readable (decrypted)
  int audioPackets = 0;
  bool withholding = false;      // set by the test: withhold the next two audio packets
  int withheldCount = 0;
  GstBuffer* chainBack = nullptr;  // the second withheld packet, chained back in later
  uint16_t droppedSeq = 0;       // the first withheld packet, never given back
  uint16_t chainedSeq = 0;
  bool chained = false;
  std::vector<uint16_t> lost;    // seqnums of packet-lost events at the src pads
  std::vector<std::string> unnamedLost;  // packet-lost events that name no seqnum
};

bool ReadRtp(GstBuffer* buffer, uint32_t* ssrc, uint8_t* pt, uint16_t* seq) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return false;
  *ssrc = gst_rtp_buffer_get_ssrc(&rtp);
  *pt = gst_rtp_buffer_get_payload_type(&rtp);
  *seq = gst_rtp_buffer_get_seq(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  return true;
}

thread_local bool t_chaining = false;

GstPadProbeReturn BeforeJitterBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* p = static_cast<ReceiveProbe*>(data);
  if (t_chaining || !(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)) return GST_PAD_PROBE_OK;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  uint32_t ssrc;
  uint8_t pt;
  uint16_t seq;
  if (!ReadRtp(buffer, &ssrc, &pt, &seq)) return GST_PAD_PROBE_OK;
  GstBuffer* toChain = nullptr;
  GstPadProbeReturn result = GST_PAD_PROBE_OK;
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    if (ssrc == kFecSsrc && pt == 118) ++p->extraPackets;
    if (ssrc == kAudioSsrc && pt == 111) {
      ++p->audioPackets;
      if (p->withholding && p->withheldCount < 2) {
        if (p->withheldCount == 0) {
          p->droppedSeq = seq;
        } else {
          p->chainedSeq = seq;
          p->chainBack = gst_buffer_ref(buffer);
        }
        ++p->withheldCount;
        result = GST_PAD_PROBE_DROP;
      } else if (p->chainBack && !p->chained) {
        // One packet later than its turn: the jitter buffer must still take it.
        toChain = p->chainBack;
        p->chainBack = nullptr;
        p->chained = true;
      }
    }
    p->cond.notify_all();
  }
  if (toChain) {
    t_chaining = true;
    gst_pad_chain(pad, toChain);
    t_chaining = false;
  }
  return result;
}

GstPadProbeReturn AfterJitterBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* p = static_cast<ReceiveProbe*>(data);
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM) return GST_PAD_PROBE_OK;
  const GstStructure* s = gst_event_get_structure(event);
  guint seq = 0;
  if (s && gst_structure_has_name(s, "GstRTPPacketLost")) {
    std::lock_guard<std::mutex> lock(p->mutex);
    if (gst_structure_get_uint(s, "seqnum", &seq)) {
      p->lost.push_back(static_cast<uint16_t>(seq));
    } else {
      gchar* text = gst_structure_to_string(s);
      p->unnamedLost.push_back(text ? text : "");
      g_free(text);
    }
    p->cond.notify_all();
  }
  return GST_PAD_PROBE_OK;
}

void WatchSrcPad(GstElement*, GstPad* pad, gpointer data) {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, AfterJitterBuffer, data, nullptr);
}

GstBuffer* ExtraPacket(uint16_t seq) {
  GstBuffer* buffer = gst_rtp_buffer_new_allocate(20, 0, 0);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
  gst_rtp_buffer_set_ssrc(&rtp, kFecSsrc);
  gst_rtp_buffer_set_payload_type(&rtp, 118);
  gst_rtp_buffer_set_seq(&rtp, seq);
  gst_rtp_buffer_set_timestamp(&rtp, seq * 960u);
  std::memset(gst_rtp_buffer_get_payload(&rtp), 0x5a, 20);
  gst_rtp_buffer_unmap(&rtp);
  return buffer;
}

}  // namespace

TEST(WebRtcHooks, ExtraSsrcArrivesDecryptedAndALatePacketIsNoLoss) {
  // Our element between the payloader and webrtcbin: a funnel with a second input for the
  // packets on the extra SSRC (caps stay those of the audio stream).
  ReceiveProbe probe;  // outlives the pipelines that call it
  Pair pair("funnel name=kivoextra forward-sticky-events=false "
            "appsrc name=kivoextrasrc is-live=true format=time do-timestamp=true "
            "caps=\"application/x-rtp,media=(string)audio,clock-rate=(int)48000,encoding-name=(string)OPUS,"
            "payload=(int)111\" ! kivoextra.");
  g_signal_connect(pair.far.webrtc(), "pad-added", G_CALLBACK(WatchSrcPad), &probe);
  ASSERT_TRUE(pair.connect());
  GstElement* rtpbin = pair.far.rtpbin();
  ASSERT_NE(rtpbin, nullptr);
  GstPad* sink = gst_element_get_static_pad(rtpbin, "recv_rtp_sink_0");
  ASSERT_NE(sink, nullptr);
  const gulong before = gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, BeforeJitterBuffer, &probe, nullptr);

  GstElement* bin = GST_ELEMENT(gst_object_get_parent(GST_OBJECT(pair.near.webrtc())));
  GstElement* extra = gst_bin_get_by_name(GST_BIN(bin), "kivoextrasrc");
  ASSERT_NE(extra, nullptr);
  {
    // Packets sent before the far end's SRTP is keyed are dropped on the way (a loaded
    // machine keys late): send one more until five have come through.
    std::unique_lock<std::mutex> lock(probe.mutex);
    uint16_t seq = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (probe.extraPackets < 5 && std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(extra), ExtraPacket(++seq)), GST_FLOW_OK);
      lock.lock();
      probe.cond.wait_for(lock, 100ms, [&] { return probe.extraPackets >= 5; });
    }
    ASSERT_GE(probe.extraPackets, 5) << "after " << seq << " sent";
    ASSERT_TRUE(probe.cond.wait_for(lock, 10s, [&] { return probe.audioPackets >= 5; }));
    probe.withholding = true;
    ASSERT_TRUE(probe.cond.wait_for(lock, 10s, [&] { return probe.chained; }));
    // Packets well past the late one have been through the jitter buffer: no loss named it.
    const int seen = probe.audioPackets;
    ASSERT_TRUE(probe.cond.wait_for(lock, 10s, [&] { return probe.audioPackets >= seen + 25; }));
    EXPECT_EQ(std::count(probe.lost.begin(), probe.lost.end(), probe.chainedSeq), 0);
    // The control: the packet held back for good is reported lost, so the check above can fail.
    // webrtcbin puts an ULPFEC decoder behind every jitter buffer and switches the decoders it
    // has to pass-through once negotiated; the decoder of a stream that starts after that (load
    // makes it likely) stays active and rewrites every loss event: no seqnum, and
    // "might-have-been-fec". Such an event is a loss report too. Either way exactly one loss is
    // reported (the late packet is no second), and a named one names the withheld packet.
    ASSERT_TRUE(probe.cond.wait_for(lock, 10s, [&] { return probe.lost.size() + probe.unnamedLost.size() >= 1; }));
    EXPECT_EQ(probe.lost.size() + probe.unnamedLost.size(), 1u) << probe.lost.size() << " named";
    if (!probe.lost.empty()) {
      EXPECT_EQ(probe.lost[0], probe.droppedSeq);
    }
    for (const std::string& event : probe.unnamedLost) {
      EXPECT_NE(event.find("might-have-been-fec=(boolean)true"), std::string::npos) << event;
    }
    if (!probe.unnamedLost.empty()) std::cout << "the loss came rewritten by an active FEC decoder\n";
  }
  gst_pad_remove_probe(sink, before);
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    if (probe.chainBack) gst_buffer_unref(probe.chainBack);
    probe.chainBack = nullptr;
  }
  gst_object_unref(sink);
  gst_object_unref(rtpbin);
  gst_object_unref(extra);
  gst_object_unref(bin);
}
