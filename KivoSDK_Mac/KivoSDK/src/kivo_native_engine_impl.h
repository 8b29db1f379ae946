// The process-wide signalling engine: owns the signalling, channel, call and message managers,
// the three probers, the report builder and the media engine, and reports upward to one handler.
// Threads: initialize before any other use, from one thread; requests from the engine manager's
// threads (the engine lock serialises those marked so); manager reports on the host's signalling thread and timer threads; media reports on the
// media engine's threads; probe results on the probers' threads. Flags and time stamps are
// atomics, texts of the channel and call state are guarded by a small state lock that is never
// held while calling out.
#pragma once

#include "kivo_call_mgr.h"
#include "kivo_channel_mgr.h"
#include "kivo_media_engine.h"
#include "kivo_message_mgr.h"
#include "kivo_native_engine.h"
#include "kivo_ping.h"
#include "kivo_ping_result_router.h"
#include "kivo_qm_reporter.h"
#include "kivo_signaling_channel_mgr.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kivo {

class KivoNativeEngineImpl : public KivoNativeEngine,
                             public KivoMediaEngineHandler,
                             public KivoChannelMgrHandler,
                             public KivoMessageMgrHandler,
                             public KivoCallMgrHandler,
                             public KivoPingHandler {
 public:
  static constexpr const char* kVersion = "1.1.1";
  // How long leaveChannel waits for the leave reply.
  static constexpr int64_t kLeaveWaitMs = 3000;

  KivoNativeEngineImpl();
  KivoNativeEngineImpl(const KivoNativeEngineImpl&) = delete;
  KivoNativeEngineImpl& operator=(const KivoNativeEngineImpl&) = delete;
  KivoNativeEngineImpl(KivoNativeEngineImpl&&) = delete;
  KivoNativeEngineImpl& operator=(KivoNativeEngineImpl&&) = delete;
  ~KivoNativeEngineImpl() override;

  // KivoNativeEngine
  std::string getVersion() override;
  int32_t initialize(KivoUserInfo& userInfo) override;
  int32_t initMediaEngine() override;
  void deInitMediaEngine() override;
  int32_t registerHandler(KivoNativeEngineHandler* handler) override;
  int32_t unRegisterHandler() override;
  void changeUserId(const std::string& userId) override;
  void setCallTimeout(int32_t timeout) override;
  void setBroadcastRole(int32_t role) override;
  int32_t setChannelProfile(int32_t profile, int32_t isVideoCall) override;
  void setCaptureVideoOrientation(int32_t orientation) override;
  int32_t setVideoProfile(int32_t profile, bool isSwap, int32_t captureType) override;
  std::string createChannel(const std::string& outerBizId) override;
  int32_t joinChannel(const std::string& channelId) override;
  int32_t leaveChannel(const std::string& ext) override;
  int32_t setLocalView(KivoVideoView* view) override;
  int32_t setRemoteView(KivoVideoView* view) override;
  int32_t startPreview() override;
  int32_t stopPreview() override;
  int32_t muteLocalAudioStream(bool mute) override;
  int32_t muteRemoteAudioStream(bool mute) override;
  int32_t muteLocalVideoStream(bool mute) override;
  int32_t muteRemoteVideoStream(bool mute) override;
  int32_t switchCamera() override;
  int32_t swapScreen() override;
  int32_t enableFaceBeauty(bool enabled) override;
  int32_t setEnableSpeakerphone(bool enabled) override;
  bool isSpeakerphoneEnabled() override;
  int32_t setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser) override;
  int32_t sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) override;
  int32_t sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                             uint32_t samplesPerSec, uint16_t delayMS) override;
  int32_t sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                             const uint8_t* v) override;
  int32_t setCameraDeviceId(const std::string& deviceId) override;
  int32_t setBroadcastConfig(const KivoBroadcastConfig& config) override;
  int32_t setVideoLayout(const KivoVideoLayout& layout) override;
  int32_t call(const std::string& channelId, const std::string& remoteUserId, const std::string& ext) override;
  int32_t answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserId,
                 int32_t answer, const std::string& ext) override;
  int32_t kick(const std::string& channelId, const std::string& remoteUserId, const std::string& ext) override;
  int32_t cancelCall(const std::string& channelId, const std::string& remoteUserId, const std::string& ext) override;
  int32_t invite(const std::string& channelId, const std::string& remoteUserId, const std::string& ext) override;
  int32_t getChannelUserList(const std::string& channelId) override;
  void onRecvSignalingMessage(const std::string& message) override;

  // KivoMediaEngineHandler
  void onLocalSdpReady(const std::string& sdp, bool isOffer) override;
  void onLocalCandidateReady(const std::string& sdpMid, int32_t sdpMLineIndex, const std::string& candidate) override;
  void onLocalSdpCandidatesReady(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates,
                                 int32_t result) override;
  void OnIceConnectionChange(int32_t state) override;
  void onFirstLocalVideoFrame(int32_t width, int32_t height) override;
  void onFirstRemoteVideoFrame(int32_t width, int32_t height) override;
  void onRtcStats(KivoStatsSummary& summary, const KivoRtcStats& stats) override;
  void onVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) override;
  void onRecvRemoteVideoData(int32_t type, int32_t width, int32_t height, const uint8_t* data, uint32_t length,
                             int32_t rotation) override;
  void onAudioFrameProcess(int32_t type, int16_t* samples, int32_t samplesPerChannel, int32_t sampleRate,
                           bool stereo) override;

  // KivoChannelMgrHandler
  void onJoinChannel(const std::string& channelId, int32_t result, const KivoJoinChannelResult& joinResult) override;
  void onLeaveChannel(const std::string& channelId, int32_t result, const std::string& ext) override;
  void onUserJoinedChannel(const std::string& channelId, const std::string& remoteUserId) override;
  void onUserLeftChannel(const std::string& channelId, const std::string& remoteUserId, int32_t leftReason,
                         const std::string& ext) override;
  void onChannelClosed(const std::string& channelId, const std::string& reason, int32_t closeReason,
                       const std::string& ext) override;
  void onChannelUserList(const std::vector<KivoChannelUser>& users) override;

  // KivoMessageMgrHandler
  void onReceiveSdpCandidates(const std::string& channelId, const KivoSdpInfo& sdp,
                              const std::vector<KivoCandidateInfo>& candidates) override;
  void onTestSpeed(const std::vector<KivoPingTarget>& targets) override;
  void onRestart(const std::string& channelId) override;
  void onDisableFaceBeauty(bool disable) override;
  void onDisableVideoPreProcess(bool disable) override;

  // KivoCallMgrHandler
  void onCall(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
              const std::string& errorMsg, const std::string& ext) override;
  void onCalled(const std::string& serviceName, const std::string& channelId, const std::string& callId,
                const std::string& userId, bool isVideoCall, bool isChat, int32_t role,
                const std::string& ext) override;
  void onAnswer(const std::string& channelId, const std::string& callId, int32_t errorCode,
                const std::string& errorMsg, const std::string& ext) override;
  void onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                  int32_t answer, int32_t role, const std::string& ext) override;
  void onInvite(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
                const std::string& errorMsg, const std::string& ext) override;
  void onInvited(const std::string& serviceName, const std::string& channelId, const std::string& callId,
                 const std::string& userId, bool isVideoCall, const std::string& outerBizId,
                 const std::string& ext) override;
  void onKicked(const std::string& channelId, const std::string& userId, const std::string& ext) override;
  void onKick(const std::string& channelId, const std::string& userId, int32_t errorCode,
              const std::string& errorMsg, const std::string& ext) override;
  void onCanceledCall(const std::string& channelId, const std::string& userId, int32_t reason,
                      const std::string& ext) override;
  void onCancelCall(const std::string& channelId, const std::string& userId, int32_t errorCode,
                    const std::string& errorMsg, const std::string& ext) override;
  void onCallTimeout(const std::string& channelId, const std::string& remoteUserId) override;

  // KivoPingHandler
  void onPingResult(const KivoPingRequest& result) override;

  // Lastmile quality: 0 when the available send bandwidth reaches 120 % of the minimum
  // bitrate, 1 when it reaches the minimum, 2 below.
  static int32_t LastmileQuality(uint32_t availableSendBandwidth, int32_t minBitrate);
  // Layout item in per mille of the frame → even pixel values.
  static KivoLayoutItem ScaleLayoutItem(const KivoLayoutItem& item, int32_t width, int32_t height);
  // Host part of a TURN address ("turn:host:port" → "host").
  static std::string TurnHost(const std::string& address);

  // Inspection for tests.
  KivoChannelConfig channelConfig();
  std::string currentCallId();
  bool calling() const { return calling_.load(); }
  int32_t answered() const { return answered_.load(); }
  bool joined() const { return joined_.load(); }
  bool externalAudio() const { return externalAudio_.load(); }
  bool captureCallback() const { return captureCallback_.load(); }
  bool faceBeauty() const { return faceBeauty_.load(); }
  int32_t videoFrameProcessedTimeMs() const { return videoFrameProcessedTimeMs_.load(); }
  KivoPing* prober(int index) { return probers_[index].get(); }

 private:
  class SendRelay : public KivoSignalingSendHandler {
   public:
    explicit SendRelay(KivoNativeEngineImpl* engine) : engine_(engine) {}
    void onSendingSignalingMessage(const std::string& cmd, const std::string& channelId, const std::string& seqId,
                                   const std::string& fansId, const uint8_t* data, int32_t length) override;

   private:
    KivoNativeEngineImpl* const engine_;
  };

  // A handler call in progress: unRegisterHandler waits until every such call has returned, so
  // the owner may go away right after unregistering.
  class HandlerCall {
   public:
    explicit HandlerCall(KivoNativeEngineImpl* engine);
    ~HandlerCall();
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;
    explicit operator bool() const { return handler_ != nullptr; }
    KivoNativeEngineHandler* operator->() const { return handler_; }

   private:
    KivoNativeEngineImpl* const engine_;
    KivoNativeEngineHandler* handler_ = nullptr;
  };

  std::shared_ptr<KivoMediaEngine> media() const { return std::atomic_load(&media_); }

 public:
  // The media engine while one exists (tests look at its peer connection).
  std::shared_ptr<KivoMediaEngine> mediaEngineForTests() const { return media(); }

 private:
  HandlerCall handler() { return HandlerCall(this); }
  std::string currentChannelId();
  KivoUserInfo userCopy();
  void uploadIceCostTimeQmData(const char* code, const char* stepName);
  void sendIceRecord(const char* code, int64_t cost);
  void trace(const std::string& channelId, const std::string& text);
  void reportStatus(int32_t status);
  void startTurnProbe(int index);

  std::mutex handlerMutex_;
  std::condition_variable handlerIdle_;
  KivoNativeEngineHandler* handler_ = nullptr;
  int activeHandlerCalls_ = 0;
  std::shared_ptr<KivoMediaEngine> media_;
  std::unique_ptr<KivoSignalingChannelMgr> signaling_;
  std::unique_ptr<KivoCallMgr> callMgr_;
  std::unique_ptr<KivoChannelMgr> channelMgr_;
  std::unique_ptr<KivoMessageMgr> messageMgr_;
  std::unique_ptr<KivoQmReporter> reporter_;
  std::unique_ptr<KivoPing> probers_[3];
  std::unique_ptr<KivoPingResultRouter> router_;
  SendRelay sendRelay_{this};
  std::atomic<bool> initialized_{false};
  std::recursive_mutex engineMutex_;
  // Serialises the calls into the media engine; taken after the engine lock and the signalling
  // manager's dispatch lock, never held while calling out of the engine.
  std::mutex mediaMutex_;

  std::mutex stateMutex_;  // guards the texts below; never held while calling out
  KivoUserInfo user_;
  KivoChannelConfig channel_;
  std::string callId_;
  std::vector<KivoPingTarget> probeTargets_;

  std::atomic<int64_t> stepTime_{0};
  std::atomic<int64_t> joinTime_{0};
  std::atomic<int64_t> firstRemoteFrameTime_{0};
  std::atomic<int64_t> frameStamp_{0};
  std::atomic<uint64_t> frameCounter_{0};
  std::atomic<int32_t> videoFrameProcessedTimeMs_{0};
  std::atomic<bool> faceBeautyDisabled_{false};
  std::atomic<bool> iceConnectedOnce_{false};
  std::atomic<bool> iceFailed_{false};
  std::atomic<bool> faceBeauty_{false};
  std::atomic<bool> captureCallback_{false};
  std::atomic<int32_t> answered_{0};
  std::atomic<bool> joined_{false};
  std::atomic<bool> probesDisabled_{false};
  std::atomic<int32_t> probeInterval_{10};
  std::atomic<bool> calling_{false};
  std::atomic<bool> externalAudio_{false};

  // Leave wait: the reply sets leaveReplied_ under leaveMutex_, so a reply that comes before
  // the wait starts is not lost.
  std::mutex leaveMutex_;
  std::condition_variable leaveCond_;
  bool leaveReplied_ = false;
};

}  // namespace kivo
