#include "kivo_stats_report.h"

#include "kivo_log.h"

#include <algorithm>
#include <cstdlib>

namespace kivo {

const std::string* KivoLegacyReport::find(const std::string& name) const {
  for (const auto& v : values) {
    if (v.first == name) return &v.second;
  }
  return nullptr;
}

int32_t KivoScaleAudioLevel(const std::string& text) {
  const uint32_t raw = static_cast<uint32_t>(std::atoi(text.c_str()));
  return static_cast<int32_t>(static_cast<float>(raw) * 100.0f / 32767.0f);
}

namespace {

int32_t I32(const std::string& text) { return std::atoi(text.c_str()); }
int64_t I64(const std::string& text) { return std::atol(text.c_str()); }

enum class Media { kNone, kAudio, kVideo };

void ReadSsrc(const KivoLegacyReport& report, const std::string& name, const std::string& value, Media media,
              KivoRtcStats& s) {
  const bool send = report.id.find("send") != std::string::npos;
  if (media == Media::kVideo) {
    if (name == "bytesSent") {
      if (I64(value) != 0) s.videoBytesSent = I64(value);
    } else if (name == "bytesReceived") {
      if (I64(value) != 0) s.videoBytesReceived = I64(value);
    } else if (name == "packetsSent") {
      s.videoPacketsSent = I64(value);
    } else if (name == "packetsReceived") {
      s.videoPacketsReceived = I64(value);
    } else if (name == "packetsLost") {
      (send ? s.videoPacketsLostSent : s.videoPacketsLostReceived) = I32(value);
    } else if (name == "framesDecoded") {
      s.videoFramesDecoded = I32(value);
    } else if (name == "googFrameRateInput") {
      s.videoFrameRateInput = I32(value);
    } else if (name == "googFrameRateOutput") {
      s.videoFrameRateOutput = I32(value);
    } else if (name == "googFrameRateDecoded") {
      s.videoFrameRateDecoded = I32(value);
    } else if (name == "googFrameRateSent") {
      s.videoFrameRateSent = I32(value);
    } else if (name == "googFrameRateReceived") {
      s.videoFrameRateReceived = I32(value);
    } else if (name == "googRtt") {
      s.videoRtt = I32(value);
    }
  } else if (media == Media::kAudio) {
    if (name == "bytesSent") {
      if (I64(value) != 0) s.audioBytesSent = I64(value);
    } else if (name == "bytesReceived") {
      if (I64(value) != 0) s.audioBytesReceived = I64(value);
    } else if (name == "packetsSent") {
      s.audioPacketsSent = I64(value);
    } else if (name == "packetsReceived") {
      s.audioPacketsReceived = I64(value);
    } else if (name == "packetsLost") {
      (send ? s.audioPacketsLostSent : s.audioPacketsLostReceived) = I32(value);
    } else if (name == "framesDecoded") {
      s.audioFramesDecoded = I32(value);
    } else if (name == "googFrameRateInput") {
      s.audioFrameRateInput = I32(value);
    } else if (name == "googFrameRateOutput") {
      s.audioFrameRateOutput = I32(value);
    } else if (name == "googFrameRateDecoded") {
      s.audioFrameRateDecoded = I32(value);
    } else if (name == "googFrameRateSent") {
      s.audioFrameRateSent = I32(value);
    } else if (name == "googFrameRateReceived") {
      s.audioFrameRateReceived = I32(value);
    } else if (name == "googRtt") {
      s.audioRtt = I32(value);
    }
  }
  // Regardless of the media.
  if (name == "framesEncoded") s.framesEncoded = I32(value);
  else if (name == "googAvgEncodeMs") s.avgEncodeMs = I32(value);
  else if (name == "googDecodeMs") s.decodeMs = I32(value);
  else if (name == "googMaxDecodeMs") s.maxDecodeMs = I32(value);
  else if (name == "googEncodeUsagePercent") s.encodeUsagePercent = I32(value);
  else if (name == "googCurrentDelayMs") s.currentDelayMs = I32(value);
  else if (name == "googTargetDelayMs") s.targetDelayMs = I32(value);
  else if (name == "googJitterBufferMs") s.jitterBufferMs = I32(value);
  else if (name == "googFirsSent") s.firsSent = I32(value);
  else if (name == "googFirsReceived") s.firsReceived = I32(value);
  else if (name == "googNacksSent") s.nacksSent = I64(value);
  else if (name == "googNacksReceived") s.nacksReceived = I32(value);
  else if (name == "googFrameWidthSent") s.frameWidthSent = I32(value);
  else if (name == "googFrameHeightSent") s.frameHeightSent = I32(value);
  else if (name == "googFrameWidthReceived") s.frameWidthReceived = I32(value);
  else if (name == "googFrameHeightReceived") s.frameHeightReceived = I32(value);
  else if (name == "meanWaitingTimeMs") s.meanWaitingTimeMs = I32(value);
  else if (name == "audioRawRecordLevel") s.audioRawRecordLevel = KivoScaleAudioLevel(value);
  else if (name == "audioInputLevel") s.audioInputLevel = KivoScaleAudioLevel(value);
  else if (name == "audioOutputLevel") s.audioOutputLevel = KivoScaleAudioLevel(value);
}

bool Skipped(const KivoLegacyReport& report, const std::vector<uint32_t>& skipSsrcs) {
  if (skipSsrcs.empty()) return false;
  const std::string* ssrc = report.find("ssrc");
  if (!ssrc) return false;
  const uint32_t value = static_cast<uint32_t>(std::strtoul(ssrc->c_str(), nullptr, 10));
  return std::find(skipSsrcs.begin(), skipSsrcs.end(), value) != skipSsrcs.end();
}

// Current loss rate of the period, limited to 0 … 100.
int32_t PeriodLoss(int64_t lostNow, int64_t lostBefore, int64_t packetsNow, int64_t packetsBefore) {
  const int64_t packets = packetsNow - packetsBefore;
  if (packets == 0) return 0;
  const int64_t rate = (lostNow - lostBefore) * 100 / packets;
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(rate, 0), 100));
}

