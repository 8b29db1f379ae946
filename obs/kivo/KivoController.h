// The process-wide owner of the communication engine and its delegate: sets
// the engine up for the anchor or the guest, issues the channel commands,
// relays the library's signalling to the host and tells the engine where the
// two pictures of a call go.
// Thread: init, logon, startLive, stopLive, leaveChannel and kick run on the UI
// thread; recvExternalSignaling on the host link's signalling worker (or any
// one thread), never during logon or the engine's destruction, and while the
// UI thread waits in a leave; switchLayout on the UI thread or the library's
// event thread; the delegate methods on the library's threads.
// Properties may be read and written on any thread (copies under one lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KivoEngine.h"

class KivoController : public kivo::KivoEngineDelegate {
 public:
  // Created once (thread-safe) and kept for the life of the process.
  static KivoController* sharedInstance();

  KivoController(const KivoController&) = delete;
  KivoController& operator=(const KivoController&) = delete;

  void init();
  // The engine, or null.
  std::shared_ptr<IKivoEngine> getKivoEngine() const;
  void logon();
  void startLive();
  void stopLive();
  void leaveChannel();
  void kick(const std::string& channelId, const std::string& remoteUserId);
  void switchLayout(bool ownPictureBig);
  void switchLayout(int bigWidth, int bigHeight, const std::string& bigUid, int smallWidth, int smallHeight,
                    const std::string& smallUid);
  void recvExternalSignaling(const std::string& data);

  // Properties.
  std::string rtmpUrl() const;
  void setRtmpUrl(const std::string& v);
  std::string userId() const;
  void setUserId(const std::string& v);
  std::string deviceId() const;
  void setDeviceId(const std::string& v);
  std::string bizId() const;
  void setBizId(const std::string& v);
  std::string channelId() const;
  void setChannelId(const std::string& v);
  std::string remoteUserId() const;
  void setRemoteUserId(const std::string& v);
  std::string callId() const;
  void setCallId(const std::string& v);
  int fansWidth() const;
  void setFansWidth(int v);
  int fansHeight() const;
  void setFansHeight(int v);
  int roleType() const { return roleType_.load(); }
  void setRoleType(int v) { roleType_.store(v); }

  // Delegate (library threads).
  void onSendingSignalingMessage(const std::string& cmd, const kivo::KivoSignalingParams& param,
                                 kivo::KivoSignalingSuccess onSuccess, kivo::KivoSignalingError onError) override;
  void onCreateChannelSuccess(const std::string& channelId) override;
  void onChannelIdUpdated(const std::string& channelId) override;
  void onKivoLog(const std::string& line) override;
  // The partner's picture, on the library's rendering thread (no hop).
  void onRecvRemoteVideoData(int32_t type, int32_t width, int32_t heigth, const uint8_t* const* yuv_date,
                             uint32_t data_len, int32_t rotation) override;
  void onQmcommit(const std::string& module, const std::string& monitorPoint, const std::string& arg) override;

  // Channel, call and connection events (KivoControllerEvents.cpp): on the
  // library's event thread, statistics on its statistics thread. They only
  // post to the UI loop; they never wait for it.
  void onJoinChannelSuccess(const std::string& channelId, int32_t time) override;
  void onUserJoinedChannel(const std::string& remoteUserId) override;
  void onUserLeftChannel(const std::string& remoteUserId, int32_t leftReason, const std::string& exten) override;
  void onKick(const std::string& channelId, const std::string& remoteUserId, int32_t errCode,
              const std::string& errMsg, const std::string& exten) override;
  void onKicked(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) override;
  void onLeaveChannel(const std::string& exten) override;
  void onError(int32_t errorEvent, int32_t code, const std::string& errorMsg) override;
  void onCalled(const std::string& channelId, const std::string& callId, const std::string& userId, bool result,
                int32_t profileType, int32_t role, const std::string& exten) override;
  void onAnswer(const std::string& channelId, const std::string& callId, int32_t result,
                const std::string& resultMsg, const std::string& exten) override;
  void onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                  int32_t result, int32_t role, const std::string& exten) override;
  void onConnectionInterrupted() override;
  void onConnectionLost() override;
  void onKivoStats(const kivo::KIVOEngineKitStatsInfo& stats) override;
  void onCanceledCall(const std::string& channelId, const std::string& remoteUserId,
                      const std::string& exten) override;
  void onCanceledCallEX(const std::string& channelId, const std::string& remoteUserId,
                        const std::string& exten) override;

  // Tests: the engine the controller drives (null: no engine).
  void setEngineForTesting(std::shared_ptr<IKivoEngine> engine);

 private:
  KivoController() = default;
  static std::shared_ptr<KivoController>& Holder();

  // Held by logon, by the destruction of stopLive (not its leave, whose reply
  // comes in through recvExternalSignaling) and by recvExternalSignaling: the
  // library takes incoming signalling unlocked, so it must not meet its own
  // set-up or destruction.
  std::recursive_mutex lifecycleMutex_;
  mutable std::mutex mutex_;  // guards every member below but roleType_
  std::shared_ptr<IKivoEngine> engine_;
  kivo::KIVOEngineKitOptions options_;
  std::string rtmpUrl_, userId_, deviceId_, bizId_, channelId_, remoteUserId_, callId_;
  int fansWidth_ = 0;
  int fansHeight_ = 0;
  std::atomic<int> roleType_{0};
};
