/*
 * Handles call signalling. Outgoing call, answer, kick, cancelCall and invite requests are built
 * as JSON and sent with send, while onReceiveMessage dispatches incoming JSON on its "api" field
 * to a handler. Mutable state sits behind mutex_: the own user, remote id, status, role, timeout
 * and pending incoming calls. Each method copies what it needs under the lock, then sends or calls
 * the handler after releasing it. An outgoing call starts a timer tagged with a generation number,
 * and stopping, a newer call or the timer's end bumps that number so stale timer ends are ignored.
 */
#include "kivo_call_mgr.h"

#include "kivo_envelope.h"
#include "kivo_json_reader.h"
#include "kivo_log.h"
#include "kivo_timing.h"

namespace kivo {
namespace {

// The other side of a request, known by its id alone.
Json::Value UserIdOnly(const std::string& userId) {
  Json::Value v(Json::objectValue);
  v["userId"] = userId;
  return v;
}

Json::Value ChannelConfig(const std::string& callType, int32_t allowVideo, const std::string& outerBizId) {
  Json::Value config(Json::objectValue);
  config["callType"] = callType;
  config["allowVideo"] = allowVideo;
  config["outerBizId"] = outerBizId;
  return config;
}

// What call and invite send: we (with our role) ask the callee into the channel.
Json::Value CallRequest(const std::string& channelId, const KivoUserInfo& user, int32_t role,
                        const std::string& remoteUserId, Json::Value config, const std::string& ext) {
  // Call and invite share this body and differ only in the channel config passed in. The caller
  // entry is our own user info with our broadcast role added.
  Json::Value caller = KivoEnvelope::UserInfo9(user);
  caller["role"] = role;
  Json::Value data(Json::objectValue);
  data["channelId"] = channelId;
  data["callerUserInfo"] = caller;
  data["calleeUserInfo"] = UserIdOnly(remoteUserId);
  data["channelConfig"] = std::move(config);
  data["ext"] = ext;
  return data;
}

}  // namespace

KivoCallMgr::KivoCallMgr(KivoSignalingChannelMgr* signaling) : KivoSignalingClient(signaling) {
  attach();
}

KivoCallMgr::~KivoCallMgr() {
  detach();
  callTimer_.cancel();
}

// Resets the remote id and the status. Pending calls, timeout, role and the call generation are
// kept as they are.
int KivoCallMgr::init(const KivoUserInfo& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_ = user;
  remoteUserId_.clear();
  status_ = kStatusIdle;
  return 0;
}

void KivoCallMgr::setCallTimeout(int32_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeout_ = seconds;
}

void KivoCallMgr::setBroadcastRole(int32_t role) {
  std::lock_guard<std::mutex> lock(mutex_);
  role_ = role;
}

int32_t KivoCallMgr::status() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

std::string KivoCallMgr::remoteUserId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return remoteUserId_;
}

size_t KivoCallMgr::pendingCallCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

// Bumping the generation turns any timer end still on its way into a no-op, even if it arrives
// after cancel.
void KivoCallMgr::stopCallTimer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++callGeneration_;
    status_ = kStatusIdle;
  }
  callTimer_.cancel();
  KLOGI("KivoCallMgr::Timer thread stop, m_status %d", 0);
}

// For example, call A gets generation 5, and cancelCall bumps it to 6, so A's timer ending with 5
// returns at once. A timeout is reported only when the timer expired while still calling. Either
// way the status goes idle and the generation bumps, so a second end of the same timer is ignored.
void KivoCallMgr::onCallTimerEnd(bool expired, uint64_t generation) {
  KivoCallMgrHandler* handler = nullptr;
  std::string channelId, remote;
  bool report = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != callGeneration_) return;  // stopped, or replaced by a newer call
    report = expired && status_ == kStatusCalling;
    handler = handler_;
    channelId = channelId_;
    remote = remoteUserId_;
    status_ = kStatusIdle;
    ++callGeneration_;
  }
  if (report && handler) handler->onCallTimeout(channelId, remote);
  KLOGI("KivoCallMgr::Timer thread stop, m_status %d", 0);
}

int KivoCallMgr::call(const std::string& channelId, const std::string& remoteUserId, const std::string& ext,
                      const KivoChannelConfig& info) {
  KLOGI("call");
  KivoUserInfo user;
  int32_t role, timeout;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    remoteUserId_ = remoteUserId;
    channelId_ = channelId;
    status_ = kStatusCalling;
    generation = ++callGeneration_;
    user = user_;
    role = role_;
    timeout = timeout_;
  }
  // A timeout of zero or less gives zero delay. Otherwise the delay is callSecond times the
  // timeout, so 30 gives thirty callSecond units.
  const auto delay = KivoGetTiming().callSecond * (timeout > 0 ? timeout : 0);
  const bool started = callTimer_.start(
      delay, [this] { KLOGI("KivoCallMgr::Timer thread start, m_status %d", status()); },
      [this, generation](bool expired) { onCallTimerEnd(expired, generation); });
  // If the timer cannot start, the call returns -3 and nothing is sent.
  if (!started) return -3;

  Json::Value config = ChannelConfig(info.callType, info.allowVideo, info.outerBizId);
  send("call", CallRequest(channelId, user, role, remoteUserId, std::move(config), ext), user);
  return 0;
}

