// The communication engine as the link-mic bridge uses it: the engine
// operations the controller issues. The product implementation forwards to
// the library's shared engine (kivo::KIVOEngineKit::getInstance()).
// Thread: every operation may be called from any thread, as the library's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KIVOEngineKitOptions.h"
#include "KivoEngineDelegate.h"
#include "KivoEngineKitBroadcastConfig.h"
#include "KivoEngineKitVideoLayoutItem.h"

class IKivoEngine {
 public:
  virtual ~IKivoEngine() = default;

  virtual bool sharedEngineWithOption(const kivo::KIVOEngineKitOptions& options,
                                      std::weak_ptr<kivo::KivoEngineDelegate> delegate) = 0;
  virtual void destroy() = 0;
  virtual void setOutputLogLevel(int32_t level) = 0;
  virtual void setBroadcastRole(int32_t role) = 0;
  virtual void setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser) = 0;
  virtual bool setChannelProfile(int32_t profile, bool isVideoCall) = 0;
  virtual bool setBroadcastConfig(const kivo::KivoEngineKitBroadcastConfig& config) = 0;
  virtual bool setVideoProfile(int32_t profile, bool isSwap, int32_t captureType) = 0;
  virtual bool createChannel(const std::string& bizId) = 0;
  virtual bool joinChannel(const std::string& channelId) = 0;
  virtual bool leaveChannel(const std::string& exten) = 0;
  virtual bool call(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) = 0;
  virtual bool cancelCall(const std::string& channelId, const std::string& remoteUserId,
                          const std::string& exten) = 0;
  virtual bool kick(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) = 0;
  virtual bool answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserId,
                      int32_t answer, const std::string& exten) = 0;
  virtual void onRecvSignalingMessage(const std::vector<uint8_t>& message) = 0;
  virtual bool setVideoLayout(const std::map<std::string, kivo::KivoEngineKitVideoLayoutItem>& layout) = 0;
  virtual bool sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* const planes[3]) = 0;
  virtual bool sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                  uint32_t samplesPerSec, uint16_t delayMS) = 0;
};

// The library's shared engine behind the interface (one object a process).
std::shared_ptr<IKivoEngine> ProductKivoEngine();
