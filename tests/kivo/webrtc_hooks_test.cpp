// What the audio FlexFEC and bitrate components rely on in GStreamer's webrtcbin, pinned so that a
// later GStreamer that drops one of them fails here: two webrtcbins in one process, relayed
// through the coturn fixture.
#include "kivo_sdp_info.h"
#include "kivo_sdp_text.h"
#include "webrtc_answerer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/app/gstappsrc.h>
#include <gst/rtp/rtp.h>
#include <gtest/gtest.h>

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
  return WebRtcAnswerer::Options{{{"turn:127.0.0.1:3478?transport=udp", "kivo", "kivo"}}};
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
    const bool ok = near.waitForIceState(2, 10s) && far.waitForIceState(2, 10s);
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
  std::chrono::steady_clock::time_point sentAt;
  std::chrono::steady_clock::time_point readAt;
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
  probe->readAt = std::chrono::steady_clock::now();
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
  const gulong receiving = g_signal_connect(
      farSession, "on-receiving-rtcp", G_CALLBACK(+[](GObject*, GstBuffer*, gpointer data) {
        auto* r = static_cast<Received*>(data);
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

  probe.sentAt = std::chrono::steady_clock::now();
  probe.armed = true;
  g_signal_emit_by_name(nearSession, "send-rtcp", static_cast<guint64>(0));
  {
    std::unique_lock<std::mutex> lock(probe.mutex);
    ASSERT_TRUE(probe.cond.wait_for(lock, 5s, [&] { return probe.received; }));
  }
  EXPECT_TRUE(probe.appended.load());
  EXPECT_EQ(probe.fci, std::vector<uint8_t>(kPemb, kPemb + sizeof kPemb));
  EXPECT_LT(probe.readAt - probe.sentAt, 100ms);
  g_signal_handler_disconnect(nearSession, sending);
  g_signal_handler_disconnect(farSession, feedback);
  g_object_unref(nearSession);
  g_object_unref(farSession);
}