// Works in two passes. The first drops entries older than pendingCallLifetime. If more than
// kMaxPendingCalls remain, the second drops the oldest one at a time, using a full scan for each
// removal.
void KivoCallMgr::prunePendingLocked() {
  const auto now = std::chrono::steady_clock::now();
  const auto lifetime = KivoGetTiming().pendingCallLifetime;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (now - it->second.since > lifetime)
      it = pending_.erase(it);
    else
      ++it;
  }
  while (pending_.size() > kMaxPendingCalls) {
    auto oldest = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
      if (it->second.since < oldest->second.since) oldest = it;
    pending_.erase(oldest);
  }
}

// Needs a callId still pending after pruning. It returns -2 if the callId is unknown or expired,
// or if a non-empty remoteUserId differs from the recorded caller; an empty remoteUserId skips
// that check. On success the entry is erased, so each callId can be answered once. The caller info
// sent comes from the stored "called" message, not from the arguments.
int KivoCallMgr::answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserId,
                        int32_t answer, const std::string& ext) {
  KLOGI("%s", "");
  KivoUserInfo user, caller;
  int32_t role;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    prunePendingLocked();
    auto it = pending_.find(callId);
    if (it == pending_.end()) return -2;
    if (!remoteUserId.empty() && remoteUserId != it->second.caller.userId) {
      KLOGW("answer: callId %s was placed by %s, not %s", callId.c_str(), it->second.caller.userId.c_str(),
            remoteUserId.c_str());
      return -2;
    }
    caller = it->second.caller;
    pending_.erase(it);
    user = user_;
    role = role_;
  }
  Json::Value callee = KivoEnvelope::UserInfo9(user);
  callee["role"] = role;
  Json::Value data(Json::objectValue);
  data["channelId"] = channelId;
  data["calleeUserInfo"] = callee;
  data["callerUserInfo"] = KivoEnvelope::UserInfo9(caller);
  data["callResult"] = answer;
  data["callId"] = callId;
  data["ext"] = ext;
  send("answer", data, user);
  return 0;
}

int KivoCallMgr::kick(const std::string& channelId, const std::string& kickedUserId, const std::string& ext) {
  KLOGI("kick");
  KivoUserInfo user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The remote id is cleared only when it names the kicked user.
    if (!remoteUserId_.empty() && remoteUserId_ == kickedUserId) remoteUserId_.clear();
    user = user_;
  }
  Json::Value data(Json::objectValue);
  data["channelId"] = channelId;
  data["callerUserInfo"] = KivoEnvelope::UserInfo9(user);
  data["kickUserInfo"] = UserIdOnly(kickedUserId);
  data["ext"] = ext;
  send("kick", data, user);
  return 0;
}

int KivoCallMgr::cancelCall(const std::string& channelId, const std::string& remoteUserId, const std::string& ext) {
  KLOGI("cancelCall");
  // The timer is stopped first, so a late expiry cannot report a timeout for a call already
  // cancelled.
  stopCallTimer();
  KivoUserInfo user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    user = user_;
  }
  Json::Value data(Json::objectValue);
  data["channelId"] = channelId;
  data["callerUserInfo"] = KivoEnvelope::UserInfo9(user);
  data["calleeUserInfo"] = UserIdOnly(remoteUserId);
  data["ext"] = ext;
  send("cancelCall", data, user);
  return 0;
}

int KivoCallMgr::invite(const std::string& channelId, const std::string& remoteUserId, const std::string& ext,
                        int32_t allowVideo, const std::string& outerBizId) {
  KLOGI("invite");
  KivoUserInfo user;
  int32_t role;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    user = user_;
    role = role_;
  }
  // Invite always uses callType "conference" and, unlike call, starts no timer and leaves the
  // status unchanged.
  Json::Value config = ChannelConfig("conference", allowVideo, outerBizId);
  send("invite", CallRequest(channelId, user, role, remoteUserId, std::move(config), ext), user);
  return 0;
}

