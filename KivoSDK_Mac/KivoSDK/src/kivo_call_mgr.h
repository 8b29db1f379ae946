// Call half of the signalling protocol: call, answer, kick, cancel and invite requests, the
// call timer, the callers of pending incoming calls, and the call notices.
// Threads: request writers from the engine's threads; onReceiveMessage from the thread that
// delivers incoming signalling; the call timer on its own thread. State is guarded by one
// mutex that is never held while sending or calling the handler.
#pragma once

#include "kivo_channel_config.h"
#include "kivo_call_mgr_handler.h"
#include "kivo_one_shot_timer.h"
#include "kivo_signaling_channel_mgr.h"
#include "kivo_signaling_client.h"
#include "kivo_user_info.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kivo {

class KivoCallMgr : public KivoSignalingClient<KivoCallMgrHandler> {
 public:
  // Pending incoming calls remembered at most (the oldest is forgotten first).
  static constexpr size_t kMaxPendingCalls = 64;
  static constexpr int32_t kStatusIdle = 0;
  static constexpr int32_t kStatusCalling = 4;

  explicit KivoCallMgr(KivoSignalingChannelMgr* signaling);
  KivoCallMgr(const KivoCallMgr&) = delete;
  KivoCallMgr& operator=(const KivoCallMgr&) = delete;
  KivoCallMgr(KivoCallMgr&&) = delete;
  KivoCallMgr& operator=(KivoCallMgr&&) = delete;
  ~KivoCallMgr() override;

  int init(const KivoUserInfo& user);
  void setCallTimeout(int32_t seconds);
  void setBroadcastRole(int32_t role);

  int call(const std::string& channelId, const std::string& remoteUserId, const std::string& ext,
           const KivoChannelConfig& info);
  // -2 when the call id has no pending caller, or remoteUserId names someone else.
  int answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserId,
             int32_t answer, const std::string& ext);
  int kick(const std::string& channelId, const std::string& kickedUserId, const std::string& ext);
  int cancelCall(const std::string& channelId, const std::string& remoteUserId, const std::string& ext);
  int invite(const std::string& channelId, const std::string& remoteUserId, const std::string& ext,
             int32_t allowVideo, const std::string& outerBizId);
  int onReceiveMessage(const std::string& message) override;

  int32_t status();
  std::string remoteUserId();
  // True until the call timer has run its end (expired or stopped).
  bool callTimerRunning() { return callTimer_.running(); }
  size_t pendingCallCount();
  // Call timer threads not yet joined (a stopped timer's thread is joined by the stopping side).
  size_t timerThreads() { return callTimer_.threads(); }

 private:
  struct PendingCall {
    KivoUserInfo caller;
    std::chrono::steady_clock::time_point since;
  };

  void stopCallTimer();
  void prunePendingLocked();
  void onCallTimerEnd(bool expired, uint64_t generation);

  std::string remoteUserId_;
  std::string channelId_;
  int32_t status_ = kStatusIdle;
  int32_t timeout_ = 60;
  int32_t role_ = 2;
  uint64_t callGeneration_ = 0;
  std::map<std::string, PendingCall> pending_;
  KivoOneShotTimer callTimer_;
};

}  // namespace kivo
