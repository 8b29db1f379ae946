// The engine API: the one object through which a host drives the communication library, and
// the relays that pass the engine's reports to the host's delegate.
// Threads: every operation may be called from any host thread; the facade lock serialises the
// start, destroy/unInitialize, leaveChannel, startPreview and stopPreview; relays run on the
// threads named in KivoEngineDelegate and never hold a facade lock across a delegate call.
#pragma once

#include "KIVOEngineKitOptions.h"
#include "KIVOManagerProtocol.h"
#include "KivoEngineDelegate.h"
#include "KivoEngineKitBroadcastConfig.h"
#include "KivoEngineKitVideoLayoutItem.h"
#include "kivo_pixel_buffer.h"
#include "kivo_video_view.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

// Only forward-declared, because this header reaches the manager through shared pointers alone.
class KivoManager;

// The facade and the relay in one object: the engine manager calls its KivoEngineDelegate
// overrides, which forward to the host delegate held weakly in callback_. The constructor and
// destructor are private and copies and moves are deleted, so getInstance is the only source of an
// instance.
class KIVOEngineKit : public KivoEngineDelegate {
 public:
  // Background colour sent with every mixed-video layout (the API has no input for it): black.
  static constexpr int32_t kLayoutBackgroundColor = 0;

  static KIVOEngineKit* getInstance();

  // Deleted so the single instance can't be duplicated or moved out of.
  KIVOEngineKit(const KIVOEngineKit&) = delete;
  KIVOEngineKit& operator=(const KIVOEngineKit&) = delete;
  KIVOEngineKit(KIVOEngineKit&&) = delete;
  KIVOEngineKit& operator=(KIVOEngineKit&&) = delete;

