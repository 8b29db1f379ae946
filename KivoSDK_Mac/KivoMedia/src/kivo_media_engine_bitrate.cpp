// The media engine's send bitrate chain: the far end's feedback into the controller, the
// controller's estimate and the peer's announcement to the video send target on
// "worker_thread", and the target to the encoder with the measured input frame rate.
#include "kivo_local_media.h"
#include "kivo_log.h"
#include "kivo_media_engine_impl.h"
#include "kivo_remb.h"
#include "kivo_rtc_log.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtcpbuffer.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

namespace kivo {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The middle 32 bits of the NTP time now (the RTP session stamps its sender reports with the
// real-time clock).
uint32_t NtpMiddleNow() {
  const gint64 us = g_get_real_time();
  const uint64_t seconds = static_cast<uint64_t>(us / 1000000) + 2208988800ULL;
  const uint64_t fraction = (static_cast<uint64_t>(us % 1000000) << 32) / 1000000;
  return static_cast<uint32_t>(((seconds & 0xFFFF) << 16) | (fraction >> 16));
}

}  // namespace

void KivoMediaEngineImpl::NetworkBridge::OnNetworkChanged(uint32_t bitrate, uint8_t loss, int64_t rtt) {
  KivoMediaEngineImpl* e = engine;
  if (!e->workerThread_) return;
  e->workerThread_->post([e, bitrate, loss, rtt] {
    const SendBitrateController::Snapshot s = e->sendBitrate_->snapshot();
    e->sendTarget_->SetEncoderLimits(static_cast<uint32_t>(std::max(s.min, 0)), static_cast<uint32_t>(std::max(s.max, 0)));
    e->sendTarget_->OnBitrateUpdated(bitrate, loss, rtt, 0);
  });
}

// The one bitrate observer of this build is the video send stream: announcements always reach it.
void KivoMediaEngineImpl::NetworkBridge::OnPeerNetworkChanged(uint32_t bitrate) {
  KivoMediaEngineImpl* e = engine;
  if (!e->workerThread_) return;
  e->workerThread_->post([e, bitrate] {
    const SendBitrateController::Snapshot s = e->sendBitrate_->snapshot();
    e->sendTarget_->SetEncoderLimits(static_cast<uint32_t>(std::max(s.min, 0)), static_cast<uint32_t>(std::max(s.max, 0)));
    e->sendTarget_->OnPeerNetworkChanged(bitrate);
  });
}

void KivoMediaEngineImpl::createSendBitrateChain() {
  networkBridge_ = std::make_unique<NetworkBridge>(this);
  sendBitrate_ = std::make_unique<SendBitrateController>(networkBridge_.get());
  sendTarget_ = std::make_unique<KivoVideoSendTarget>(0, 0, [this](uint32_t target, uint8_t, int64_t) {
    applyEncoderTarget(target);
  });
}

// A new peer connection is a new call: the estimate, the announcement and the target start over.
void KivoMediaEngineImpl::resetSendBitrateChain() {
  auto fresh = [this] {
    sendBitrate_->Reset();
    sendTarget_ = std::make_unique<KivoVideoSendTarget>(0, 0, [this](uint32_t target, uint8_t, int64_t) {
      applyEncoderTarget(target);
    });
  };
  if (workerThread_) workerThread_->invoke(fresh);
  encoderTarget_ = 0;
  {
    std::lock_guard<std::mutex> lock(rembMutex_);
    rembReceiver_ = KivoRembReceiver();
  }
  std::lock_guard<std::mutex> lock(estimateMutex_);
  remoteVideoSsrcs_.clear();
  estimateOctets_ = 0;
  estimateMs_ = 0;
  receiverEstimateBps_ = 0;
}

// The receive side's estimate, sent as an ordinary REMB: the rate at which the far end's video
// arrived since the last estimate (its RTP payload, as the session counts it), for the far end's
// video SSRCs. Our build has no delay-based receive-side estimator, so the measured rate is the
// estimate. The session builds one compound per internal sender per interval: the estimate goes
// into the first of them.
bool KivoMediaEngineImpl::appendReceiverEstimate(GObject* session, GstBuffer* buffer) {
  std::vector<uint32_t> ssrcs;
  {
    std::lock_guard<std::mutex> lock(estimateMutex_);
    ssrcs = remoteVideoSsrcs_;
  }
  if (ssrcs.empty() || !session || !buffer) return false;
  GstStructure* stats = nullptr;
  g_object_get(session, "stats", &stats, nullptr);
  if (!stats) return false;
  uint64_t octets = 0;
  const GValue* list = gst_structure_get_value(stats, "source-stats");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (list && G_VALUE_HOLDS(list, g_value_array_get_type())) {
    GValueArray* array = static_cast<GValueArray*>(g_value_get_boxed(list));
    for (guint i = 0; array && i < array->n_values; ++i) {
      const GstStructure* source = gst_value_get_structure(g_value_array_get_nth(array, i));
      guint ssrc = 0;
      gboolean internal = FALSE;
      guint64 received = 0;
      if (!source || !gst_structure_get_uint(source, "ssrc", &ssrc)) continue;
      gst_structure_get_boolean(source, "internal", &internal);
      if (internal || std::find(ssrcs.begin(), ssrcs.end(), ssrc) == ssrcs.end()) continue;
      if (gst_structure_get_uint64(source, "octets-received", &received)) octets += received;
    }
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  gst_structure_free(stats);
  const int64_t now = NowMs();
  uint32_t bitrate;
  {
    std::lock_guard<std::mutex> lock(estimateMutex_);
    const int64_t elapsed = now - estimateMs_;
    if (estimateMs_ != 0 && elapsed < 100) return false;  // this interval's estimate went already
    const bool first = estimateMs_ == 0 || octets < estimateOctets_;
    const uint64_t bytes = octets - estimateOctets_;
    estimateOctets_ = octets;
    estimateMs_ = now;
    if (first || bytes == 0) return false;
    bitrate = static_cast<uint32_t>(std::min<uint64_t>(bytes * 8 * 1000 / static_cast<uint64_t>(elapsed), UINT32_MAX));
  }
  KivoRemb remb;
  remb.senderSsrc = videoSsrc_ ? videoSsrc_ : audioSsrc_;
  remb.bitrateBps = bitrate;
  remb.ssrcs = ssrcs;
  const std::vector<uint8_t> fci = KivoBuildRembFci(remb);
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  if (!gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp)) return false;
  GstRTCPPacket packet;
  bool added = false;
  if (gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_PSFB, &packet)) {
    gst_rtcp_packet_fb_set_type(&packet, GST_RTCP_PSFB_TYPE_AFB);
    gst_rtcp_packet_fb_set_sender_ssrc(&packet, remb.senderSsrc);
    gst_rtcp_packet_fb_set_media_ssrc(&packet, 0);
    if (gst_rtcp_packet_fb_set_fci_length(&packet, static_cast<guint16>(fci.size() / 4))) {
      std::memcpy(gst_rtcp_packet_fb_get_fci(&packet), fci.data(), fci.size());
      added = true;
    } else {
      gst_rtcp_packet_remove(&packet);
    }
  }
  gst_rtcp_buffer_unmap(&rtcp);
  if (added) {
    receiverEstimateBps_ = bitrate;
    ++receiverEstimates_;
  }
  return added;
}