// Returns -5 when the text is not a JSON object or has no "api" field. An unknown api is ignored
// and returns 0. The handler and local user id are copied under the lock, so handler calls run
// without mutex_ held.
int KivoCallMgr::onReceiveMessage(const std::string& message) {
  Json::Value root;
  if (!KivoParseJsonObject(message, root)) return -5;
  const std::string api = KivoJsonText(root, "api");
  if (api.empty()) return -5;
  const int32_t errorCode = KivoJsonInt(root, "errorCode");
  const std::string errorMsg = KivoJsonText(root, "errorMsg");
  const Json::Value& data = KivoJsonMember(root, "data");
  const std::string channelId = KivoJsonText(data, "channelId");
  const std::string callId = KivoJsonText(data, "callId");
  const std::string ext = KivoJsonText(data, "ext");
  const Json::Value& callerInfo = KivoJsonMember(data, "callerUserInfo");
  const Json::Value& calleeInfo = KivoJsonMember(data, "calleeUserInfo");
  const Json::Value& kickInfo = KivoJsonMember(data, "kickUserInfo");
  const Json::Value& config = KivoJsonMember(data, "channelConfig");

  KivoCallMgrHandler* handler;
  std::string localUserId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = handler_;
    localUserId = user_.userId;
  }

  if (api == "call") {
    KLOGI("call");
    if (handler) handler->onCall(channelId, callId, KivoJsonText(calleeInfo, "userId"), errorCode, errorMsg, ext);
  } else if (api == "called") {
    KLOGI("called");
    if (handler) {
      KivoUserInfo caller;
      caller.appkey = KivoJsonText(callerInfo, "appkey");
      caller.userId = KivoJsonText(callerInfo, "userId");
      caller.deviceId = KivoJsonText(callerInfo, "deviceId");
      caller.carriers = KivoJsonText(callerInfo, "carriers");
      caller.networkType = KivoJsonText(callerInfo, "networkType");
      caller.model = KivoJsonText(callerInfo, "model");
      caller.platform = KivoJsonText(callerInfo, "platform");
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The call is remembered only when a handler is set. A repeated callId overwrites the
        // earlier entry. Storing before pruning makes the new entry count toward the cap, and as
        // the newest it is removed last.
        pending_[callId] = PendingCall{caller, std::chrono::steady_clock::now()};
        prunePendingLocked();
      }
      // The chat flag is true only when callType is exactly "chat".
      handler->onCalled(KivoJsonText(root, "serviceName"), channelId, callId, caller.userId,
                        KivoJsonBool(config, "allowVideo"), KivoJsonText(config, "callType") == "chat",
                        KivoJsonInt(callerInfo, "role"), ext);
    }
  } else if (api == "invite") {
    KLOGI("invite");
    if (handler) handler->onInvite(channelId, callId, KivoJsonText(calleeInfo, "userId"), errorCode, errorMsg, ext);
  } else if (api == "invited") {
    KLOGI("invited");
    if (handler)
      handler->onInvited(KivoJsonText(root, "serviceName"), channelId, callId, KivoJsonText(callerInfo, "userId"),
                         KivoJsonBool(config, "allowVideo"), KivoJsonText(config, "outerBizId"), ext);
  } else if (api == "answered") {
    KLOGI("answered");
    // An answer to our call ends the ringing timer only while still calling. The remote id is
    // cleared when it matches the callee.
    if (status() == kStatusCalling) stopCallTimer();
    const std::string callee = KivoJsonText(calleeInfo, "userId");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (remoteUserId_ == callee) remoteUserId_.clear();
    }
    if (handler)
      handler->onAnswered(channelId, callId, callee, KivoJsonInt(data, "callResult"), KivoJsonInt(calleeInfo, "role"),
                          ext);
  } else if (api == "kicked") {
    KLOGI("kicked");
    const std::string kicked = KivoJsonText(kickInfo, "userId");
    // A kick is reported only when it names the local user; any other user id is only logged.
    if (kicked == localUserId) {
      if (handler) handler->onKicked(channelId, KivoJsonText(callerInfo, "userId"), ext);
    } else {
      KLOGD("kicked, userId error, local %s, this %s", localUserId.c_str(), kicked.c_str());
    }
  } else if (api == "kick") {
    KLOGE("kicked message recv");
    KLOGI("kick");
    // A kick reply with a nonzero error code also stops the call timer, while a successful reply
    // leaves it running.
    if (errorCode != 0) stopCallTimer();
    if (handler) handler->onKick(channelId, KivoJsonText(kickInfo, "userId"), errorCode, errorMsg, ext);
  } else if (api == "canceledCall") {
    KLOGI("canceledCall");
    const std::string callee = KivoJsonText(calleeInfo, "userId");
    if (callee == localUserId) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A cancelled call cannot be answered afterwards; answer then returns -2 for this callId.
        pending_.erase(callId);  // a cancelled call can no longer be answered
      }
      if (handler) handler->onCanceledCall(channelId, KivoJsonText(callerInfo, "userId"), KivoJsonInt(data, "reason"), ext);
    } else {
      KLOGD("canceledCall, userId error, local %s, this %s", localUserId.c_str(), callee.c_str());
    }
  } else if (api == "cancelCall") {
    KLOGE("canceledCall message recv");
    if (handler) handler->onCancelCall(channelId, KivoJsonText(calleeInfo, "userId"), errorCode, errorMsg, ext);
  } else if (api == "answer") {
    KLOGI("answer");
    if (handler) handler->onAnswer(channelId, callId, errorCode, errorMsg, ext);
  }
  return 0;
}

}  // namespace kivo
