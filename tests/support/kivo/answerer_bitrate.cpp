/*
 * Implements AnswererBitrateTools by hooking an rtpbin's first internal session and its
 * recv_rtp_sink_0 pad. A buffer probe passes each incoming packet to onRtp, which drops every n-th
 * video packet and logs the sizes of the rest for receivedBitrate. The on-sending-rtcp handler
 * appends the FCI that announce stored, and the on-feedback-rtcp handler rebuilds the feedback
 * payload so it can be parsed into lastEstimate_. hooks_ counts the three hooks GStreamer still
 * holds, and detach waits for it to reach zero before releasing the session and pad.
 */
#include "answerer_bitrate.h"

#include "kivo_handover.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <cstring>

namespace kivo::testsupport {
namespace {

// Returning GST_PAD_PROBE_DROP removes the packet before the session sees it. A missing or
// unmappable buffer passes through unchanged.
GstPadProbeReturn OnRtpProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
  kivo::KivoTakeOver(data);
  auto* tools = static_cast<AnswererBitrateTools*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer) return GST_PAD_PROBE_OK;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  const bool keep = tools->onRtp(map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  return keep ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

gboolean OnSendingRtcp(GObject*, GstBuffer* buffer, gboolean, gpointer data) {
  kivo::KivoTakeOver(data);
  return static_cast<AnswererBitrateTools*>(data)->onSendingRtcp(buffer) ? TRUE : FALSE;
}

void OnFeedback(GObject*, guint type, guint fbtype, guint senderSsrc, guint mediaSsrc, GstBuffer* fci,
                gpointer data) {
  kivo::KivoTakeOver(data);
  // Only payload-specific feedback of the application-layer type is read; every other feedback
  // message is ignored.
  if (type != GST_RTCP_TYPE_PSFB || fbtype != GST_RTCP_PSFB_TYPE_AFB || !fci) return;
  GstMapInfo map;
  if (!gst_buffer_map(fci, &map, GST_MAP_READ)) return;
  // The reader takes the payload: sender SSRC, media SSRC, then the FCI.
  std::vector<uint8_t> payload(8 + map.size);
  // Writes each SSRC big-endian: i=0 shifts by 24 to take the top byte, so 0x11223344 becomes 11
  // 22 33 44.
  for (int i = 0; i < 4; ++i) {
    payload[i] = static_cast<uint8_t>(senderSsrc >> (24 - 8 * i));
    payload[4 + i] = static_cast<uint8_t>(mediaSsrc >> (24 - 8 * i));
  }
  std::memcpy(payload.data() + 8, map.data, map.size);
  gst_buffer_unmap(fci, &map);
  static_cast<AnswererBitrateTools*>(data)->onFeedback(payload.data(), payload.size());
}

// GStreamer lets go of a hook once no call of it runs any more (after its removal).
void OnProbeGone(gpointer data) { static_cast<AnswererBitrateTools*>(data)->hookGone(); }
void OnHandlerGone(gpointer data, GClosure*) { static_cast<AnswererBitrateTools*>(data)->hookGone(); }

}  // namespace

AnswererBitrateTools::~AnswererBitrateTools() { detach(); }

// Each hook's destroy notify calls this once; detach waits until all three calls have arrived.
void AnswererBitrateTools::hookGone() {
  std::lock_guard<std::mutex> lock(mutex_);
  --hooks_;
  hooksCond_.notify_all();
}

void AnswererBitrateTools::onFeedback(const uint8_t* payload, size_t size) {
  KivoRemb remb;
  // A payload that does not parse leaves both the last estimate and the count unchanged.
  if (!KivoParseRemb(payload, size, &remb)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  lastEstimate_ = remb;
  ++estimates_;
}

KivoRemb AnswererBitrateTools::lastEstimate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastEstimate_;
}

bool AnswererBitrateTools::attach(GstElement* rtpbin, int videoPayloadType) {
  // A second attach while already attached fails and keeps the first set of hooks.
  if (!rtpbin || session_) return false;
  GObject* session = nullptr;
  g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
  GstPad* pad = gst_element_get_static_pad(rtpbin, "recv_rtp_sink_0");
  if (!session || !pad) {
    if (session) g_object_unref(session);
    if (pad) gst_object_unref(pad);
    return false;
  }
  payloadType_ = videoPayloadType;
  session_ = session;
  pad_ = pad;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before any hook is installed, so no destroy notify can run before the count includes it.
    hooks_ = 3;
  }
  // From here the session's and the pad's streaming threads call in (each call takes it over).
  kivo::KivoHandOver(this);
  sendingHandler_ = g_signal_connect_data(session_, "on-sending-rtcp", G_CALLBACK(OnSendingRtcp), this,
                                          OnHandlerGone, GConnectFlags(0));
  feedbackHandler_ = g_signal_connect_data(session_, "on-feedback-rtcp", G_CALLBACK(OnFeedback), this,
                                           OnHandlerGone, GConnectFlags(0));
  probe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, OnRtpProbe, this, OnProbeGone);
  return true;
}

