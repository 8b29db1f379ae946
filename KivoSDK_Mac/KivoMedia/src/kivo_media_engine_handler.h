// Reports of the media engine to the native engine. Threads: called on the media engine's
// signalling thread (descriptions, ICE states, statistics), capture and render threads (frames)
// and the audio thread; arguments are valid during the call only.
#pragma once

#include "kivo_pixel_buffer.h"
#include "kivo_rtc_stats.h"
#include "kivo_sdp_info.h"
#include "kivo_stats_summary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class KivoMediaEngineHandler {
 public:
  virtual void onLocalSdpReady(const std::string& sdp, bool isOffer) {}
  virtual void onLocalCandidateReady(const std::string& sdpMid, int32_t sdpMLineIndex, const std::string& candidate) {}
  // result 0: ready; -1: gathering ended before any candidate.
  virtual void onLocalSdpCandidatesReady(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates,
                                         int32_t result) {}
  // 0 new, 1 checking, 2 connected, 3 completed, 4 failed, 5 disconnected, 6 closed.
  virtual void OnIceConnectionChange(int32_t state) {}
  virtual void onFirstLocalVideoFrame(int32_t width, int32_t height) {}
  virtual void onFirstRemoteVideoFrame(int32_t width, int32_t height) {}
  virtual void onRtcStats(KivoStatsSummary& summary, const KivoRtcStats& stats) {}
  virtual void onVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) {}
  // Packed I420 (Y, then U, then V, rows without padding); type 1.
  virtual void onRecvRemoteVideoData(int32_t type, int32_t width, int32_t height, const uint8_t* data,
                                     uint32_t length, int32_t rotation) {}
  virtual void onAudioFrameProcess(int32_t type, int16_t* samples, int32_t samplesPerChannel, int32_t sampleRate,
                                   bool stereo) {}

 protected:
  ~KivoMediaEngineHandler() = default;
};

}  // namespace kivo
