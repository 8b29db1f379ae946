#include "kivo_message_mgr.h"

#include "kivo_clock.h"
#include "kivo_envelope.h"
#include "kivo_json_reader.h"
#include "kivo_log.h"
#include "kivo_timing.h"

namespace kivo {

KivoMessageMgr::KivoMessageMgr(KivoSignalingChannelMgr* signaling) : KivoSignalingClient(signaling) {
  attach();
}

KivoMessageMgr::~KivoMessageMgr() {
  detach();
  cancelReplyTimer();
}

int KivoMessageMgr::init(const KivoUserInfo& user) {
  setUser(user);
  return 0;
}

int32_t KivoMessageMgr::status() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

std::string KivoMessageMgr::sdpChannelId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sdpChannelId_;
}

KivoUserInfo KivoMessageMgr::userCopy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return user_;
}

int KivoMessageMgr::reportStatus(const std::string& channelId, int32_t userStatus) {
  const KivoUserInfo user = userCopy();
  Json::Value data(Json::objectValue);
  data["userInfo"] = KivoEnvelope::UserInfo9(user);
  data["channelId"] = channelId;
  data["userStatus"] = userStatus;
  send("reportStatus", data, user);
  return 0;
}

int KivoMessageMgr::reportTestSpeed(const KivoPingRequest& result) {
  const KivoUserInfo user = userCopy();
  Json::Value data(Json::objectValue);
  data["userInfo"] = KivoEnvelope::UserInfo9(user);
  if (!result.targets.empty()) {
    Json::Value hosts(Json::arrayValue);
    for (const auto& t : result.targets) {
      Json::Value h(Json::objectValue);
      h["ip"] = t.ip;
      h["port"] = t.port;
      h["set"] = t.set;
      h["avgRtt"] = t.avgRtt;
      h["maxRtt"] = t.maxRtt;
      h["minRtt"] = t.minRtt;
      h["loss"] = t.loss;
      hosts.append(h);
    }
    data["hosts"] = hosts;
  }
  send("reportTestSpeed", data, user);
  return 0;
}

int KivoMessageMgr::sendSdp(const std::string& channelId, const std::string& sdp, int32_t isOffer) {
  const KivoUserInfo user = userCopy();
  Json::Value data(Json::objectValue);
  data["channelId"] = channelId;
  data["userInfo"] = KivoEnvelope::UserInfo9(user);
  Json::Value info(Json::objectValue);
  info["sdp"] = sdp;
  info["type"] = isOffer != 0 ? "offer" : "answer";
  data["sdpInfo"] = info;
  send("sdp", data, user);
  return 0;
}

int KivoMessageMgr::sendCandidate(const std::string& channelId, const std::string& id, int32_t label,
                                  const std::string& candidate) {
  const KivoUserInfo user = userCopy();
  Json::Value data(Json::objectValue);
  data["channelId"] = channelId;
  data["userInfo"] = KivoEnvelope::UserInfo9(user);
  Json::Value info(Json::objectValue);
  info["id"] = id;
  info["label"] = label;
  info["candidate"] = candidate;
  data["candidateInfo"] = info;
  data["candidateTimeCost"] = 0;
  send("candidate", data, user);
  return 0;
}

void KivoMessageMgr::onReplyTimerEnd(bool expired, uint64_t generation) {
  KivoMessageMgrHandler* handler = nullptr;
  bool report = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != replyGeneration_) return;  // stopped, or replaced by a newer exchange
    report = expired && status_ == kStatusWaitingForAnswer;
    handler = handler_;
    status_ = kStatusIdle;
    ++replyGeneration_;
  }
  if (report && handler) handler->onReceiveSdpCandidates("timeout", KivoSdpInfo{}, {});
  KLOGI("KivoMessageMgr timer thread stop");
}

void KivoMessageMgr::cancelReplyTimer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++replyGeneration_;
    status_ = kStatusIdle;
  }
  replyTimer_.cancel();
}

int KivoMessageMgr::sendSdpCandidate(const std::string& channelId, const KivoSdpInfo& sdp,
                                     const std::vector<KivoCandidateInfo>& candidates) {
  KivoUserInfo user;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sdpChannelId_ = channelId;
    status_ = kStatusWaitingForAnswer;
    generation = ++replyGeneration_;
    user = user_;
  }
  const bool started = replyTimer_.start(
      KivoGetTiming().replyTimeout,
      [this] { KLOGI("KivoMessageMgr timer thread start, m_status %d", status()); },
      [this, generation](bool expired) { onReplyTimerEnd(expired, generation); });
  if (!started) return -3;

  Json::Value data(Json::objectValue);
  data["userInfo"] = KivoEnvelope::UserInfo3(user);
  data["channelId"] = channelId;
  Json::Value info(Json::objectValue);
  info["sdp"] = sdp.sdp;
  info["type"] = sdp.isOffer ? "offer" : "answer";
  data["sdpInfo"] = info;
  if (!candidates.empty()) {
    Json::Value list(Json::arrayValue);
    for (const auto& c : candidates) {
      Json::Value v(Json::objectValue);
      v["candidate"] = c.candidate;
      v["id"] = c.id;
      v["label"] = c.label;
      list.append(v);
    }
    data["candidateList"] = list;
  }
  send("sdpCandidate", data, user);
  return 0;
}