void AnswererBitrateTools::detach() {
  if (!session_) return;
  g_signal_handler_disconnect(session_, sendingHandler_);
  g_signal_handler_disconnect(session_, feedbackHandler_);
  // Removal alone does not end a callback already running; the wait below covers that.
  gst_pad_remove_probe(pad_, probe_);
  {
    // A call already under way on a streaming thread ends before this object may go.
    std::unique_lock<std::mutex> lock(mutex_);
    hooksCond_.wait(lock, [this] { return hooks_ == 0; });
  }
  g_object_unref(session_);
  gst_object_unref(pad_);
  // Clearing these lets the destructor's detach, or a later attach, see an unhooked object.
  session_ = nullptr;
  pad_ = nullptr;
}

void AnswererBitrateTools::announce(uint32_t bitrateBps, bool peer) {
  KivoRemb remb;
  remb.bitrateBps = bitrateBps;
  remb.peer = peer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fci_ = KivoBuildRembFci(remb);
  }
  // Asks the session for an RTCP compound right away; onSendingRtcp then adds the new FCI. Without
  // a session only fci_ changes.
  if (session_) g_signal_emit_by_name(session_, "send-rtcp", static_cast<guint64>(0));
}

bool AnswererBitrateTools::onRtp(const uint8_t* data, size_t size) {
  // Packets shorter than a 12-byte RTP header, not RTP version 2, or of another payload type (the
  // marker bit is masked off) pass without being counted.
  if (size < 12 || (data[0] >> 6) != 2 || (data[1] & 0x7F) != payloadType_) return true;
  const uint64_t n = ++seen_;
  const int every = dropEvery_.load();
  // With every=3, packets 3, 6, 9… are dropped. Dropped packets are never added to received_.
  if (every > 0 && n % static_cast<uint64_t>(every) == 0) {
    ++dropped_;
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  received_.emplace_back(std::chrono::steady_clock::now(), size);
  while (received_.size() > 100000) received_.pop_front();
  return true;
}

double AnswererBitrateTools::receivedBitrate(std::chrono::milliseconds window) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = 0;
  // Walks newest first and stops at the first entry older than the window. For example, 250000
  // bytes in a 1000 ms window gives 250000·8·1000/1000 = 2,000,000 bits per second.
  for (auto it = received_.rbegin(); it != received_.rend() && now - it->first <= window; ++it) bytes += it->second;
  return static_cast<double>(bytes) * 8.0 * 1000.0 / static_cast<double>(window.count());
}

// Fires once per internal sender per interval: the announcement goes into a compound only once.
bool AnswererBitrateTools::onSendingRtcp(void* bufferPtr) {
  std::vector<uint8_t> fci;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fci = fci_;
  }
  // Until announce has run, nothing is added and the hook returns false.
  if (fci.empty()) return false;
  auto* buffer = static_cast<GstBuffer*>(bufferPtr);
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  if (!gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp)) return false;
  GstRTCPPacket packet;
  bool present = false;
  // Looks for an AFB already in the compound, so a second call in the same interval adds no
  // duplicate.
  for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more;
       more = gst_rtcp_packet_move_to_next(&packet)) {
    if (gst_rtcp_packet_get_type(&packet) == GST_RTCP_TYPE_PSFB &&
        gst_rtcp_packet_fb_get_type(&packet) == GST_RTCP_PSFB_TYPE_AFB)
      present = true;
  }
  bool added = false;
  if (!present && gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_PSFB, &packet)) {
    gst_rtcp_packet_fb_set_type(&packet, GST_RTCP_PSFB_TYPE_AFB);
    gst_rtcp_packet_fb_set_sender_ssrc(&packet, 1);
    gst_rtcp_packet_fb_set_media_ssrc(&packet, 0);
    // The FCI length is given in 32-bit words: an 8-byte FCI gives 2. If it does not fit, the
    // half-built packet is removed.
    if (gst_rtcp_packet_fb_set_fci_length(&packet, static_cast<guint16>(fci.size() / 4))) {
      std::memcpy(gst_rtcp_packet_fb_get_fci(&packet), fci.data(), fci.size());
      added = true;
      ++announced_;
    } else {
      gst_rtcp_packet_remove(&packet);
    }
  }
  gst_rtcp_buffer_unmap(&rtcp);
  return added;
}

}  // namespace kivo::testsupport
