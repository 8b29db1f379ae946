/*
 * Connects a FlexFEC sender and receiver to a webrtcbin peer connection through pad probes and one
 * rtpbin signal. Each probe and signal handler gets its own shared reference to this object,
 * released by GStreamer when that callback goes away. The owner calls setLocalFlexfecSsrc before
 * mungeLocalDescription, and addSendStream or addRecvStream once a description is known. On the
 * send side, attachSend's probe replaces each protected packet with a push of that packet followed
 * by any FEC packets ready for its group. On the receive side, attachReceive puts one probe on
 * rtpbin's recv_rtp_sink_0, now or when the pad appears; that probe feeds the receiver and chains
 * rebuilt packets back into the same pad.
 */
#include "kivo_audio_flexfec.h"

#include "kivo_handover.h"
#include "kivo_log.h"
#include "kivo_rtc_log.h"

#include <gst/gst.h>

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

using FlexfecRef = std::shared_ptr<KivoAudioFlexfec>;

// Set while our own pushes and chains pass the pad whose probe made them.
thread_local bool t_sendPushing = false;
// Thread-local because each re-entry happens synchronously on the streaming thread that set the
// flag; a flag shared across threads would let unrelated packets on another thread skip the probe.
thread_local bool t_receiveChaining = false;

// The references GStreamer's callbacks hold (kivo_handover.h).
FlexfecRef* Handed(const FlexfecRef& flexfec) { return KivoHandedRef(flexfec); }
FlexfecRef Received(gpointer data) { return KivoReceivedRef<KivoAudioFlexfec>(data); }
// Given as the destroy notify of the probes and the rtpbin handler, so each handed reference is
// released when GStreamer drops that callback.
constexpr GDestroyNotify DeleteRef = KivoDeleteRef<KivoAudioFlexfec>;
constexpr GClosureNotify DeleteRefClosure = KivoDeleteRefClosure<KivoAudioFlexfec>;

GstPadProbeReturn OnSendProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  // Buffers this object pushes itself pass untouched; events and queries are not FlexFEC's
  // concern.
  if (t_sendPushing || !(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)) return GST_PAD_PROBE_OK;
  // DROP only after onSendBuffer has already pushed its own reference to the packet and the FEC
  // packets behind it; otherwise the (possibly made-writable) packet continues as usual.
  return Received(data)->onSendBuffer(pad, info) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnReceiveProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  if (t_receiveChaining) return GST_PAD_PROBE_OK;
  // onReceiveBuffer returns a GstPadProbeReturn value as an int, so the cast restores it.
  return static_cast<GstPadProbeReturn>(Received(data)->onReceiveBuffer(pad, info));
}

void OnRtpbinPadAdded(GstElement*, GstPad* pad, gpointer data) {
  // rtpbin may create recv_rtp_sink_0 only later in negotiation; installReceiveProbe ignores any
  // call after the first, so this path and attachReceive's direct one add a single probe.
  if (std::strcmp(GST_PAD_NAME(pad), "recv_rtp_sink_0") == 0) Received(data)->installReceiveProbe(pad);
}

}  // namespace

unsigned KivoFlexfecReceiveLatencyMs(int32_t maxFrames) {
  // The frame count is clamped to kFlexfecMinFrames..kFlexfecMaxFrames first; for 5 frames inside
  // that range: 100 + 20 × 5 = 200 ms.
  return 100u + 20u * static_cast<unsigned>(std::clamp(maxFrames, kFlexfecMinFrames, kFlexfecMaxFrames));
}

KivoAudioFlexfec::KivoAudioFlexfec(const KivoAudioSettings& settings) : settings_(settings) {}

KivoAudioFlexfec::~KivoAudioFlexfec() {
  // Releases the reference attachReceive took if detach never ran.
  if (webrtc_) gst_object_unref(webrtc_);
}

void KivoAudioFlexfec::setLocalFlexfecSsrc(uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(mutex_);
  localFecSsrc_ = ssrc;
}