int32_t TotalLoss(int64_t lost, int64_t packets) {
  return packets == 0 ? 0 : static_cast<int32_t>(lost * 100 / packets);
}

// Difference × 8 in 32 bits, then / 3.
int32_t Bitrate(int64_t bytes) { return static_cast<int32_t>(static_cast<int32_t>(static_cast<uint32_t>(bytes) * 8u)) / 3; }

}  // namespace

KivoRtcStats KivoParseLegacyReports(const KivoLegacyReports& reports, const std::vector<uint32_t>& skipSsrcs) {
  KivoRtcStats s;
  for (const KivoLegacyReport& report : reports) {
    Media media = Media::kNone;
    if (const std::string* type = report.find("mediaType")) {
      if (*type == "video") media = Media::kVideo;
      else if (*type == "audio") media = Media::kAudio;
    }
    if (report.type == "googCandidatePair") {
      for (const auto& [name, value] : report.values) {
        if (name == "bytesReceived") {
          if (I64(value) != 0) s.bytesReceived = I64(value);
        } else if (name == "bytesSent") {
          if (I64(value) != 0) s.bytesSent = I64(value);
        } else if (name == "googRtt") {
          s.rtt = I32(value);
        }
      }
    } else if (report.type == "VideoBwe") {
      for (const auto& [name, value] : report.values) {
        if (name == "googActualEncBitrate") s.actualEncBitrate = I32(value);
        else if (name == "googAvailableReceiveBandwidth") s.availableReceiveBandwidth = I32(value);
        else if (name == "googAvailableSendBandwidth") s.availableSendBandwidth = I32(value);
        else if (name == "googRetransmitBitrate") s.retransmitBitrate = I32(value);
        else if (name == "googTargetEncBitrate") s.targetEncBitrate = I32(value);
        else if (name == "googTransmitBitrate") s.transmitBitrate = I32(value);
      }
    } else if (report.type == "ssrc") {
      if (Skipped(report, skipSsrcs)) continue;
      for (const auto& [name, value] : report.values) ReadSsrc(report, name, value, media, s);
    } else if (report.type == "localcandidate") {
      for (const auto& [name, value] : report.values) {
        if (name == "ipAddress") s.localAddress = value;
        else if (name == "portNumber") s.localPort = I32(value);
        else if (name == "networkType") s.localNetworkType = value;
        else if (name == "transport") s.localTransport = value;
      }
    } else if (report.type == "remotecandidate") {
      for (const auto& [name, value] : report.values) {
        if (name == "ipAddress") s.remoteAddress = value;
        else if (name == "portNumber") s.remotePort = I32(value);
      }
    }
  }
  return s;
}

