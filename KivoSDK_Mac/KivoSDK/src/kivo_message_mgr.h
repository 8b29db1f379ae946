// The engine's other signalling: status and speed-test reports, the description exchange
// with its reply timer, the mixed-video layout, and the server's commands.
// Threads: writers from the engine's threads (event loop, media signalling thread);
// onReceiveMessage from the thread that delivers incoming signalling; the reply timer on its
// own thread. State is guarded by one mutex that is never held while sending or calling the
// handler; the destructor waits for the reply timer's thread.
#pragma once

#include "kivo_channel_config.h"
#include "kivo_message_mgr_handler.h"
#include "kivo_one_shot_timer.h"
#include "kivo_ping_types.h"
#include "kivo_sdp_info.h"
#include "kivo_signaling_channel_mgr.h"
#include "kivo_signaling_client.h"
#include "kivo_user_info.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

class KivoMessageMgr : public KivoSignalingClient<KivoMessageMgrHandler> {
 public:
  static constexpr int32_t kStatusIdle = 0;
  static constexpr int32_t kStatusWaitingForAnswer = 3;
  // Speed-test requests name at most this many hosts and probes per host; more are dropped or cut.
  static constexpr size_t kMaxSpeedTestHosts = 16;
  static constexpr int32_t kMaxSpeedTestPackets = 300;

  explicit KivoMessageMgr(KivoSignalingChannelMgr* signaling);
  KivoMessageMgr(const KivoMessageMgr&) = delete;
  KivoMessageMgr& operator=(const KivoMessageMgr&) = delete;
  KivoMessageMgr(KivoMessageMgr&&) = delete;
  KivoMessageMgr& operator=(KivoMessageMgr&&) = delete;
  ~KivoMessageMgr() override;

  int init(const KivoUserInfo& user);

  int reportStatus(const std::string& channelId, int32_t userStatus);
  int reportTestSpeed(const KivoPingRequest& result);
  int sendSdp(const std::string& channelId, const std::string& sdp, int32_t isOffer);
  int sendCandidate(const std::string& channelId, const std::string& id, int32_t label, const std::string& candidate);
  int sendSdpCandidate(const std::string& channelId, const KivoSdpInfo& sdp,
                       const std::vector<KivoCandidateInfo>& candidates);
  int sendVideoLayout(const std::string& channelId, const KivoVideoLayout& layout);
  void stopTimer();
  int onReceiveMessage(const std::string& message) override;

  int32_t status();
  std::string sdpChannelId();
  // True until the reply timer has run its end (expired or stopped).
  bool replyTimerRunning() { return replyTimer_.running(); }
  // Reply timer threads not yet joined (a stopped timer's thread is joined by the stopping side).
  size_t timerThreads() { return replyTimer_.threads(); }

 private:
  KivoUserInfo userCopy();
  void onReplyTimerEnd(bool expired, uint64_t generation);
  void cancelReplyTimer();

  int32_t status_ = kStatusIdle;
  std::string sdpChannelId_;
  uint64_t replyGeneration_ = 0;
  KivoOneShotTimer replyTimer_;
};

}  // namespace kivo