std::string KivoAudioFlexfec::mungeLocalDescription(const std::string& sdp, bool isOffer, bool remoteOfferHasFlexfec) {
  // Unchanged when FlexFEC is off, or when answering an offer that did not carry FlexFEC; offers
  // always gain it when enabled.
  if (!settings_.enableAudioFlexfec || (!isOffer && !remoteOfferHasFlexfec)) return sdp;
  uint32_t fec;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock so the SDP rewriting runs without holding mutex_.
    fec = localFecSsrc_;
  }
  const KivoAudioStreamParams params = KivoReadAudioStreamParams(sdp);
  // The FEC group pairs our FEC SSRC with the audio SSRC read from this same description.
  return KivoRemoveAudioTransportCc(KivoAddFlexfecToAudioSection(sdp, params.audioSsrc(), fec));
}

void KivoAudioFlexfec::attachSend(GstPad* payloaderSrc) {
  if (!payloaderSrc) return;
  // To the payloader's streaming thread.
  gst_pad_add_probe(payloaderSrc, GST_PAD_PROBE_TYPE_BUFFER, OnSendProbe, Handed(shared_from_this()), DeleteRef);
}

void KivoAudioFlexfec::addSendStream(const std::string& localSdp) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sendStreamAdded_) return;
  const KivoAudioStreamParams params = KivoReadAudioStreamParams(localSdp);
  if (!params.audioSection) return;
  // Marked only once a description with an audio section arrives, so an earlier description
  // without audio leaves the send stream open.
  sendStreamAdded_ = true;
  RTC_LOGI("AddSendStream: %s", KivoStreamParamsText(params).c_str());
  KivoVoiceChannelConfig config;
  config.sendStream = true;
  config.audioSsrc = params.audioSsrc();
  config.flexfecSsrc = params.flexfecSsrc();
  if (config.flexfecSsrc != 0)
    RTC_LOGI("AddSendStream audio_ssrc:%u flexfec_ssrc:%u", config.audioSsrc, config.flexfecSsrc);
  config.flexfecPayloadType = kFlexfecPayloadType;
  config.enableAudioFlexfec = settings_.enableAudioFlexfec;
  config.audioFlexfecRate = settings_.audioFlexfecRate;
  config.audioFlexfecMaxFrames = settings_.audioFlexfecMaxFrames;
  config.audioFlexfecMode = settings_.audioFlexfecMode;
  RTC_LOGI("WebRtcVoiceEngine::CreateVoEChannel, ssrc:%u send_stream:1", config.audioSsrc);
  // May yield no sender; every later use checks sender_ first.
  sender_ = KivoMaybeCreateAudioFlexfecSender(config);
}

void KivoAudioFlexfec::attachReceive(GstElement* webrtc) {
  if (!webrtc) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first webrtcbin is kept; its reference lasts until detach or the destructor.
    if (webrtc_) return;
    webrtc_ = GST_ELEMENT(gst_object_ref(webrtc));
  }
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
  if (!rtpbin) {
    KLOGE("KivoAudioFlexfec no rtpbin in webrtcbin, FEC packets are not received");
    return;
  }
  // To webrtcbin's threads (its rtpbin's new pads).
  g_signal_connect_data(rtpbin, "pad-added", G_CALLBACK(OnRtpbinPadAdded), Handed(shared_from_this()),
                        DeleteRefClosure, GConnectFlags(0));
  GstPad* pad = gst_element_get_static_pad(rtpbin, "recv_rtp_sink_0");
  if (pad) {
    installReceiveProbe(pad);
    gst_object_unref(pad);
  }
  gst_object_unref(rtpbin);
}

void KivoAudioFlexfec::installReceiveProbe(GstPad* pad) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is set before the probe is added, so racing callers on different threads install at
    // most one probe.
    if (receiveProbeInstalled_) return;
    receiveProbeInstalled_ = true;
  }
  // To the receive pad's streaming thread.
  gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), OnReceiveProbe,
                    Handed(shared_from_this()), DeleteRef);
}

