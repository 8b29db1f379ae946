// The signalling engine as the engine manager drives it.
// Threads: see KivoNativeEngineImpl; KivoConference_getInstance and KivoConference_releaseInstance
// are called from one thread (the engine manager's).
#pragma once

#include "kivo_channel_config.h"
#include "kivo_native_engine_handler.h"
#include "kivo_pixel_buffer.h"
#include "kivo_user_info.h"
#include "kivo_video_view.h"

#include <cstdint>
#include <string>

namespace kivo {

class KivoNativeEngine {
 public:
  virtual ~KivoNativeEngine() = default;

  virtual std::string getVersion() = 0;
  virtual int32_t initialize(KivoUserInfo& userInfo) = 0;
  virtual int32_t initMediaEngine() = 0;
  virtual void deInitMediaEngine() = 0;
  virtual int32_t registerHandler(KivoNativeEngineHandler* handler) = 0;
  virtual int32_t unRegisterHandler() = 0;
  virtual void changeUserId(const std::string& userId) = 0;
  virtual void setCallTimeout(int32_t timeout) = 0;
  virtual void setBroadcastRole(int32_t role) = 0;
  virtual int32_t setChannelProfile(int32_t profile, int32_t isVideoCall) = 0;
  virtual void setCaptureVideoOrientation(int32_t orientation) = 0;
  virtual int32_t setVideoProfile(int32_t profile, bool isSwap, int32_t captureType) = 0;
  virtual std::string createChannel(const std::string& outerBizId) = 0;
  virtual int32_t joinChannel(const std::string& channelId) = 0;
  virtual int32_t leaveChannel(const std::string& ext) = 0;
  virtual int32_t setLocalView(KivoVideoView* view) = 0;
  virtual int32_t setRemoteView(KivoVideoView* view) = 0;
  virtual int32_t startPreview() = 0;
  virtual int32_t stopPreview() = 0;
  virtual int32_t muteLocalAudioStream(bool mute) = 0;
  virtual int32_t muteRemoteAudioStream(bool mute) = 0;
  virtual int32_t muteLocalVideoStream(bool mute) = 0;
  virtual int32_t muteRemoteVideoStream(bool mute) = 0;
  virtual int32_t switchCamera() = 0;
  virtual int32_t swapScreen() = 0;
  virtual int32_t enableFaceBeauty(bool enabled) = 0;
  virtual int32_t setEnableSpeakerphone(bool enabled) = 0;
  virtual bool isSpeakerphoneEnabled() = 0;
  virtual int32_t setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser) = 0;
  virtual int32_t sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) = 0;
  virtual int32_t sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                     uint32_t samplesPerSec, uint16_t delayMS) = 0;
  virtual int32_t sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                                     const uint8_t* v) = 0;
  virtual int32_t setCameraDeviceId(const std::string& deviceId) = 0;
  virtual int32_t setBroadcastConfig(const KivoBroadcastConfig& config) = 0;
  virtual int32_t setVideoLayout(const KivoVideoLayout& layout) = 0;
  virtual int32_t call(const std::string& channelId, const std::string& remoteUserId, const std::string& ext) = 0;
  virtual int32_t answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserId,
                         int32_t answer, const std::string& ext) = 0;
  virtual int32_t kick(const std::string& channelId, const std::string& remoteUserId, const std::string& ext) = 0;
  virtual int32_t cancelCall(const std::string& channelId, const std::string& remoteUserId,
                             const std::string& ext) = 0;
  virtual int32_t invite(const std::string& channelId, const std::string& remoteUserId, const std::string& ext) = 0;
  virtual int32_t getChannelUserList(const std::string& channelId) = 0;
  virtual void onRecvSignalingMessage(const std::string& message) = 0;
};

KivoNativeEngine* KivoConference_getInstance();
void KivoConference_releaseInstance();
// Forgets the instance without destroying it (the next get makes a new one); the caller then
// destroys it with KivoConference_destroy when its last user is done.
void KivoConference_forgetInstance(KivoNativeEngine* engine);
void KivoConference_destroy(KivoNativeEngine* engine);

}  // namespace kivo
