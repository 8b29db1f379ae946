/*
 * Frames outgoing signaling envelopes and filters and fans out incoming ones. sendMessage stamps a
 * sequence id, derives the command and target user from the api and data, compresses the styled
 * JSON, passes it to the send handler and then records a trace event. recvMessage parses the
 * message, traces it, drops repeats by sequence id and hands the raw text to every registered
 * observer. Identities, the seen-id set and the observer list each have their own mutex, and a
 * process-wide pointer tracks the most recently constructed manager.
 */
#include "kivo_signaling_channel_mgr.h"

#include "kivo_clock.h"
#include "kivo_envelope.h"
#include "kivo_json_reader.h"
#include "kivo_log.h"
#include "kivo_trace_event.h"
#include "mf_zlib_utils.h"

#include <algorithm>
#include <map>

namespace kivo {
namespace {

std::mutex g_currentMutex;
// The most recently constructed manager, or null once it is destroyed.
KivoSignalingChannelMgr* g_current = nullptr;

const std::map<std::string, std::string>& SendTraces() {
  static const std::map<std::string, std::string> kTexts = {
      {"answer", "KivoSignalingChannelMgr sendMessage answer callID: "},
      {"cancelCall", "KivoSignalingChannelMgr sendMessage cancelCall "},
      {"call", "KivoSignalingChannelMgr sendMessage call"},
      {"joinChannel", "KivoSignalingChannelMgr sendMessage joinChannel"},
      {"leaveChannel", "KivoSignalingChannelMgr sendMessage leaveChannel"},
      {"sdpCandidate", " -KiKivoSignalingChannelMgr sendMessage sdpCandidate"},
      {"sdp", "KivoSignalingChannelMgr sendMessage sdp"},
      {"candidate", "KivoSignalingChannelMgr sendMessage candidate"},
      {"kick", "KivoSignalingChannelMgr sendMessage kick callID: "},
  };
  return kTexts;
}

const std::map<std::string, std::string>& RecvTraces() {
  static const std::map<std::string, std::string> kTexts = {
      {"called", "KivoSignalingChannelMgr recvMessage oncalled callId: "},
      {"call", "KivoSignalingChannelMgr recvMessage call callId: "},
      {"answer", "KivoSignalingChannelMgr recvMessage answer"},
      {"answered", "KivoSignalingChannelMgr recvMessage answered"},
      {"kicked", "KivoSignalingChannelMgr recvMessage kicked"},
      {"kick", "KivoSignalingChannelMgr recvMessage kick"},
      {"canceledCall", "KivoSignalingChannelMgr recvMessage canceledCall"},
      {"joinChannel", "KivoSignalingChannelMgr recvMessage joinChannel"},
      {"sdpCandidate", "KivoSignalingChannelMgr recvMessage sdpCandidate"},
      {"sdp", "KivoSignalingChannelMgr recvMessage sdp"},
      {"candidate", "KivoSignalingChannelMgr recvMessage candidate"},
  };
  return kTexts;
}

}  // namespace

KivoSignalingChannelMgr::KivoSignalingChannelMgr(KivoSignalingSendHandler* handler) : handler_(handler) {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  g_current = this;
}

KivoSignalingChannelMgr::~KivoSignalingChannelMgr() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  // Cleared only if it still points at this instance: with A built and then B, destroying A leaves
  // current() at B.
  if (g_current == this) g_current = nullptr;
}

KivoSignalingChannelMgr* KivoSignalingChannelMgr::current() {
  std::lock_guard<std::mutex> lock(g_currentMutex);
  return g_current;
}

int KivoSignalingChannelMgr::init(const std::string& serviceId, const std::string& deviceId,
                                  const std::string& userId, const KivoUserInfo& userInfo) {
  {
    std::lock_guard<std::mutex> lock(idMutex_);
    serviceId_ = serviceId;
    deviceId_ = deviceId;
    userId_ = userId;
    appkey_ = userInfo.appkey;
  }
  KLOGD("serviceId %s, deviceId%s, userId %s", serviceId.c_str(), deviceId.c_str(), userId.c_str());
  return 0;
}

void KivoSignalingChannelMgr::AddObserver(KivoSignalingObserver* receiver) {
  if (!receiver) return;
  std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
  // Null and duplicate observers are ignored, and registration order becomes dispatch order.
  if (std::find(receivers_.begin(), receivers_.end(), receiver) == receivers_.end()) receivers_.push_back(receiver);
}

void KivoSignalingChannelMgr::RemoveObserver(KivoSignalingObserver* receiver) {
  std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
  auto it = std::find(receivers_.begin(), receivers_.end(), receiver);
  if (it != receivers_.end()) receivers_.erase(it);
}

void KivoSignalingChannelMgr::changeUserId(const std::string& userId) {
  std::lock_guard<std::mutex> lock(idMutex_);
  userId_ = userId;
}

// answer maps to callAnswer, five apis pass through unchanged, and every other api, including sdp
// and candidate, goes out as report.
std::string KivoSignalingChannelMgr::CommandFor(const std::string& api) {
  if (api == "answer") return "callAnswer";
  if (api == "joinChannel" || api == "leaveChannel" || api == "call" || api == "kick" || api == "cancelCall")
    return api;
  return "report";
}