bool KivoAudioFlexfec::addRecvStream(const std::string& remoteSdp) {
  const KivoAudioStreamParams params = KivoReadAudioStreamParams(remoteSdp);
  // Without SSRC lines the far end's audio is unsignalled: received as it comes, no FEC.
  if (params.ssrcs.empty()) return true;
  const std::string text = KivoStreamParamsText(params);
  RTC_LOGI("AddRecvStream: %s", text.c_str());
  // Audio NACK here retransmits on its own stream (an FID group): that SSRC is not counted.
  if (params.streamSsrcCount() > 2) {
    RTC_LOGE("Multiple SSRCs in stream parameters: %s", text.c_str());
    RTC_LOGW("StreamParams(sp) is not Validate.");
    return false;
  }
  const uint32_t audio = params.audioSsrc();
  if (audio == 0) {
    RTC_LOGW("AddRecvStream with ssrc==0 is not supported.");
    return false;
  }
  GstElement* webrtc = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!addRecvStreamLocked(params, audio)) return false;
    // A reference is taken under the lock so a concurrent detach cannot release webrtcbin before
    // the latency is set outside it.
    if (receiver_ && webrtc_) webrtc = GST_ELEMENT(gst_object_ref(webrtc_));
  }
  // A packet rebuilt at the end of its group must still find the jitter buffer waiting for it.
  if (webrtc) {
    g_object_set(webrtc, "latency", KivoFlexfecReceiveLatencyMs(settings_.audioFlexfecMaxFrames), nullptr);
    gst_object_unref(webrtc);
  }
  return true;
}

bool KivoAudioFlexfec::addRecvStreamLocked(const KivoAudioStreamParams& params, uint32_t audio) {
  if (recvStreamAdded_) {
    // A repeated description changes nothing; only the first audio SSRC ever gets a receive
    // stream.
    if (audio == remoteAudioSsrc_) return true;  // the same stream again (a repeated description)
    RTC_LOGE("Stream already exists with ssrc %u", remoteAudioSsrc_);
    return false;
  }
  recvStreamAdded_ = true;
  remoteAudioSsrc_ = audio;
  RTC_LOGI("WebRtcVoiceEngine::CreateVoEChannel, ssrc:%u send_stream:0", audio);
  KivoVoiceChannelConfig channel;
  channel.audioSsrc = audio;
  channel.flexfecPayloadType = -1;
  channel.enableAudioFlexfec = settings_.enableAudioFlexfec;
  KivoMaybeCreateAudioFlexfecSender(channel);  // a receive channel: the check logs and makes none
  const uint32_t fec = params.flexfecSsrc();
  // A receiver only when FlexFEC is on and the far end announced a nonzero FEC SSRC.
  if (!settings_.enableAudioFlexfec || fec == 0) return true;
  RTC_LOGI("WebRtcVoiceMediaChannel::Call::CreateFlexfecReceiveStream, flexfec_payload_type:%d flexfec_ssrc:%u "
           "protected_media_ssrcs:%u",
           kFlexfecPayloadType, fec, audio);
  RTC_LOGI("Generate FlexfecReceiver ssrc : %u payload_type: %d protected_media_ssrc: %u", fec, kFlexfecPayloadType,
           audio);
  remoteFecSsrc_ = fec;
  receiver_ = std::make_unique<KivoFlexfecReceiver>(
      fec, audio, [this](std::vector<uint8_t> packet) { rebuilt_.push_back(std::move(packet)); });
  return true;
}

void KivoAudioFlexfec::detach() {
  GstElement* webrtc = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping out makes a second detach, and the destructor, find nothing to release.
    std::swap(webrtc, webrtc_);
  }
  if (!webrtc) return;
  if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
    // Disconnecting frees the handler's reference through DeleteRefClosure; the pad probes keep
    // theirs until their pads go.
    g_signal_handlers_disconnect_matched(rtpbin, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(OnRtpbinPadAdded), nullptr);
    gst_object_unref(rtpbin);
  }
  gst_object_unref(webrtc);
}

