// One statistics period of the peer connection, as the media engine hands it up, with the
// two fields the native engine appends for the performance report. Value type.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

// Plain aggregate of one statistics period: counters, rates, frame sizes, RTTs and transport
// addresses, all zero or empty by default. The performance record reads a subset of these fields
// and converts each integer with an unsigned 32-bit cast, so a negative value appears there as a
// large number.
struct KivoRtcStats {
  int64_t videoBytesSent = 0;
  int64_t videoBytesReceived = 0;
  int64_t videoPacketsSent = 0;
  int64_t videoPacketsReceived = 0;
  int32_t videoPacketsLostSent = 0;
  int32_t videoPacketsLostReceived = 0;
  int32_t videoTotalSentLossRate = 0;
  int32_t videoTotalRecvLossRate = 0;
  int32_t videoCurrentSentLossRate = 0;
  int32_t videoCurrentRecvLossRate = 0;
  int32_t captureFrameRate = 0;
  int32_t hostFrameRate = 0;
  int32_t framesEncoded = 0;
  int32_t videoFramesDecoded = 0;
  int32_t videoFrameRateInput = 0;
  int32_t videoFrameRateOutput = 0;
  int32_t videoFrameRateDecoded = 0;
  int32_t videoFrameRateSent = 0;
  int32_t videoFrameRateReceived = 0;
  int32_t frameWidthSent = 0;
  int32_t frameHeightSent = 0;
  int32_t frameWidthReceived = 0;
  int32_t frameHeightReceived = 0;
  int32_t nacksReceived = 0;
  int64_t nacksSent = 0;
  int32_t avgEncodeMs = 0;
  int32_t decodeMs = 0;
  int32_t maxDecodeMs = 0;
  int32_t firsSent = 0;
  int32_t firsReceived = 0;
  int32_t encodeUsagePercent = 0;
  int32_t currentDelayMs = 0;
  int32_t targetDelayMs = 0;
  int32_t jitterBufferMs = 0;
  // Reported as vrtt after CappedRtt: values above 10000 become 0, and -1 reads as 4294967295.
  int32_t videoRtt = 0;
  int32_t nacksReceivedRate = 0;
  int32_t nacksSentRate = 0;
  int32_t firsReceivedRate = 0;
  int32_t firsSentRate = 0;
  int32_t videoSendBitrate = 0;
  int32_t videoRecvBitrate = 0;
  int64_t audioBytesSent = 0;
  int64_t audioBytesReceived = 0;
  int64_t audioPacketsSent = 0;
  int64_t audioPacketsReceived = 0;
  int32_t audioPacketsLostSent = 0;
  int32_t audioPacketsLostReceived = 0;
  int32_t audioTotalSentLossRate = 0;
  int32_t audioTotalRecvLossRate = 0;
  int32_t audioCurrentSentLossRate = 0;
  int32_t audioCurrentRecvLossRate = 0;
  int32_t audioFramesDecoded = 0;
  int32_t audioFrameRateInput = 0;
  int32_t audioFrameRateOutput = 0;
  int32_t audioFrameRateDecoded = 0;
  int32_t audioFrameRateSent = 0;
  int32_t audioFrameRateReceived = 0;
  // Reported as artt with the same capping as videoRtt.
  int32_t audioRtt = 0;
  int32_t audioSendBitrate = 0;
  int32_t audioRecvBitrate = 0;
  int32_t audioRawRecordLevel = 0;
  int32_t audioInputLevel = 0;
  int32_t audioOutputLevel = 0;
  int32_t meanWaitingTimeMs = 0;
  // Copied verbatim as a string under clca; the port goes to clcp via U.
  std::string localAddress;
  int32_t localPort = 0;
  std::string localNetworkType;
  std::string localTransport;
  std::string remoteAddress;
  int32_t remotePort = 0;
  int64_t bytesReceived = 0;
  int64_t bytesSent = 0;
  int32_t rtt = 0;
  int32_t sendBitrate = 0;
  int32_t recvBitrate = 0;
  int32_t actualEncBitrate = 0;
  int32_t availableReceiveBandwidth = 0;
  int32_t availableSendBandwidth = 0;
  int32_t retransmitBitrate = 0;
  int32_t targetEncBitrate = 0;
  int32_t transmitBitrate = 0;
  // Appended by the native engine.
  bool faceBeauty = false;
  // A uint16_t, so it holds 0..65535 ms; it is written with the signed formatter as pvms.
  uint16_t videoFrameProcessedTimeMs = 0;
};

}  // namespace kivo
