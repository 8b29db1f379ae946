/*
 * Implements the channel requests and replies. joinChannel, leaveChannel and getChannelUserList
 * copy the user under the mutex, build JSON data and send it through the inherited send. Each join
 * starts a one-shot join timer tagged with a generation number, and each leave starts a leave
 * timer. onReceiveMessage parses a reply or notice, checks its channel id against the joining or
 * leaving id, cancels the matching timer and calls the handler outside the lock. joinGeneration_
 * is raised by each join, by each leave and by a matching join reply, so a join timer that ends
 * later finds a different number and stays quiet.
 */
#include "kivo_channel_mgr.h"

#include "kivo_envelope.h"
#include "kivo_json_reader.h"
#include "kivo_log.h"
#include "kivo_timing.h"
#include "network_assurance.h"

namespace kivo {

KivoChannelMgr::KivoChannelMgr(KivoSignalingChannelMgr* signaling) : KivoSignalingClient(signaling) {
  attach();
}

KivoChannelMgr::~KivoChannelMgr() {
  KLOGI("KivoChannelMgr::~KivoChannelMgr");
  detach();
  // Cancelling here joins the timer threads, so no timer callback can reach this object once it is
  // destroyed.
  joinTimer_.cancel();
  leaveTimer_.cancel();
}

int KivoChannelMgr::init(const KivoUserInfo& user) {
  setUser(user);
  return 0;
}

std::string KivoChannelMgr::joiningChannelId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return joiningChannelId_;
}

std::string KivoChannelMgr::leavingChannelId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return leavingChannelId_;
}

int KivoChannelMgr::joinChannel(const KivoChannelConfig& info) {
  KLOGI("KivoChannelMgr::joinChannel");
  uint64_t generation;
  KivoUserInfo user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    joiningChannelId_ = info.channelId;
    // The timer lambda carries this number. For example, join A takes 1, its reply raises the
    // counter to 2, and A's timer firing afterwards sees 1 != 2 and reports nothing.
    generation = ++joinGeneration_;
    user = user_;
  }
  const bool started = joinTimer_.start(
      KivoGetTiming().joinTimeout, [] { KLOGI("KivoChannelMgr::TimerJoinChannel thread start"); },
      [this, generation](bool expired) { onJoinTimerEnd(expired, generation); });
  // When the timer cannot start, nothing is sent, but joiningChannelId_ already holds the new id.
  if (!started) return -3;

  Json::Value userInfo = KivoEnvelope::UserInfo9(user);
  NetworkAssurance network;
  userInfo["intranetIp"] = network.get4GNetWorkIPAddress(true);
  Json::Value data(Json::objectValue);
  data["userInfo"] = userInfo;
  data["channelId"] = info.channelId;
  // With no layout items, neither the list nor the background colour is sent.
  if (!info.layout.items.empty()) {
    KLOGI("set video layout");
    data["videoLayoutList"] = KivoEnvelope::VideoLayoutList(info.layout, "uid");
    data["videoLayoutBGColor"] = info.layout.bgColor;
  }
  Json::Value config(Json::objectValue);
  // rtmpUrl and bitrate are sent only for a broadcaster with a non-empty outerBizId. The size,
  // fps, callType and allowVideo fields are always sent.
  if (!info.outerBizId.empty()) {
    config["outerBizId"] = info.outerBizId;
    if (info.isBroadcaster) {
      config["rtmpUrl"] = info.rtmpUrl;
      config["bitrate"] = info.bitrate;
    }
  }
  config["width"] = info.width;
  config["height"] = info.height;
  config["fps"] = info.fps;
  config["callType"] = info.callType;
  config["allowVideo"] = info.allowVideo;
  data["channelConfig"] = config;
  send("joinChannel", data, user);
  return 0;
}

void KivoChannelMgr::onJoinTimerEnd(bool expired, uint64_t generation) {
  KLOGI("KivoChannelMgr::TimerJoinChannel thread stop");
  // A cancelled timer also ends here, with expired false, and must not report a timeout.
  if (!expired) return;
  KivoChannelMgrHandler* handler;
  std::string channelId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checking the number and clearing joiningChannelId_ under the same lock as the reply path
    // makes the timeout and a join reply exclude each other: whichever takes the lock first wins.
    if (generation != joinGeneration_) return;
    handler = handler_;
    channelId = joiningChannelId_;
    // A reply arriving after the timeout was reported is refused like any stray reply.
    joiningChannelId_.clear();
  }
  KLOGW("KivoChannelMgr::TimerJoinChannel timeout, channelId %s", channelId.c_str());
  // Without a handler, the timeout is only logged.
  if (!handler) return;
  KivoJoinChannelResult result;
  result.errorMsg = "joinChannel timeout";
  handler->onJoinChannel(channelId, kKivoJoinTimeoutErrorCode, result);
}

