// The process-wide owner of the communication engine and its delegate: sets
// the engine up for the anchor or the guest, issues the channel commands,
// relays the library's signalling to the host and tells the engine where the
// two pictures of a call go.
// Thread: init, logon, startLive, stopLive, leaveChannel, kick and
// recvExternalSignaling run on the UI thread; switchLayout on the UI thread or
// the library's event thread; the delegate methods on the library's threads.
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

  // Tests: the engine the controller drives (null: no engine).
  void setEngineForTesting(std::shared_ptr<IKivoEngine> engine);

 private:
  KivoController() = default;
  static std::shared_ptr<KivoController>& Holder();

  mutable std::mutex mutex_;  // guards every member below but roleType_
  std::shared_ptr<IKivoEngine> engine_;
  kivo::KIVOEngineKitOptions options_;
  std::string rtmpUrl_, userId_, deviceId_, bizId_, channelId_, remoteUserId_, callId_;
  int fansWidth_ = 0;
  int fansHeight_ = 0;
  std::atomic<int> roleType_{0};
};
