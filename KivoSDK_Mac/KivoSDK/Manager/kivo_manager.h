// The process-wide hub between the engine facade and the native engine: session, commands (the
// six signalling commands as tasks on its event loop), engine events turned into delegate calls,
// the signalling relay with its repeats, and the session retry.
// Threads: commands from any host thread; tasks, timers and events (onEvent, with the manager
// lock held across the delegate call) on the loop thread; the engine's direct reports on the
// engine's threads. Destroy through KivoManager_releaseInstance from a thread that holds no lock
// a delegate method may take; a manager whose last reference drops on its own loop thread is
// destroyed on a helper thread.
#pragma once

#include "KIVOManagerProtocol.h"
#include "event.h"
#include "kivo_channel_config.h"
#include "kivo_native_engine.h"
#include "looper.h"
#include "looper_handler.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

struct KivoManagerLiveOption {
  std::string userId;
  std::string appKey;
  std::string serviceName;
  std::string deviceId;
  bool isExternalAudio = false;
};

struct KivoManagerTaskParams {
  std::string remoteUserId;
  int32_t answer = 0;
  std::string callId;
  std::string channelId;
  std::string extension;
  std::string command;
  KivoSignalingParams param;
  std::string requestId;
};

class KivoManager : public LooperHandler,
                    public KivoNativeEngineHandler,
                    public std::enable_shared_from_this<KivoManager> {
 public:
  static constexpr int32_t MaxSendRetryCount = 7;
  static constexpr int32_t MaxKivoRetryCount = 3;

  KivoManager(const KivoManagerLiveOption& option, std::weak_ptr<KIVOManagerProtocol> protocol);
  KivoManager(const KivoManager&) = delete;
  KivoManager& operator=(const KivoManager&) = delete;
  KivoManager(KivoManager&&) = delete;
  KivoManager& operator=(KivoManager&&) = delete;
  ~KivoManager() override;

  // Session
  bool startKivoSession();
  bool stopKivoSession();
  bool initMediaEngine();
  void deInitMediaEngine();
  void clearLoopTask();
  void setOutputLogLevel(int32_t level);

  // Commands
  std::string getVersion();
  void changeUserId(const std::string& userId);
  void setCallTimeout(uint32_t timeout);
  void setBroadcastRole(int32_t role);
  bool setChannelProfile(int32_t profile, bool isVideoCall);
  bool setVideoProfile(int32_t profile, bool isSwap, int32_t captureType);
  bool setCaptureVideoOrientation(int32_t orientation);
  void setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, int32_t enabled, int32_t renderByUser);
  bool sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation);
  bool sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                          uint32_t samplesPerSec, uint16_t delayMS);
  bool sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u, const uint8_t* v);
  bool setCameraDeviceId(const std::string& deviceId);
  std::string createChannel(const std::string& bizId);
  bool joinChannel(const std::string& channelId);
  bool leaveChannel(const std::string& extension);
  bool setLocalView(KivoVideoView* view);
  bool setRemoteView(KivoVideoView* view);
  bool startPreview();
  bool stopPreview();
  bool swapScreen();
  bool switchCamera();
  bool muteLocalAudioStream(bool mute);
  bool muteLocalVideoStream(bool mute);
  bool muteRemoteAudioStream(bool mute);
  bool muteRemoteVideoStream(bool mute);
  bool enableFaceBeauty(bool enabled);
  bool setBroadcastConfig(const KivoBroadcastConfig& config);
  bool setVideoLayout(const KivoVideoLayout& layout);
  bool getChannelUserList(const std::string& channelId);
  bool call(const std::string& channelId, const std::string& remoteUserId, const std::string& extension);
  bool invite(const std::string& channelId, const std::string& remoteUserId, const std::string& extension);
  bool answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserId,
              int32_t answer, const std::string& extension);
  bool kick(const std::string& channelId, const std::string& remoteUserId, const std::string& extension);
  bool cancelCall(const std::string& channelId, const std::string& remoteUserId, const std::string& extension);
  void onRecvSignalingMessage(const std::vector<uint8_t>& message);

  // Session retry (interval of the one-shot retry timer in ms).
  bool retryKivoSession(int32_t intervalMs);

  // LooperHandler
  void onEvent(Event& event) override;

  // KivoNativeEngineHandler
  void onJoinChannelSuccess(const std::string& channelId, int32_t elapsed) override;
  void onUserJoinedChannel(const std::string& remoteUserId) override;
  void onUserLeftChannel(const std::string& remoteUserId, int32_t leftReason, const std::string& ext) override;
  void onChannelClosed(const std::string& channelId, const std::string& reason, int32_t closeReason,
                       const std::string& ext) override;
  void onLeaveChannel(const std::string& ext) override;
  void onWarning(int32_t event, int32_t code, const std::string& message) override;
  void onError(int32_t event, int32_t code, const std::string& message) override;
  void onLastmileQuality(int32_t quality) override;
  void onKivoStats(KivoStatsSummary summary) override;
  void onConnectionInterrupted() override;
  void onConnectionLost() override;
  void onFirstLocalVideoFrame(int32_t width, int32_t height, int32_t elapsed) override;
  void onFirstRemoteVideoFrame(int32_t width, int32_t height, int32_t elapsed) override;
  void onCall(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
              const std::string& errorMsg, const std::string& ext) override;
  void onCalled(const std::string& channelId, const std::string& callId, const std::string& userId, bool isVideoCall,
                bool isChat, int32_t role, const std::string& ext) override;
  void onInvite(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
                const std::string& errorMsg, const std::string& ext) override;
  void onInvited(const std::string& channelId, const std::string& callId, const std::string& userId,
                 bool isVideoCall, const std::string& ext) override;
  void onCallTimeout(const std::string& channelId, const std::string& remoteUserId) override;
  void onAnswer(const std::string& channelId, const std::string& callId, int32_t result, const std::string& errorMsg,
                const std::string& ext) override;
  void onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                  int32_t answer, int32_t role, const std::string& ext) override;
  void onKicked(const std::string& channelId, const std::string& userId, const std::string& ext) override;
  void onKick(const std::string& channelId, const std::string& userId, int32_t result, const std::string& errorMsg,
              const std::string& ext) override;
  void onCanceledCall(const std::string& channelId, const std::string& userId, int32_t reason,
                      const std::string& ext) override;
  void onCancelCall(const std::string& channelId, const std::string& userId, int32_t result,
                    const std::string& errorMsg, const std::string& ext) override;
  void onChannelUserList(const std::vector<KivoChannelUser>& users) override;
  void onRestart() override;
  void onLocalVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) override;
  void onRecvRemoteVideoData(int32_t type, int32_t width, int32_t height, const uint8_t* data, uint32_t length,
                             int32_t rotation) override;
  void onAudioFrameProcess(int32_t type, int16_t* samples, int32_t samplesPerChannel, int32_t sampleRate,
                           bool stereo) override;
  void onSendingSignalingMessage(const std::string& cmd, const std::string& channelId, const std::string& seqId,
                                 const std::string& fansId, const uint8_t* data, int32_t length) override;

  // Runs a queued task (on the loop thread).
  void runTask(const std::string& name, const KivoManagerTaskParams& params);

  static int32_t MapErrorEvent(int32_t engineEvent);
  // Offsets of the U and V planes in a packed I420 frame (chroma planes of ceil(w/2) x ceil(h/2)).
  static void I420PlaneOffsets(int32_t width, int32_t height, size_t& u, size_t& v);
  static int32_t WebRtcSeverityFor(int32_t level);
  static int32_t webRtcLevel();

  // Inspection.
  bool isLoopThread() const { return looper_ && looper_->isLoopThread(); }
  int32_t sendFailCount(const std::string& requestId);
  size_t sendFailEntries();
  int32_t kivoRetryCount();
  std::string channelId();
  bool hasEngine() const { return engine() != nullptr; }

 private:
  std::shared_ptr<KivoNativeEngine> engine() const { return std::atomic_load(&engine_); }
  KivoEngineDelegate* delegate();
  void trace(const std::string& channelId, const std::string& text);
  std::string currentCallId();
  void post(int32_t what, EventParam params);
  void queueTask(const char* name, KivoManagerTaskParams params);
  void handOut(const std::string& cmd, const KivoSignalingParams& params, bool repeat);
  void onHandOutFailure(const std::string& cmd, const KivoSignalingParams& params);
  void onHandOutSuccess(const std::string& requestId);
  void retryTimerOutFun(int32_t timerId);
  void retryKivoSessionTask();
  static void retry_timer_cb(int32_t timerId, void* arg);

  std::recursive_mutex m_mutex;  // held by onEvent across the delegate call
  std::mutex stateMutex_;        // guards the texts, counters and map below; never held while calling out
  std::string m_channelId;
  std::string m_bizId;
  std::string m_callId;
  int32_t m_kivoRetryCount = 0;
  std::map<std::string, int32_t> m_sendFailCount;
  int32_t m_retryTimerId = -1;
  std::atomic<int32_t> m_role{2};
  std::atomic<bool> m_joined{false};
  std::atomic<bool> m_sessionStarted{false};
  std::atomic<bool> m_isPreviewON{false};
  const KivoManagerLiveOption m_option;
  std::shared_ptr<KivoNativeEngine> engine_;
  std::unique_ptr<Looper> looper_;
  Event m_eventTemplate;
  const std::weak_ptr<KIVOManagerProtocol> m_protocol;
};

// The one manager, made on the first call (later calls return it and ignore their arguments).
std::shared_ptr<KivoManager> KivoManager_getInstance(const KivoManagerLiveOption& option,
                                                     std::weak_ptr<KIVOManagerProtocol> protocol);
// Forgets the manager; returns it so that the caller decides where its last reference drops.
std::shared_ptr<KivoManager> KivoManager_releaseInstance();
std::shared_ptr<KivoManager> KivoManager_current();

}  // namespace kivo