std::string KivoSignalingChannelMgr::FansIdFor(const std::string& api, const Json::Value& data) {
  // The target user id is taken from the callee info for call and cancelCall and from the kick
  // info for kick; other apis send an empty id.
  if (api == "call" || api == "cancelCall") return KivoJsonText(KivoJsonMember(data, "calleeUserInfo"), "userId");
  if (api == "kick") return KivoJsonText(KivoJsonMember(data, "kickUserInfo"), "userId");
  return std::string();
}

void KivoSignalingChannelMgr::trace(const std::string& cid, const std::string& prm) {
  std::string uid, did;
  {
    std::lock_guard<std::mutex> lock(idMutex_);
    uid = userId_;
    did = deviceId_;
  }
  MakeTraceEvent(uid, did, cid, prm);
}

int KivoSignalingChannelMgr::sendMessage(Json::Value& envelope) {
  // A non-object envelope is replaced by an empty object before it is stamped.
  if (!envelope.isObject()) envelope = Json::Value(Json::objectValue);
  // The counter yields 1 for the first message. The id is decimal milliseconds followed by the
  // count, so 123456 ms and count 7 give "1234567".
  const int32_t count = counter_.fetch_add(1) + 1;
  const std::string seqId = std::to_string(WallClockMs()) + std::to_string(count);
  // The id is written before styling, so it is inside the compressed payload as well as passed
  // alongside it.
  envelope["seqId"] = seqId;
  const Json::Value& data = KivoJsonMember(envelope, "data");
  const std::string channelId = KivoJsonText(data, "channelId");
  const std::string callId = KivoJsonText(data, "callId");
  const std::string api = KivoJsonText(envelope, "api");
  const std::string cmd = CommandFor(api);
  const std::string fansId = FansIdFor(api, data);

  const std::string styled = KivoEnvelope::Styled(envelope);
  Bytes compressed;
  KivoCompressString(styled, compressed);
  KLOGI("kivo signaling message length %d", static_cast<int>(compressed.size()));
  // Without a handler nothing is sent, yet the call still traces and returns 0.
  if (handler_)
    handler_->onSendingSignalingMessage(cmd, channelId, seqId, fansId, compressed.data(),
                                        static_cast<int32_t>(compressed.size()));
  KLOGI("======sendMessage======:\n[%s]", styled.c_str());

  auto it = SendTraces().find(api);
  if (it != SendTraces().end()) {
    // answer and kick traces get the callId appended.
    const bool withCallId = api == "answer" || api == "kick";
    trace(channelId, withCallId ? it->second + callId : it->second);
  }
  return 0;
}

// Keeps a bounded FIFO of seen ids: past kSeenSeqIdCapacity the oldest id is forgotten and would
// be accepted again if it came back.
bool KivoSignalingChannelMgr::seenBefore(const std::string& seqId) {
  std::lock_guard<std::mutex> lock(seenMutex_);
  if (seen_.count(seqId)) return true;
  seen_.insert(seqId);
  seenOrder_.push_back(seqId);
  if (seenOrder_.size() > kSeenSeqIdCapacity) {
    seen_.erase(seenOrder_.front());
    seenOrder_.pop_front();
  }
  return false;
}

void KivoSignalingChannelMgr::recvMessage(const std::string& message) {
  KLOGD("%s", message.c_str());
  Json::Value root;
  if (!KivoParseJsonObject(message, root)) {
    KLOGE("kivo signaling received error json message");
    return;
  }
  const std::string api = KivoJsonText(root, "api");
  // A message without an api is dropped silently after parsing.
  if (api.empty()) return;
  if (api == "testSpeed")
    KLOGI("====recvMessage====: \n%s", message.c_str());
  else
    KLOGE("====recvMessage====: \n%s", message.c_str());

  const Json::Value& data = KivoJsonMember(root, "data");
  auto it = RecvTraces().find(api);
  // Tracing happens before the duplicate check, so repeated messages are traced too.
  if (it != RecvTraces().end()) {
    const bool withCallId = api == "called" || api == "call";
    trace(KivoJsonText(data, "channelId"), withCallId ? it->second + KivoJsonText(data, "callId") : it->second);
  }

  const std::string seqId = KivoJsonText(root, "seqId");
  // A message without a seqId is logged but still dispatched, since it cannot be deduplicated.
  if (seqId.empty()) {
    KLOGE("kivo signaling received error message, no seqId");
  } else if (seenBefore(seqId)) {
    KLOGE("kivo signaling received repeated message, seqId %s", seqId.c_str());
    return;
  }

  // The recursive mutex lets an observer add or remove observers on this thread during dispatch
  // without deadlocking.
  std::lock_guard<std::recursive_mutex> lock(dispatchMutex_);
  for (size_t i = 0; i < receivers_.size(); ++i) receivers_[i]->onReceiveMessage(message);
}

}  // namespace kivo