int KivoChannelMgr::leaveChannel(const std::string& channelId, const std::string& ext) {
  KLOGI("KivoChannelMgr::leaveChannel");
  KivoUserInfo user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++joinGeneration_;  // a join timer that is about to fire reports nothing
    leavingChannelId_ = channelId;
    // Clearing the id makes a late join reply or peerJoinedChannel for the channel being left be
    // refused as stray.
    if (joiningChannelId_ == channelId) joiningChannelId_.clear();
    user = user_;
  }
  joinTimer_.cancel();
  // The leave timer only logs when it ends; a leave that gets no reply is never reported to the
  // handler.
  const bool started = leaveTimer_.start(
      KivoGetTiming().leaveTimeout, [] { KLOGI("KivoChannelMgr::TimerLeaveChannel thread start"); },
      [](bool) { KLOGI("KivoChannelMgr::TimerLeaveChannel thread stop"); });
  if (!started) return -3;
  Json::Value data(Json::objectValue);
  data["userInfo"] = KivoEnvelope::UserInfo9(user);
  data["channelId"] = channelId;
  data["ext"] = ext;
  send("leaveChannel", data, user);
  return 0;
}

int KivoChannelMgr::getChannelUserList(const std::string& channelId) {
  KLOGI("KivoChannelMgr::getChannelUserList");
  KivoUserInfo user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    user = user_;
  }
  Json::Value data(Json::objectValue);
  data["userInfo"] = KivoEnvelope::UserInfo9(user);
  data["channelId"] = channelId;
  data["queryType"] = 1;
  send("queryChannelUserList", data, user);
  return 0;
}

// Every reader goes through the text of a member, so the server may send numbers or numeric
// strings. A missing or empty member leaves the field at its default.
void KivoChannelMgr::ReadDynamicConfig(const Json::Value& dc, KivoJoinChannelResult& r) {
  auto text = [&](const Json::Value& obj, const char* key, std::string& out) {
    out = KivoJsonText(obj, key);
    return !out.empty();
  };
  auto readInt = [&](const Json::Value& obj, const char* key, int32_t& field) {
    std::string t;
    if (text(obj, key, t)) field = KivoTextToInt(t);
  };
  auto readTruncated = [&](const char* key, int32_t& field) {
    std::string t;
    if (!text(dc, key, t)) return;
    const double d = KivoTextToDouble(t);
    // The value is clamped to the int32 range and then truncated toward zero. For example, "12.9"
    // gives 12 and "3e10" gives 2147483647.
    field = d >= 2147483647.0 ? 2147483647 : d <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
  };
  auto readFloat = [&](const char* key, float& field) {
    std::string t;
    if (text(dc, key, t)) field = static_cast<float>(KivoTextToDouble(t));
  };
  auto readFlag = [&](const char* key, bool& field, const char* trueText) {
    std::string t;
    // A present value sets the field to whether its text equals trueText exactly, so any other
    // text sets it to false.
    if (text(dc, key, t)) field = t == trueText;
  };
  std::string t;
  readInt(dc, "kivoThresholdNetworkGood", r.thresholdNetworkGood);
  readInt(dc, "kivoThresholdNetworkBad", r.thresholdNetworkBad);
  readFloat("kivoGccSpeedUpRate", r.gccSpeedUpRate);
  readFloat("kivoGccSpeedDownRate", r.gccSpeedDownRate);
  readInt(dc, "minBitrate", r.minBitrate);
  readInt(dc, "maxBitrate", r.maxBitrate);
  // startBitrate falls back to maxBitrate and must be read after it. For example, maxBitrate
  // "800000" with no startBitrate gives 800000.
  r.startBitrate = r.maxBitrate;
  readInt(dc, "startBitrate", r.startBitrate);
  readInt(dc, "hwEncodeToFpsPercentage", r.hwEncodeToFpsPercentage);
  // If the member is missing, this is a null value, and the six reads below keep their defaults.
  const Json::Value& fpsAdapter = KivoJsonMember(dc, "kivoFpsAdapterConfig");
  readInt(fpsAdapter, "networkLevel1", r.networkLevel1);
  readInt(fpsAdapter, "fpsLevel1", r.fpsLevel1);
  readInt(fpsAdapter, "networkLevel2", r.networkLevel2);
  readInt(fpsAdapter, "fpsLevel2", r.fpsLevel2);
  readInt(fpsAdapter, "networkLevel3", r.networkLevel3);
  readInt(fpsAdapter, "fpsLevel3", r.fpsLevel3);
  readInt(dc, "gop2", r.gop2);
  readFlag("gccS", r.gccS, "1");
  // The keys run from gccRtt0 to gccRtt9 and from gccLoss0 to gccLoss9. An RTT is read with
  // strtoll and is not clamped to 32 bits. Indexes the server leaves out stay -1.
  for (int i = 0; i < 10; ++i) {
    const std::string rttKey = "gccRtt" + std::to_string(i);
    if (text(dc, rttKey.c_str(), t)) r.gccRtt[i] = std::strtoll(t.c_str(), nullptr, 10);
    const std::string lossKey = "gccLoss" + std::to_string(i);
    if (text(dc, lossKey.c_str(), t)) r.gccLoss[i] = static_cast<float>(KivoTextToDouble(t));
  }
  readInt(dc, "fps", r.fps);
  readInt(dc, "anack", r.anack);
  readTruncated("afec", r.afec);
  readTruncated("afecrate", r.afecrate);
  readFlag("dapt", r.dapt, "0");
  readInt(dc, "vmi", r.vmi);
  readInt(dc, "ffmf", r.ffmf);
  readInt(dc, "ffmt", r.ffmt);
  readFlag("enqp", r.enqp, "1");
  readFlag("encpu", r.encpu, "1");
  readInt(dc, "maxqp", r.maxqp);
  readInt(dc, "minqp", r.minqp);
  readInt(dc, "ns", r.ns);
}

