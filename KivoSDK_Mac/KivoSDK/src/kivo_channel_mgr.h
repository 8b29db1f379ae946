// Channel half of the signalling protocol: join, leave and user-list requests with their
// timers, and the join reply, leave reply and channel notices.
// Threads: request writers from the engine's threads; onReceiveMessage from the thread that
// delivers incoming signalling; the join and leave timers on their own threads. State is
// guarded by one mutex that is never held while sending or calling the handler.
#pragma once

#include "kivo_channel_config.h"
#include "kivo_channel_mgr_handler.h"
#include "kivo_one_shot_timer.h"
#include "kivo_signaling_channel_mgr.h"
#include "kivo_signaling_client.h"
#include "kivo_user_info.h"

#include <json/json.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace kivo {

// Error code of the join result reported when no join reply came in time.
constexpr int32_t kKivoJoinTimeoutErrorCode = -15;

class KivoChannelMgr : public KivoSignalingClient<KivoChannelMgrHandler> {
 public:
  explicit KivoChannelMgr(KivoSignalingChannelMgr* signaling);
  KivoChannelMgr(const KivoChannelMgr&) = delete;
  KivoChannelMgr& operator=(const KivoChannelMgr&) = delete;
  KivoChannelMgr(KivoChannelMgr&&) = delete;
  KivoChannelMgr& operator=(KivoChannelMgr&&) = delete;
  ~KivoChannelMgr() override;

  int init(const KivoUserInfo& user);

  int joinChannel(const KivoChannelConfig& info);
  int leaveChannel(const std::string& channelId, const std::string& ext);
  int getChannelUserList(const std::string& channelId);
  int onReceiveMessage(const std::string& message) override;

  std::string joiningChannelId();
  std::string leavingChannelId();
  bool joinTimerRunning() { return joinTimer_.running(); }
  bool leaveTimerRunning() { return leaveTimer_.running(); }
  // Timer threads not yet joined (a stopped timer's thread is joined by the stopping side).
  size_t timerThreads() { return joinTimer_.threads() + leaveTimer_.threads(); }

  // Fills the dynamic configuration of a join reply (errorCode 0 or 2000).
  static void ReadDynamicConfig(const Json::Value& dynamicConfig, KivoJoinChannelResult& result);

 private:
  void onJoinTimerEnd(bool expired, uint64_t generation);

  std::string joiningChannelId_;
  std::string leavingChannelId_;
  uint64_t joinGeneration_ = 0;
  KivoOneShotTimer joinTimer_;
  KivoOneShotTimer leaveTimer_;
};

}  // namespace kivo