void KivoMediaEngineImpl::applyEncoderTarget(uint32_t target) {
  encoderTarget_ = target;
  std::shared_ptr<KivoVideoSendStream> send;
  {
    std::lock_guard<std::recursive_mutex> lock(media().mutex);
    send = media().sendStream;
  }
  if (send) send->setRateAllocation(target, static_cast<uint32_t>(std::max(inputFrameRate_.load(), 0)));
}

void KivoMediaEngineImpl::onFarEndReceiverEstimate(uint32_t senderSsrc, uint32_t mediaSsrc, const uint8_t* fci,
                                                   size_t length) {
  // The reader takes the payload: sender SSRC, media SSRC, then the FCI.
  std::vector<uint8_t> payload(8 + length);
  for (int i = 0; i < 4; ++i) {
    payload[i] = static_cast<uint8_t>(senderSsrc >> (24 - 8 * i));
    payload[4 + i] = static_cast<uint8_t>(mediaSsrc >> (24 - 8 * i));
  }
  if (length) std::copy(fci, fci + length, payload.begin() + 8);
  KivoRemb remb;
  if (!KivoParseRemb(payload.data(), payload.size(), &remb)) return;
  const uint32_t bitrate = static_cast<uint32_t>(std::min<uint64_t>(remb.bitrateBps, UINT32_MAX));
  {
    std::lock_guard<std::mutex> lock(rembMutex_);
    rembReceiver_.onRemb(bitrate);
  }
  const int64_t now = NowMs();
  sendBitrate_->OnReceivedEstimatedBitrate(bitrate, remb.peer, now);
  sendBitrate_->Process(now);
}