KivoAudioFlexfecSsrcs KivoAudioFlexfec::ssrcs() {
  std::lock_guard<std::mutex> lock(mutex_);
  KivoAudioFlexfecSsrcs out;
  out.local = sender_ ? sender_->ssrc() : 0;
  // The far end's FEC SSRC counts only while a receiver exists to consume it.
  out.remote = receiver_ ? remoteFecSsrc_ : 0;
  return out;
}

bool KivoAudioFlexfec::hasSender() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sender_ != nullptr;
}

bool KivoAudioFlexfec::hasReceiver() {
  std::lock_guard<std::mutex> lock(mutex_);
  return receiver_ != nullptr;
}

KivoAudioFlexfec::Counters KivoAudioFlexfec::counters() {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

bool KivoAudioFlexfec::onSendBuffer(GstPad* pad, void* infoPtr) {
  auto* info = static_cast<GstPadProbeInfo*>(infoPtr);
  std::vector<std::vector<uint8_t>> fec;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returning false in any early case lets the packet pass the probe unchanged.
    if (!sender_) return false;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
    KivoRtpHeader rtp;
    const bool ours = KivoReadRtpHeader(map.data, map.size, &rtp) && rtp.ssrc == sender_->protectedSsrc();
    gst_buffer_unmap(buffer, &map);
    if (!ours) return false;
    // Every protected packet carries the marker bit: the generator counts frames by it.
    buffer = gst_buffer_make_writable(buffer);
    // make_writable may return a copy and release the original, so the probe info must point at
    // the buffer GStreamer will pass on or drop.
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return false;
    // Byte 1's top bit is the RTP marker bit.
    map.data[1] |= 0x80;
    sender_->addPacketAndGenerateFec(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    ++counters_.protectedPackets;
    if (sender_->fecAvailable()) fec = sender_->getFecPackets();
    counters_.fecSent += fec.size();
  }
  // With no FEC ready, the marked packet continues through the normal path.
  if (fec.empty()) return false;
  // The packet first, then its group's FEC packets, in order; the probe drops the original.
  t_sendPushing = true;
  // An extra reference because the DROP returned afterwards releases the probe's buffer, while
  // this push consumes its own.
  const GstFlowReturn audio = gst_pad_push(pad, gst_buffer_ref(buffer));
  if (audio != GST_FLOW_OK) KLOGD("KivoAudioFlexfec audio packet not taken: %s", gst_flow_get_name(audio));
  for (const auto& packet : fec) {
    GstBuffer* out = gst_buffer_new_memdup(packet.data(), packet.size());
    // FEC packets carry the audio packet's PTS and DTS, so downstream timing sees them together
    // with it.
    GST_BUFFER_PTS(out) = GST_BUFFER_PTS(buffer);
    GST_BUFFER_DTS(out) = GST_BUFFER_DTS(buffer);
    // Sequence number (bytes 2–3) and timestamp (bytes 4–7) of the FEC packet's RTP header, read
    // only for the log lines.
    const uint16_t seq = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
    const uint32_t ts = (static_cast<uint32_t>(packet[4]) << 24) | (packet[5] << 16) | (packet[6] << 8) | packet[7];
    if (gst_pad_push(pad, out) == GST_FLOW_OK) {
      KivoRtcLogFormat(__FILE__, __LINE__, 1, "Audio::PacketFlexfec timestamp:%u seqnum:%u", ts, static_cast<unsigned>(seq));
    } else {
      RTC_LOGW("Failed to send FlexFEC packet, timestamp:%u seqnum:%u", ts, static_cast<unsigned>(seq));
    }
  }
  t_sendPushing = false;
  return true;
}

bool KivoAudioFlexfec::classifyReceived(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* rebuilt) {
  KivoRtpHeader rtp;
  // An unparseable packet is left to pass.
  if (!KivoReadRtpHeader(data, size, &rtp)) return false;  // rtpbin's own checks decide
  std::lock_guard<std::mutex> lock(mutex_);
  if (receiver_ && rtp.ssrc == remoteFecSsrc_) {
    ++counters_.fecReceived;
    receiver_->onFecPacket(data, size);
  } else if (rtp.payloadType == kFlexfecPayloadType) {
    // A FEC stream nobody announced (or that we do not receive): never for rtpbin.
    ++counters_.unknownFecDropped;
    // Consumed without handing over any pending rebuilt packets; they leave with a later packet.
    return true;
  } else {
    if (receiver_ && rtp.ssrc == remoteAudioSsrc_) {
      ++counters_.audioReceived;
      receiver_->onMediaPacket(data, size);
    }
    // Media packets are never consumed; rebuilt packets waiting from earlier calls are handed out
    // with them.
    if (rebuilt_.empty()) return false;
    rebuilt->insert(rebuilt->end(), rebuilt_.begin(), rebuilt_.end());
    rebuilt_.clear();
    return false;
  }
  rebuilt->insert(rebuilt->end(), rebuilt_.begin(), rebuilt_.end());
  rebuilt_.clear();
  return true;
}

int KivoAudioFlexfec::onReceiveBuffer(GstPad* pad, void* infoPtr) {
  auto* info = static_cast<GstPadProbeInfo*>(infoPtr);
  std::vector<std::vector<uint8_t>> rebuilt;
  GstPadProbeReturn result = GST_PAD_PROBE_OK;
  GstClockTime pts = GST_CLOCK_TIME_NONE, dts = GST_CLOCK_TIME_NONE;
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      if (classifyReceived(map.data, map.size, &rebuilt)) result = GST_PAD_PROBE_DROP;
      gst_buffer_unmap(buffer, &map);
      pts = GST_BUFFER_PTS(buffer);
      dts = GST_BUFFER_DTS(buffer);
    }
  } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    // The list is made writable and put back into the info so removals apply to what GStreamer
    // passes on.
    GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    GST_PAD_PROBE_INFO_DATA(info) = list;
    for (guint i = 0; i < gst_buffer_list_length(list);) {
      GstBuffer* buffer = gst_buffer_list_get(list, i);
      GstMapInfo map;
      bool drop = false;
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        drop = classifyReceived(map.data, map.size, &rebuilt);
        gst_buffer_unmap(buffer, &map);
        pts = GST_BUFFER_PTS(buffer);
        dts = GST_BUFFER_DTS(buffer);
      }
      if (drop) {
        // The index stays put after a removal, because the next buffer now sits at i.
        gst_buffer_list_remove(list, i, 1);
      } else {
        ++i;
      }
    }
    // An emptied list is dropped instead of being passed on with nothing in it.
    if (gst_buffer_list_length(list) == 0) result = GST_PAD_PROBE_DROP;
  }
  if (!rebuilt.empty()) {
    // Into the same pad, as if received now: rtpsession and the jitter buffer take them.
    t_receiveChaining = true;
    for (const auto& packet : rebuilt) {
      GstBuffer* out = gst_buffer_new_memdup(packet.data(), packet.size());
      // Stamped with the times of the last buffer mapped in this call, or none when nothing was
      // mapped.
      GST_BUFFER_PTS(out) = pts;
      GST_BUFFER_DTS(out) = dts;
      // Chained while the probe for the current data is still running, so rtpbin takes the rebuilt
      // packets before the packet that released them.
      gst_pad_chain(pad, out);
    }
    t_receiveChaining = false;
    std::lock_guard<std::mutex> lock(mutex_);
    counters_.rebuilt += rebuilt.size();
  }
  return result;
}

}  // namespace kivo
