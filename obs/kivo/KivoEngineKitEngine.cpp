/*
 * Puts the library's process-wide engine behind IKivoEngine. Each override forwards its arguments
 * unchanged to the object kivo::KIVOEngineKit::getInstance() returns, and passes back that call's
 * result. The adapter keeps no state of its own, so a call from any thread reaches the same
 * library object. ProductKivoEngine hands out one adapter for the whole process, and the
 * controller can be given another IKivoEngine in its place through setEngineForTesting.
 */
#include "KIVOEngineKit.h"
#include "KivoEngine.h"

namespace {

// Declared final and kept in an anonymous namespace, so code outside this file can reach it only
// as the IKivoEngine that ProductKivoEngine returns.
class KivoEngineKitEngine final : public IKivoEngine {
 public:
  bool sharedEngineWithOption(const kivo::KIVOEngineKitOptions& options,
                              std::weak_ptr<kivo::KivoEngineDelegate> delegate) override {
    // The delegate reaches the library as a weak pointer, so the library's registration does not
    // keep the delegate alive. The move only hands over this parameter's copy.
    return Kit()->sharedEngineWithOption(options, std::move(delegate));
  }
  void destroy() override { Kit()->destroy(); }
  void setOutputLogLevel(int32_t level) override { Kit()->setOutputLogLevel(level); }
  void setBroadcastRole(int32_t role) override { Kit()->setBroadcastRole(role); }
  void setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser) override {
    Kit()->setAVCaptureCallbackSwitch(source, mediaType, enabled, renderByUser);
  }
  bool setChannelProfile(int32_t profile, bool isVideoCall) override {
    return Kit()->setChannelProfile(profile, isVideoCall);
  }
  bool setBroadcastConfig(const kivo::KivoEngineKitBroadcastConfig& config) override {
    return Kit()->setBroadcastConfig(config);
  }
  bool setVideoProfile(int32_t profile, bool isSwap, int32_t captureType) override {
    return Kit()->setVideoProfile(profile, isSwap, captureType);
  }
  bool createChannel(const std::string& bizId) override { return Kit()->createChannel(bizId); }
  bool joinChannel(const std::string& channelId) override { return Kit()->joinChannel(channelId); }
  bool leaveChannel(const std::string& exten) override { return Kit()->leaveChannel(exten); }
  bool call(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) override {
    return Kit()->call(channelId, remoteUserId, exten);
  }
  bool cancelCall(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) override {
    return Kit()->cancelCall(channelId, remoteUserId, exten);
  }
  bool kick(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) override {
    return Kit()->kick(channelId, remoteUserId, exten);
  }
  bool answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserId,
              int32_t answer, const std::string& exten) override {
    return Kit()->answer(channelId, callId, remoteUserId, answer, exten);
  }
  void onRecvSignalingMessage(const std::vector<uint8_t>& message) override {
    Kit()->onRecvSignalingMessage(message);
  }
  bool setVideoLayout(const std::map<std::string, kivo::KivoEngineKitVideoLayoutItem>& layout) override {
    return Kit()->setVideoLayout(layout);
  }
  bool sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* const planes[3]) override {
    return Kit()->sendFakeVideoFrame(width, height, planes);
  }
  bool sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                          uint32_t samplesPerSec, uint16_t delayMS) override {
    return Kit()->sendFakeAudioFrame(data, samples, bytesPerSample, channels, samplesPerSec, delayMS);
  }

 private:
  // Looked up on every call rather than stored in a member, so the adapter holds no pointer of its
  // own into the library.
  static kivo::KIVOEngineKit* Kit() { return kivo::KIVOEngineKit::getInstance(); }
};

}  // namespace

// A function-local static is initialised once even when the first calls race, as C++ guarantees.
// Every later call returns a copy of the same shared pointer, so all holders share one adapter,
// which lives until exit.
std::shared_ptr<IKivoEngine> ProductKivoEngine() {
  static const std::shared_ptr<IKivoEngine> engine = std::make_shared<KivoEngineKitEngine>();
  return engine;
}
