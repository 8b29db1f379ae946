// A recording engine behind the link-mic bridge's engine interface. It
// records every call with its arguments and the name of the calling thread
// ("ui" for the UI thread), answers createChannel synchronously with the
// delegate's onCreateChannelSuccess, and fires any delegate method on a
// thread the test names ("event", "statistics", "render", ...).
// Thread: every method may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KivoEngine.h"

namespace pellum::test {

struct EngineCall {
  std::string op;
  std::vector<std::string> args;  // texts as given (bytes kept), numbers in decimal, booleans "true"/"false"
  std::string thread;
};

class RecordingKivoEngine : public IKivoEngine {
 public:
  RecordingKivoEngine() = default;
  RecordingKivoEngine(const RecordingKivoEngine&) = delete;
  RecordingKivoEngine& operator=(const RecordingKivoEngine&) = delete;

  bool sharedEngineWithOption(const kivo::KIVOEngineKitOptions& options,
                              std::weak_ptr<kivo::KivoEngineDelegate> delegate) override;
  void destroy() override;
  void setOutputLogLevel(int32_t level) override;
  void setBroadcastRole(int32_t role) override;
  void setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser) override;
  bool setChannelProfile(int32_t profile, bool isVideoCall) override;
  bool setBroadcastConfig(const kivo::KivoEngineKitBroadcastConfig& config) override;
  bool setVideoProfile(int32_t profile, bool isSwap, int32_t captureType) override;
  bool createChannel(const std::string& bizId) override;
  bool joinChannel(const std::string& channelId) override;
  bool leaveChannel(const std::string& exten) override;
  bool call(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) override;
  bool cancelCall(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) override;
  bool kick(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) override;
  bool answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserId,
              int32_t answer, const std::string& exten) override;
  void onRecvSignalingMessage(const std::vector<uint8_t>& message) override;
  bool setVideoLayout(const std::map<std::string, kivo::KivoEngineKitVideoLayoutItem>& layout) override;
  bool sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* const planes[3]) override;
  bool sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                          uint32_t samplesPerSec, uint16_t delayMS) override;

  // The channel id createChannel reports ("channel-1" at first).
  void SetChannelIdToCreate(const std::string& channelId);
  // The delegate registered by sharedEngineWithOption (null before, or when gone).
  std::shared_ptr<kivo::KivoEngineDelegate> Delegate();
  // Runs `event` with the delegate on a new thread named `thread` and waits
  // for it to return. False when no delegate is registered.
  bool Fire(const std::string& thread, const std::function<void(kivo::KivoEngineDelegate&)>& event);

  std::vector<EngineCall> Calls();
  // Calls of one operation, in order.
  std::vector<EngineCall> CallsOf(const std::string& op);
  std::vector<std::string> Ops();
  void Clear();
  bool WaitForCalls(const std::string& op, size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The name the recording gives the calling thread.
  static std::string ThreadName();

 private:
  void Record(const char* op, std::vector<std::string> args);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<EngineCall> calls_;
  std::weak_ptr<kivo::KivoEngineDelegate> delegate_;
  std::string channelIdToCreate_ = "channel-1";
};

// "x,y,z,width,height" of one tile.
std::string TileText(const kivo::KivoEngineKitVideoLayoutItem& tile);

}  // namespace pellum::test
