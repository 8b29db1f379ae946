// The media engine as the native engine drives it: one peer connection, local media, views and
// external frames. Threads: operations from the native engine's callers (event loop, host
// threads); reports go up through KivoMediaEngineHandler on the media engine's own threads.
#pragma once

#include "kivo_media_engine_handler.h"
#include "kivo_peer_connection_config.h"
#include "kivo_sdp_info.h"
#include "kivo_video_view.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

class KivoMediaEngine {
 public:
  virtual ~KivoMediaEngine() = default;

  virtual int32_t registerHandler(KivoMediaEngineHandler* handler) = 0;
  virtual int32_t unRegisterHandler() = 0;
  virtual int32_t init(bool externalAudio) = 0;
  virtual int32_t deInit() = 0;
  virtual void setChannelProfile(int32_t profile, bool isVideoCall) = 0;
  virtual void setVideoProfile(int32_t width, int32_t height, int32_t fps, int32_t captureType) = 0;
  virtual void setCameraDeviceId(const std::string& deviceId) = 0;
  virtual bool createPeerConnection(const KivoPeerConnectionConfig& config) = 0;
  virtual void closePeerConnection() = 0;
  virtual void createOffer() = 0;
  virtual void createAnswer() = 0;
  virtual void setRemoteSdpCandidates(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates) = 0;
  virtual void setLocalView(KivoVideoView* view) = 0;
  virtual void setRemoteView(KivoVideoView* view) = 0;
  virtual int32_t startPreview() = 0;
  virtual void stopPreview() = 0;
  virtual void resetLocalViewParam() = 0;
  virtual void resetRemoteViewParam() = 0;
  virtual bool muteLocalAudioStream(bool mute) = 0;
  virtual bool muteRemoteAudioStream(bool mute) = 0;
  virtual bool muteLocalVideoStream(bool mute) = 0;
  virtual bool muteRemoteVideoStream(bool mute) = 0;
  virtual bool switchCamera() = 0;
  virtual bool swapScreen() = 0;
  virtual void setCaptureVideoOrientation(int32_t orientation) = 0;
  virtual void setEnableSpeakerphone(bool enabled) = 0;
  virtual bool isSpeakerphoneEnabled() = 0;
  virtual int32_t setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser) = 0;
  virtual void sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) = 0;
  virtual void sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                  uint32_t samplesPerSec, uint16_t delayMS) = 0;
  virtual void sendFakeVideoFramePreprocessed(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                                              const uint8_t* v) = 0;
};

// A new media engine (KivoMediaEngineImpl) owned by the caller.
KivoMediaEngine* KivoMediaEngine_create();

// Test hook: while set, KivoMediaEngine_create returns what the factory makes. Not part of the
// public API; no product setting reaches it.
using KivoMediaEngineFactory = std::function<KivoMediaEngine*()>;
void KivoSetMediaEngineFactoryForTests(KivoMediaEngineFactory factory);

}  // namespace kivo
