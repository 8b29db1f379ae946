// Stamps, serialises, compresses and hands out outgoing envelopes; filters repeated incoming
// envelopes and offers the others to every registered manager.
// Threads: sendMessage from any thread; recvMessage from the host's delivering threads
// (serialised internally); AddObserver/RemoveObserver from any thread — RemoveObserver waits
// for a dispatch in progress on another thread.
#pragma once

#include "kivo_signaling_observer.h"
#include "kivo_signaling_send_handler.h"
#include "kivo_user_info.h"

#include <json/json.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace kivo {

class KivoSignalingChannelMgr {
 public:
  // Sequence ids remembered for the repeated-message filter (oldest forgotten first).
  static constexpr size_t kSeenSeqIdCapacity = 4096;

  explicit KivoSignalingChannelMgr(KivoSignalingSendHandler* handler);
  KivoSignalingChannelMgr(const KivoSignalingChannelMgr&) = delete;
  KivoSignalingChannelMgr& operator=(const KivoSignalingChannelMgr&) = delete;
  KivoSignalingChannelMgr(KivoSignalingChannelMgr&&) = delete;
  KivoSignalingChannelMgr& operator=(KivoSignalingChannelMgr&&) = delete;
  ~KivoSignalingChannelMgr();

  // The process's current instance (the last constructed and not yet destroyed), or null.
  static KivoSignalingChannelMgr* current();

  int init(const std::string& serviceId, const std::string& deviceId, const std::string& userId,
           const KivoUserInfo& userInfo);
  void AddObserver(KivoSignalingObserver* receiver);
  void RemoveObserver(KivoSignalingObserver* receiver);
  void changeUserId(const std::string& userId);
  int sendMessage(Json::Value& envelope);
  void recvMessage(const std::string& message);
  void leave() {}

  static std::string CommandFor(const std::string& api);
  static std::string FansIdFor(const std::string& api, const Json::Value& data);

 private:
  bool seenBefore(const std::string& seqId);
  void trace(const std::string& cid, const std::string& prm);

  std::recursive_mutex dispatchMutex_;  // guards receivers_ and serialises dispatch
  std::vector<KivoSignalingObserver*> receivers_;
  KivoSignalingSendHandler* const handler_;
  std::mutex seenMutex_;
  std::deque<std::string> seenOrder_;
  std::unordered_set<std::string> seen_;
  std::atomic<int32_t> counter_{0};
  std::mutex idMutex_;
  std::string serviceId_;
  std::string deviceId_;
  std::string userId_;
  std::string appkey_;
};

}  // namespace kivo