int KivoMessageMgr::sendVideoLayout(const std::string& channelId, const KivoVideoLayout& layout) {
  KLOGI("%s", "");
  const KivoUserInfo user = userCopy();
  Json::Value data(Json::objectValue);
  data["userInfo"] = KivoEnvelope::UserInfo9(user);
  data["channelId"] = channelId;
  if (!layout.items.empty()) {
    KLOGI("set video layout, size:%d", static_cast<int>(layout.items.size()));
    data["videoLayoutList"] = KivoEnvelope::VideoLayoutList(layout, "userId");
    data["videoLayoutBGColor"] = layout.bgColor;
  }
  Json::Value envelope = KivoEnvelope::Make("setVideoLayout", data, user);
  envelope["localTime"] = std::to_string(WallClockMs());
  if (signaling_) signaling_->sendMessage(envelope);
  return 0;
}

void KivoMessageMgr::stopTimer() { cancelReplyTimer(); }

int KivoMessageMgr::onReceiveMessage(const std::string& message) {
  Json::Value root;
  if (!KivoParseJsonObject(message, root)) return -5;
  const std::string api = KivoJsonText(root, "api");
  if (api.empty()) return -5;
  const Json::Value& data = KivoJsonMember(root, "data");
  const std::string channelId = KivoJsonText(data, "channelId");
  KivoMessageMgrHandler* handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (channelId != sdpChannelId_) return -12;
    handler = handler_;
  }

  if (api == "sdpCandidate") {
    if (!handler) return 0;
    cancelReplyTimer();
    const Json::Value& info = KivoJsonMember(data, "sdpInfo");
    KivoSdpInfo sdp;
    sdp.sdp = KivoJsonText(info, "sdp");
    sdp.isOffer = KivoJsonText(info, "type") == "offer";
    std::vector<KivoCandidateInfo> candidates;
    const Json::Value& list = KivoJsonMember(data, "candidateList");
    if (list.isArray()) {
      for (const auto& c : list) {
        if (!c.isObject()) continue;
        candidates.push_back({KivoJsonText(c, "id"), KivoJsonInt(c, "label"), KivoJsonText(c, "candidate")});
      }
    }
    handler->onReceiveSdpCandidates(channelId, sdp, candidates);
  } else if (api == "testSpeed") {
    if (!handler) return 0;
    std::vector<KivoPingTarget> targets;
    const Json::Value& hosts = KivoJsonMember(data, "hosts");
    if (hosts.isArray()) {
      for (const auto& h : hosts) {
        if (!h.isObject()) continue;
        if (targets.size() >= kMaxSpeedTestHosts) {
          KLOGW("testSpeed names more than %d hosts; the rest are ignored", static_cast<int>(kMaxSpeedTestHosts));
          break;
        }
        KivoPingTarget t;
        t.ip = KivoJsonText(h, "ip");
        t.port = KivoJsonText(h, "port");
        t.set = KivoJsonText(h, "set");
        t.packetsCount = KivoJsonInt(h, "packetsCount");
        if (t.packetsCount > kMaxSpeedTestPackets) t.packetsCount = kMaxSpeedTestPackets;
        if (t.packetsCount < 0) t.packetsCount = 0;
        targets.push_back(t);
      }
    }
    handler->onTestSpeed(targets);
  } else if (api == "restart" || api == "rtmpError") {
    if (handler) handler->onRestart(channelId);
  } else if (api == "setVideoLayout") {
    KLOGI("setVideoLayout received");
  } else if (api == "updateSdkConfig") {
    const Json::Value& dc = KivoJsonMember(data, "dynamicConfig");
    const std::string facebt = KivoJsonText(dc, "facebt");
    if (!facebt.empty()) {
      const int32_t v = KivoTextToInt(facebt);
      if (handler) handler->onDisableFaceBeauty(v == 0);
      KLOGW("updateSdkConfig with facebt:%d", v != 0 ? 1 : 0);
    }
    const std::string vpp = KivoJsonText(dc, "vpp");
    if (!vpp.empty()) {
      const int32_t v = KivoTextToInt(vpp);
      if (handler) handler->onDisableVideoPreProcess(v == 0);
      KLOGW("updateSdkConfig with vpp:%d", v != 0 ? 1 : 0);
    }
  }
  return 0;
}

}  // namespace kivo