int KivoChannelMgr::onReceiveMessage(const std::string& message) {
  Json::Value root;
  // -5 for text that is not a JSON object or has no api. An unknown api falls through and returns
  // 0.
  if (!KivoParseJsonObject(message, root)) return -5;
  const std::string api = KivoJsonText(root, "api");
  if (api.empty()) return -5;
  const int32_t errorCode = KivoJsonInt(root, "errorCode");
  const std::string errorMsg = KivoJsonText(root, "errorMsg");
  const Json::Value& data = KivoJsonMember(root, "data");
  const std::string ext = KivoJsonText(data, "ext");
  const std::string channelId = KivoJsonText(data, "channelId");

  KivoChannelMgrHandler* handler;
  std::string joining, leaving;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = handler_;
    joining = joiningChannelId_;
    leaving = leavingChannelId_;
  }

  if (api == "joinChannel") {
    {
      // The id is read again and the counter raised under the lock. A timer that ends concurrently
      // then either sees the new number or has already cleared the id, so only one of the two
      // reports happens.
      std::lock_guard<std::mutex> lock(mutex_);
      joining = joiningChannelId_;
      if (channelId == joining) ++joinGeneration_;  // the timer of this join reports nothing now
    }
    if (channelId != joining) {
      KLOGW("KivoChannelMgr::onReceiveMessage receive error channelId %s, expect channelId %s", channelId.c_str(),
            joining.c_str());
      return -5;
    }
    KivoJoinChannelResult result;
    result.errorMsg = errorMsg;
    result.userId = KivoJsonText(KivoJsonMember(data, "userInfo"), "userId");
    result.outerBizId = KivoJsonText(KivoJsonMember(data, "channelConfig"), "outerBizId");
    joinTimer_.cancel();
    // Only these two codes fill turn servers and dynamic config. Any other code reports errorMsg,
    // userId and outerBizId with the remaining fields at their defaults.
    if (errorCode == 0 || errorCode == 2000) {
      const Json::Value& servers = KivoJsonMember(data, "turnServers");
      if (servers.isArray()) {
        for (const auto& s : servers) {
          // Entries that are not objects are skipped rather than failing the reply.
          if (!s.isObject()) continue;
          result.turnServers.push_back(
              {KivoJsonText(s, "address"), KivoJsonText(s, "username"), KivoJsonText(s, "password")});
        }
      }
      ReadDynamicConfig(KivoJsonMember(data, "dynamicConfig"), result);
    }
    if (handler) handler->onJoinChannel(channelId, errorCode, result);
  } else if (api == "leaveChannel") {
    KLOGI("leaveChannel");
    // A leave reply must match the last requested leave. peerLeftChannel and peerClosedChannel
    // below are passed on without any channel check.
    if (channelId != leaving) {
      KLOGI("leaveChannel receive error channelId %s, expect channelId %s", channelId.c_str(), leaving.c_str());
      return -5;
    }
    leaveTimer_.cancel();
    if (handler) handler->onLeaveChannel(channelId, errorCode, ext);
  } else if (api == "peerJoinedChannel") {
    if (channelId != joining) {
      KLOGW("KivoChannelMgr::onReceiveMessage receive error channelId %s, expect channelId %s", channelId.c_str(),
            joining.c_str());
      return -5;
    }
    if (handler) handler->onUserJoinedChannel(channelId, KivoJsonText(KivoJsonMember(data, "userInfo"), "userId"));
  } else if (api == "peerLeftChannel") {
    if (handler)
      handler->onUserLeftChannel(channelId, KivoJsonText(KivoJsonMember(data, "userInfo"), "userId"),
                                 KivoJsonInt(data, "userStatus"), ext);
  } else if (api == "peerClosedChannel") {
    if (handler)
      handler->onChannelClosed(channelId, KivoJsonText(data, "closeReason"), KivoJsonInt(data, "status"), ext);
  } else if (api == "queryChannelUserList") {
    std::vector<KivoChannelUser> users;
    const Json::Value& list = KivoJsonMember(data, "userList");
    if (list.isArray()) {
      for (const auto& u : list) {
        if (!u.isObject()) continue;
        users.push_back({KivoJsonText(u, "appId"), KivoJsonText(u, "userId"), KivoJsonText(u, "deviceId"),
                         KivoJsonText(u, "networkType"), KivoJsonText(u, "systemVersion"),
                         KivoJsonText(u, "osVersion")});
      }
    }
    if (handler) handler->onChannelUserList(users);
  }
  return 0;
}

}  // namespace kivo