  // The delegate is held weakly, so the facade never keeps the host's receiver alive; once the
  // host drops its last shared pointer, the relays have nobody to reach.
  bool sharedEngineWithOption(const KIVOEngineKitOptions& options, std::weak_ptr<KivoEngineDelegate> delegate);
  void unInitialize();
  void destroy();
  std::string getVersion();
  bool initMediaEngine();
  void deInitMediaEngine();
  void changeUserId(const std::string& userId);
  void setCallTimeout(int32_t timeout);
  void setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser);
  bool sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation);
  bool sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                          uint32_t samplesPerSec, uint16_t delayMS);
  // The [3] is not enforced, because the array parameter decays to a pointer to plane pointers;
  // the caller must pass at least three.
  bool sendFakeVideoFrame(int32_t width, int32_t heigth, const uint8_t* const date[3]);
  bool setChannelProfile(int32_t profile, bool isVideoCall);
  bool setVideoProfile(int32_t profile, bool isSwap, int32_t captureType);
  bool setCameraDeviceId(const std::string& deviceId);
  std::string createNewChannel(const std::string& bizId);
  bool createChannel(const std::string& bizId);
  bool joinChannel(const std::string& channelId);
  bool leaveChannel(const std::string& exten);
  bool setEnableSpeakerphone(bool enabled);
  bool isSpeakerphoneEnabled();
  bool call(const std::string& channelId, const std::string& remoteUserID, const std::string& exten);
  bool invite(const std::string& channelId, const std::string& remoteUserID, const std::string& exten);
  bool answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserID,
              int32_t answer, const std::string& exten);
  bool kick(const std::string& channelId, const std::string& remoteUserID, const std::string& exten);
  bool cancelCall(const std::string& channelId, const std::string& remoteUserID, const std::string& exten);
  bool setLocalView(KivoVideoView* view);
  bool setRemoteView(KivoVideoView* view);
  bool startPreview();
  void stopPreview();
  void swapScreen();
  void switchCamera();
  bool muteLocalAudioStream(bool mute);
  bool muteLocalVideoStream(bool mute);
  bool muteRemoteAudioStream(bool mute);
  bool muteRemoteVideoStream(bool mute);
  bool enableFaceBeauty(bool enabled);
  bool setCaptureVideoOrientation(int32_t orientation);
  bool setBroadcastConfig(const KivoEngineKitBroadcastConfig& config);
  void setOutputLogLevel(int32_t level);
  // Not a delegate override: the host calls it with the raw bytes of signalling it has received.
  void onRecvSignalingMessage(const std::vector<uint8_t>& message);
  // std::map hands over the tiles in sorted key order, not in insertion order.
  bool setVideoLayout(const std::map<std::string, KivoEngineKitVideoLayoutItem>& layout);
  void getChannelUserList(const std::string& channelId);
  void setBroadcastRole(int32_t role);
  // Returns shared ownership, so the caller keeps the host delegate alive while it holds the
  // result, unlike the weak reference given to setCallback.
  std::shared_ptr<KivoEngineDelegate> callback();
  void setCallback(std::weak_ptr<KivoEngineDelegate> delegate);

  // Relays (KivoEngineDelegate), called by the engine manager.
  void onInitializeSuccess() override;
  void onCreateChannelSuccess(const std::string& channelId) override;
  void onJoinChannelSuccess(const std::string& channelId, int32_t time) override;
  void onUserJoinedChannel(const std::string& remoteUserId) override;
  void onUserLeftChannel(const std::string& remoteUserId, int32_t leftReason, const std::string& exten) override;
  void onLeaveChannel(const std::string& exten) override;
  void onError(int32_t errorEvent, int32_t code, const std::string& errorMsg) override;
  void onConnectionInterrupted() override;
  void onConnectionLost() override;
  void onFirstRemoteVideoFrame(int32_t width, int32_t height, int32_t time) override;
  void onFirstLocalVideoFrame(int32_t width, int32_t height, int32_t time) override;
  void onRejoinChannelSuccess(const std::string& channelId) override;
  void onKivoMsg(const std::string& message, int32_t level) override;
  void onKivoStats(const KIVOEngineKitStatsInfo& stats) override;
  void onChannelIdUpdated(const std::string& channelId) override;
  void onLastmileQuality(int32_t quality) override;
  void onCall(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
              const std::string& resultMsg, const std::string& exten) override;
  void onCalled(const std::string& channelId, const std::string& callId, const std::string& userId, bool result,
                int32_t profileType, int32_t role, const std::string& exten) override;
  void onInvite(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
                const std::string& resultMsg, const std::string& exten) override;
  void onInvited(const std::string& channelId, const std::string& callId, const std::string& userId, bool result,
                 const std::string& exten) override;
  void onCallTimeout(const std::string& channelId, const std::string& userId) override;
  void onAnswer(const std::string& channelId, const std::string& callId, int32_t result,
                const std::string& resultMsg, const std::string& exten) override;
  void onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                  int32_t result, int32_t role, const std::string& exten) override;
  void onKicked(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) override;
  void onKick(const std::string& channelId, const std::string& remoteUserId, int32_t errCode,
              const std::string& errMsg, const std::string& exten) override;
  void onCanceledCall(const std::string& channelId, const std::string& remoteUserId,
                      const std::string& exten) override;
  void onCanceledCallEX(const std::string& channelId, const std::string& remoteUserId,
                        const std::string& exten) override;
  void onCancelCall(const std::string& channelId, const std::string& remoteUserId, int32_t errCode,
                    const std::string& errMsg, const std::string& exten) override;
  void onChannelClosed(const std::string& channelId, const std::string& reason, int32_t reasonId,
                       const std::string& exten) override;
  void onLocalVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) override;
  void onRecvRemoteVideoData(int32_t type, int32_t width, int32_t heigth, const uint8_t* const* yuv_date,
                             uint32_t data_len, int32_t rotation) override;
  void onChannelUserList(const std::map<std::string, KivoEngineKitUserInfo>& users) override;
  void onAudioFrameProcess(int32_t type, int16_t* audio10ms, uint64_t length, int32_t samplingFreq,
                           bool isStereo) override;
  void onKivoLog(const std::string& line) override;
  void onQmcommit(const std::string& module, const std::string& monitorPoint, const std::string& arg) override;
  // The success and error callbacks are taken by value, so the relay can pass them on to the host
  // delegate, which later reports the hand-over through one of them.
  void onSendingSignalingMessage(const std::string& cmd, const KivoSignalingParams& param,
                                 KivoSignalingSuccess onSuccess, KivoSignalingError onError) override;

  // Inspection.
  std::string channelID();
  std::string callID();
  bool isPreviewON();
  bool hadJoinChannelSuccess();
  bool hasManager();

 private:
  // FacadeLock is befriended so it can reach the private facade mutex, released_ and
  // drainReleased.
  friend class FacadeLock;
  // Private construction and destruction: callers can neither make a second instance nor delete
  // the one getInstance returns.
  KIVOEngineKit() = default;
  ~KIVOEngineKit() override = default;

  // Returns a shared copy, so the caller can use the manager after releasing stateMutex_, and the
  // manager stays alive even if a stop clears _manager in the meantime.
  std::shared_ptr<KivoManager> manager();
  void trace(const std::string& text);
  void traceFor(const std::string& channelId, const std::string& text);
  void unInitializeLocked();
  // Finishes the managers collected in released_; per that field's note, it runs once the
  // outermost facade lock is released.
  void drainReleased();

  // Recursive, so a thread already inside a facade operation can enter another without deadlock,
  // and only the outermost release counts for released_.
  std::recursive_mutex _mtxManager;  // the facade lock
  // A plain mutex, so code that holds it must not call any method that takes it again, or the
  // thread deadlocks.
  std::mutex stateMutex_;            // guards the fields below; never held while calling out
  // Raw pointers the facade does not own, since the defaulted destructor deletes nothing; the host
  // must keep each view alive while it is set.
  KivoVideoView* _remotePeerView = nullptr;
  KivoVideoView* _localPeerView = nullptr;
  std::shared_ptr<KivoManager> _manager;
  // The manager sees this holder only weakly, so this shared pointer is what keeps it alive;
  // resetting it cuts the manager's path to the relays.
  std::shared_ptr<KIVOManagerProtocol> _managerProtocol;
  std::string _peerId;
  std::string _deviceID;
  std::string _channelID;
  // Flags read back by the inspection methods; like the fields around them, they are guarded by
  // stateMutex_.
  bool _isPreviewON = false;
  bool _isSessionON = false;
  bool _isSounderOpened = false;
  bool _hadJoinChannelSuccess = false;
  int32_t _channelProfile = 0;
  bool _initMediaEngineInternal = false;
  std::string _callID;
  // Weak, like the argument of setCallback; a relay must lock it and skip the call once the host
  // delegate is gone.
  std::weak_ptr<KivoEngineDelegate> callback_;
  // Managers taken out by a stop, finished once the outermost facade lock is released.
  std::vector<std::shared_ptr<KivoManager>> released_;
};

}  // namespace kivo