void KivoMediaEngineImpl::onFarEndRtcp(GstBuffer* buffer) {
  const uint32_t video = videoSsrc_;
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  if (!gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp)) return;
  GstRTCPPacket packet;
  bool found = false;
  uint8_t fraction = 0;
  int64_t rttMs = 0;
  for (gboolean more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more;
       more = gst_rtcp_packet_move_to_next(&packet)) {
    const GstRTCPType type = gst_rtcp_packet_get_type(&packet);
    if (type != GST_RTCP_TYPE_SR && type != GST_RTCP_TYPE_RR) continue;
    const guint count = gst_rtcp_packet_get_rb_count(&packet);
    for (guint i = 0; i < count; ++i) {
      guint32 ssrc = 0, highest = 0, jitter = 0, lsr = 0, dlsr = 0;
      guint8 lost = 0;
      gint32 packetsLost = 0;
      gst_rtcp_packet_get_rb(&packet, i, &ssrc, &lost, &packetsLost, &highest, &jitter, &lsr, &dlsr);
      if (ssrc != video || video == 0) continue;
      found = true;
      fraction = lost;
      if (lsr != 0) {
        const uint32_t delay = NtpMiddleNow() - lsr - dlsr;  // 1/65536 s
        rttMs = delay < 0x80000000u ? static_cast<int64_t>(delay) * 1000 / 65536 : 0;
      }
    }
  }
  gst_rtcp_buffer_unmap(&rtcp);
  if (!found) return;
  const int64_t now = NowMs();
  sendBitrate_->OnReceiverReport(fraction, rttMs, now);
  sendBitrate_->Process(now);
}

// The video protection chosen at negotiation: NACK when the far end's video section lists
// generic NACK feedback, never FEC (no RED/ULPFEC is offered). Per peer connection, as the video
// send stream's protection logic starts without a method.
void KivoMediaEngineImpl::logVideoProtection(const std::string& remoteSdp) {
  const size_t at = remoteSdp.find("m=video");
  if (at == std::string::npos) return;
  const size_t end = remoteSdp.find("\nm=", at);
  const std::string video = remoteSdp.substr(at, end == std::string::npos ? std::string::npos : end - at);
  bool nack = false;
  for (size_t p = video.find("a=rtcp-fb:"); p != std::string::npos; p = video.find("a=rtcp-fb:", p + 1)) {
    const size_t eol = video.find_first_of("\r\n", p);
    const std::string line = video.substr(p, eol == std::string::npos ? std::string::npos : eol - p);
    const size_t space = line.find(' ');
    if (space != std::string::npos && line.substr(space + 1) == "nack") nack = true;
  }
  const bool fec = false;
  const int method = nack && fec ? 2 : fec ? 1 : nack ? 0 : 3;
  RTC_LOGI("enable_fec:%d enable_nack:%d method:%d", fec ? 1 : 0, nack ? 1 : 0, method);
  if (method != protectionMethod_) {
    protectionMethod_ = method;
    RTC_LOGI("VCMLossProtectionLogic::SetMethod, newMethodType:%d", method);
  }
}

// The six "VideoBwe" values: our controller's estimate and target, the measured rates.
void KivoMediaEngineImpl::fillBandwidth(KivoOwnStats& own, const GstStructure*) {
  const SendBitrateController::Snapshot s = sendBitrate_->snapshot();
  if (s.max == 0 && s.bitrate == 0) return;  // never configured: no report
  own.hasBwe = true;
  own.availableSendBandwidth = static_cast<int32_t>(s.bitrate);
  own.targetEncBitrate = static_cast<int32_t>(encoderTarget_.load());
  own.availableReceiveBandwidth = 0;  // no receive-side estimator
  own.retransmitBitrate = 0;          // no video retransmission is negotiated
}

}  // namespace kivo