KivoStatsPeriod KivoComputeStatsPeriod(const KivoRtcStats& in, const KivoRtcStats& prev, uint32_t capturedFrames,
                                       uint32_t hostFrames, int64_t durationSeconds) {
  KivoStatsPeriod out;
  KivoRtcStats& cur = out.copy;
  cur = in;
  // 1. Totals since the start.
  cur.videoTotalSentLossRate = TotalLoss(cur.videoPacketsLostSent, cur.videoPacketsSent);
  cur.videoTotalRecvLossRate = TotalLoss(cur.videoPacketsLostReceived, cur.videoPacketsReceived);
  cur.audioTotalSentLossRate = TotalLoss(cur.audioPacketsLostSent, cur.audioPacketsSent);
  cur.audioTotalRecvLossRate = TotalLoss(cur.audioPacketsLostReceived, cur.audioPacketsReceived);
  // 2. Frame rates of the capture and host counters.
  cur.captureFrameRate = static_cast<int32_t>(capturedFrames / 3u);
  cur.hostFrameRate = static_cast<int32_t>(hostFrames / 3u);
  // 3. The period's differences.
  int64_t videoSent = cur.videoBytesSent, videoRecv = cur.videoBytesReceived;
  int64_t audioSent = cur.audioBytesSent, audioRecv = cur.audioBytesReceived;
  int64_t pairSent = cur.bytesSent, pairRecv = cur.bytesReceived;
  if (prev.bytesSent != 0) {
    cur.videoCurrentSentLossRate =
        PeriodLoss(cur.videoPacketsLostSent, prev.videoPacketsLostSent, cur.videoPacketsSent, prev.videoPacketsSent);
    cur.videoCurrentRecvLossRate = PeriodLoss(cur.videoPacketsLostReceived, prev.videoPacketsLostReceived,
                                              cur.videoPacketsReceived, prev.videoPacketsReceived);
    cur.audioCurrentSentLossRate =
        PeriodLoss(cur.audioPacketsLostSent, prev.audioPacketsLostSent, cur.audioPacketsSent, prev.audioPacketsSent);
    cur.audioCurrentRecvLossRate = PeriodLoss(cur.audioPacketsLostReceived, prev.audioPacketsLostReceived,
                                              cur.audioPacketsReceived, prev.audioPacketsReceived);
    cur.nacksReceivedRate = std::max(0, (cur.nacksReceived - prev.nacksReceived) / 3);
    cur.nacksSentRate =
        std::max(0, static_cast<int32_t>(static_cast<uint32_t>(cur.nacksSent - prev.nacksSent)) / 3);
    cur.firsSentRate = std::max(0, cur.firsSent - prev.firsSent);
    cur.firsReceivedRate = std::max(0, cur.firsReceived - prev.firsReceived);
    videoSent -= prev.videoBytesSent;
    videoRecv -= prev.videoBytesReceived;
    audioSent -= prev.audioBytesSent;
    audioRecv -= prev.audioBytesReceived;
    pairSent -= prev.bytesSent;
    pairRecv -= prev.bytesReceived;
  } else {
    cur.videoCurrentSentLossRate = cur.videoCurrentRecvLossRate = 0;
    cur.audioCurrentSentLossRate = cur.audioCurrentRecvLossRate = 0;
    cur.nacksReceivedRate = cur.nacksSentRate = cur.firsSentRate = cur.firsReceivedRate = 0;
  }
  // 4. Bitrates.
  cur.videoSendBitrate = Bitrate(videoSent);
  cur.videoRecvBitrate = Bitrate(videoRecv);
  cur.audioSendBitrate = Bitrate(audioSent);
  cur.audioRecvBitrate = Bitrate(audioRecv);
  cur.sendBitrate = Bitrate(pairSent);
  cur.recvBitrate = Bitrate(pairRecv);
  // 5. The period's line.
  KLOGI("[KivoMediaEngine] statistics video, rtt(%d), totalSentLostRate(%d), currentSentLostRate(%d), "
        "totalRecvLostRate(%d), currentRecvLostRate(%d), frameRateInput(%d), frameRateOutput(%d), "
        "frameRateSent(%d), frameRateReceived(%d), actualEncBitrate(%d), targetEncBitrate(%d), "
        "availableSendBandwidth(%d), currentDelayMs(%d), targetDelayMs(%d), jitterBufferMs(%d), avgEncodeMs(%d), "
        "encodeUsagePercent(%d), firsSentRate(%d), firsReceivedRate(%d), nacksSentRate(%d), nacksReceivedRate(%d)",
        cur.videoRtt, cur.videoTotalSentLossRate, cur.videoCurrentSentLossRate, cur.videoTotalRecvLossRate,
        cur.videoCurrentRecvLossRate, cur.videoFrameRateInput, cur.videoFrameRateOutput, cur.videoFrameRateSent,
        cur.videoFrameRateReceived, cur.actualEncBitrate, cur.targetEncBitrate, cur.availableSendBandwidth,
        cur.currentDelayMs, cur.targetDelayMs, cur.jitterBufferMs, cur.avgEncodeMs, cur.encodeUsagePercent,
        cur.firsSentRate, cur.firsReceivedRate, cur.nacksSentRate, cur.nacksReceivedRate);
  // 7. The summary (the delay as read, before the limit of the copy).
  KivoStatsSummary& sum = out.summary;
  sum.duration = durationSeconds;
  sum.txBytes = static_cast<uint64_t>(cur.bytesSent);
  sum.rxBytes = static_cast<uint64_t>(cur.bytesReceived);
  sum.txKBitRate = static_cast<uint16_t>(static_cast<uint64_t>(pairSent * 8) / 3072u);
  sum.rxKBitRate = static_cast<uint16_t>(static_cast<uint64_t>(pairRecv * 8) / 3072u);
  sum.localVideo.sentBitrate = static_cast<uint64_t>(videoSent * 8 / 3);
  sum.localVideo.sentFrameRate = static_cast<uint64_t>(cur.videoFrameRateSent);
  sum.localVideo.width = cur.frameWidthSent;
  sum.localVideo.height = cur.frameHeightSent;
  sum.remoteVideo.delay = cur.videoRtt;
  sum.remoteVideo.width = cur.frameWidthReceived;
  sum.remoteVideo.height = cur.frameHeightReceived;
  sum.remoteVideo.receivedBitrate = static_cast<uint64_t>(videoRecv * 8 / 3);
  sum.remoteVideo.receivedFrameRate = cur.videoFrameRateReceived;
  sum.audio.levelBeforeProcess = static_cast<uint32_t>(cur.audioRawRecordLevel);
  sum.audio.levelAfterProcess = static_cast<uint32_t>(cur.audioInputLevel);
  sum.audio.levelOutput = static_cast<uint32_t>(cur.audioOutputLevel);
  // 6. The copy's RTT limit.
  if (cur.videoRtt > 10000) cur.videoRtt = 0;
  if (cur.audioRtt > 10000) cur.audioRtt = 0;
  if (cur.rtt > 10000) cur.rtt = 0;
  return out;
}

bool KivoStatsObserver::OnComplete(const KivoLegacyReports& reports, const std::vector<uint32_t>& skipSsrcs) {
  return withSink([&](KivoStatsSink* sink) {
    KivoRtcStats record = KivoParseLegacyReports(reports, skipSsrcs);
    sink->onStatsDelivered(record);
  });
}

void KivoStatsObserver::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = nullptr;
}

bool KivoStatsObserver::attached() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sink_ != nullptr;
}

}  // namespace kivo
