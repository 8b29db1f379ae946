// Builds the legacy report list of one statistics period from webrtcbin's get-stats answer and
// the engine's own counters. Everything is keyed by SSRC: under bundle webrtcbin's "kind" can be
// wrong, so the media of an SSRC comes from the descriptions (our payloader SSRCs, the far end's
// a=ssrc lines) and only then from "kind". SSRCs in skipSsrcs (FEC streams) get no report.
// Threads: a plain function (the engine calls it on "signaling_thread").
#pragma once

#include "kivo_stats_report.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef struct _GstStructure GstStructure;

namespace kivo {

struct KivoOwnStats {
  // SSRC → "audio" / "video", of both sides.
  std::map<uint32_t, std::string> mediaBySsrc;
  std::vector<uint32_t> skipSsrcs;
  // Video send: encoder and send stream.
  int64_t framesEncoded = 0;
  int32_t frameRateInput = 0, frameRateSent = 0, widthSent = 0, heightSent = 0;
  int32_t avgEncodeMs = 0, encodeUsagePercent = 0;
  // Video receive: decoder and render path.
  int64_t framesDecoded = 0;
  int32_t frameRateReceived = 0, frameRateDecoded = 0, frameRateOutput = 0;
  int32_t widthReceived = 0, heightReceived = 0, decodeMs = 0, maxDecodeMs = 0;
  // Audio: levels (0 … 32767), the receive buffer's delay, and the receive side's jitter buffer
  // (held audio, its target, and the mean wait of a packet).
  int32_t rawRecordLevel = 0, inputLevel = 0, outputLevel = 0;
  int32_t audioDelayMs = 0;
  int32_t jitterBufferMs = 0, targetDelayMs = 0, meanWaitingTimeMs = 0;
  // Our own senders as the RTP session counts them (webrtcbin 1.22 lists no outbound-rtp): RTP
  // payload bytes and packets sent, and the far end's last receiver report on each.
  struct Sender {
    uint32_t ssrc = 0;
    int64_t bytesSent = 0, packetsSent = 0;
    bool haveReport = false;
    int64_t packetsLost = 0;
    int64_t rttMs = 0;
    int64_t firsReceived = 0, nacksReceived = 0;
  };
  std::vector<Sender> senders;
  // Transport taps: bytes through the selected pair (all packets, SRTP and RTCP included).
  int64_t pairBytesSent = 0, pairBytesReceived = 0;
  // The send bitrate controller's six values; no "VideoBwe" report without them.
  bool hasBwe = false;
  int32_t actualEncBitrate = 0, availableReceiveBandwidth = 0, availableSendBandwidth = 0;
  int32_t retransmitBitrate = 0, targetEncBitrate = 0, transmitBitrate = 0;
};

KivoLegacyReports KivoSynthesizeLegacyReports(const GstStructure* stats, const KivoOwnStats& own);

// Our senders (ssrc in ours) out of an RTP session's "stats" structure.
void KivoSendersFromSessionStats(const GstStructure* sessionStats, const std::vector<uint32_t>& ours,
                                 std::vector<KivoOwnStats::Sender>* out);

// The a=ssrc lines of a description by the media of their m-line.
void KivoSsrcMediaFromSdp(const std::string& sdp, std::map<uint32_t, std::string>* out);

}  // namespace kivo
