// The signalling stack as the engine builds it (signalling manager, then the call, channel
// and message managers), with a recording host and a recording engine handler.
#pragma once

#include "kivo_call_mgr.h"
#include "kivo_channel_mgr.h"
#include "kivo_message_mgr.h"
#include "kivo_signaling_channel_mgr.h"
#include "kivo_timing.h"
#include "signaling_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::testsupport {

// Builds a complete user profile whose device id comes from the user id. For example, "u2" gives
// deviceId "d-u2", so stacks built for different ids get different devices.
inline KivoUserInfo TestUser(const std::string& userId = "u1") {
  KivoUserInfo u;
  u.appkey = "ak";
  u.userId = userId;
  u.deviceId = "d-" + userId;
  u.carriers = "cm";
  u.model = "x86_64";
  u.platform = "LINUX";
  u.networkType = "wifi";
  u.os = "Linux";
  u.osVersion = "6.1";
  u.sdkVersion = "1.1.1";
  u.serviceName = "svc";
  return u;
}

// Records every handler call as one text line, e.g. "onCallTimeout ch-1 u2".
class RecordingEngine : public KivoChannelMgrHandler, public KivoCallMgrHandler, public KivoMessageMgrHandler {
 public:
  // Appends under the lock, then wakes every waitFor caller so each one rescans the whole list for
  // its prefix.
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(line);
    cond_.notify_all();
  }
  // Returns a copy taken under the lock, so callers can iterate while handler threads keep
  // appending.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Matches only at the start of a line (rfind at position 0) and scans the snapshot from
  // events(). So the prefix "onCall" also counts "onCallTimeout ch-1 u2".
  size_t count(const std::string& prefix) {
    size_t n = 0;
    for (const auto& e : events())
      if (e.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // The bound only ends a wait for an effect that never comes.
  bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    // The predicate reads events_ directly because the lock is already held here, and calling
    // events() would lock the mutex again. Lines recorded before the call also satisfy it; false
    // means the timeout passed with no match.
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (e.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  // Empties joinResults together with the event lines, so both start empty for the next phase of a
  // test.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    joinResults.clear();
  }

  // KivoChannelMgrHandler
  void onJoinChannel(const std::string& ch, int32_t code, const KivoJoinChannelResult& r) override {
    {
      // The result is stored before add() notifies, so a waiter woken by the "onJoinChannel" line
      // already finds the matching entry in joinResults.
      std::lock_guard<std::mutex> lock(mutex_);
      joinResults.push_back(r);
    }
    add("onJoinChannel " + ch + " " + std::to_string(code) + " " + r.errorMsg);
  }
  void onLeaveChannel(const std::string& ch, int32_t code, const std::string& ext) override {
    add("onLeaveChannel " + ch + " " + std::to_string(code) + " " + ext);
  }
  void onUserJoinedChannel(const std::string& ch, const std::string& uid) override {
    add("onUserJoinedChannel " + ch + " " + uid);
  }
  void onUserLeftChannel(const std::string& ch, const std::string& uid, int32_t st, const std::string& ext) override {
    add("onUserLeftChannel " + ch + " " + uid + " " + std::to_string(st) + " " + ext);
  }
  void onChannelClosed(const std::string& ch, const std::string& reason, int32_t st, const std::string& ext) override {
    add("onChannelClosed " + ch + " " + reason + " " + std::to_string(st) + " " + ext);
  }
  // Writes the count, then userId/systemVersion per user. For example, two users give
  // "onChannelUserList 2 u1/6.1 u2/6.1" when both report version 6.1.
  void onChannelUserList(const std::vector<KivoChannelUser>& users) override {
    std::string line = "onChannelUserList " + std::to_string(users.size());
    for (const auto& u : users) line += " " + u.userId + "/" + u.systemVersion;
    add(line);
  }
  // KivoCallMgrHandler
  void onCall(const std::string& ch, const std::string& cid, const std::string& callee, int32_t code,
              const std::string& msg, const std::string& ext) override {
    add("onCall " + ch + " " + cid + " " + callee + " " + std::to_string(code) + " " + msg + " " + ext);
  }
  void onCalled(const std::string& svc, const std::string& ch, const std::string& cid, const std::string& caller,
                bool video, bool chat, int32_t role, const std::string& ext) override {
    add("onCalled " + svc + " " + ch + " " + cid + " " + caller + " " + std::to_string(video) + " " +
        std::to_string(chat) + " " + std::to_string(role) + " " + ext);
  }
  void onAnswer(const std::string& ch, const std::string& cid, int32_t code, const std::string& msg,
                const std::string& ext) override {
    add("onAnswer " + ch + " " + cid + " " + std::to_string(code) + " " + msg + " " + ext);
  }
  void onAnswered(const std::string& ch, const std::string& cid, const std::string& callee, int32_t result,
                  int32_t role, const std::string& ext) override {
    add("onAnswered " + ch + " " + cid + " " + callee + " " + std::to_string(result) + " " + std::to_string(role) +
        " " + ext);
  }
  // Only the code is kept, not msg or ext, so a prefix that includes those text fields never
  // matches an onInvite line.
  void onInvite(const std::string& ch, const std::string& cid, const std::string& callee, int32_t code,
                const std::string& msg, const std::string& ext) override {
    add("onInvite " + ch + " " + cid + " " + callee + " " + std::to_string(code));
  }
  void onInvited(const std::string& svc, const std::string& ch, const std::string& cid, const std::string& caller,
                 bool video, const std::string& biz, const std::string& ext) override {
    add("onInvited " + svc + " " + ch + " " + caller + " " + std::to_string(video) + " " + biz);
  }
  void onKicked(const std::string& ch, const std::string& kicker, const std::string& ext) override {
    add("onKicked " + ch + " " + kicker + " " + ext);
  }
  void onKick(const std::string& ch, const std::string& kicked, int32_t code, const std::string& msg,
              const std::string& ext) override {
    add("onKick " + ch + " " + kicked + " " + std::to_string(code));
  }
  void onCanceledCall(const std::string& ch, const std::string& caller, int32_t reason,
                      const std::string& ext) override {
    add("onCanceledCall " + ch + " " + caller + " " + std::to_string(reason));
  }
  void onCancelCall(const std::string& ch, const std::string& callee, int32_t code, const std::string& msg,
                    const std::string& ext) override {
    add("onCancelCall " + ch + " " + callee + " " + std::to_string(code));
  }
  void onCallTimeout(const std::string& ch, const std::string& remote) override {
    add("onCallTimeout " + ch + " " + remote);
  }
  // KivoMessageMgrHandler
  void onReceiveSdpCandidates(const std::string& ch, const KivoSdpInfo& sdp,
                              const std::vector<KivoCandidateInfo>& cands) override {
    // isOffer goes through std::to_string as 0 or 1. For example, an answer with no candidates
    // records "onReceiveSdpCandidates ch-1 0 0", followed by id/label for each candidate.
    std::string line = "onReceiveSdpCandidates " + ch + " " + std::to_string(sdp.isOffer) + " " +
                       std::to_string(cands.size());
    for (const auto& c : cands) line += " " + c.id + "/" + std::to_string(c.label);
    add(line);
  }
  void onTestSpeed(const std::vector<KivoPingTarget>& targets) override {
    std::string line = "onTestSpeed " + std::to_string(targets.size());
    for (const auto& t : targets) line += " " + t.ip + ":" + t.port + "/" + t.set + "/" + std::to_string(t.packetsCount);
    add(line);
  }
  void onRestart(const std::string& ch) override { add("onRestart " + ch); }
  void onDisableFaceBeauty(bool d) override { add("onDisableFaceBeauty " + std::to_string(d)); }
  void onDisableVideoPreProcess(bool d) override { add("onDisableVideoPreProcess " + std::to_string(d)); }

  // Public but appended under mutex_ by onJoinChannel; outside readers take no lock, so they
  // should read it after the join they waited for has been recorded.
  std::vector<KivoJoinChannelResult> joinResults;

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> events_;
};

// Members are built in declaration order: host and engine come before signaling, and signaling
// comes before the three managers that receive its address. Reordering the fields would hand them
// an object not yet constructed.
struct SignalingStack {
  explicit SignalingStack(const KivoUserInfo& user = TestUser())
      : signaling(&host), call(&signaling), channel(&signaling), message(&signaling) {
    // The signalling manager is initialised before the managers that use it, and handlers are
    // registered only after every init.
    signaling.init("vaynstj3", user.deviceId, user.userId, user);
    call.init(user);
    channel.init(user);
    message.init(user);
    call.registerHandler(&engine);
    channel.registerHandler(&engine);
    message.registerHandler(&engine);
  }
  // Detaches the engine from each manager first; the members are then destroyed in reverse order,
  // so the managers go before the engine and host they point to.
  ~SignalingStack() {
    call.unRegisterHandler();
    channel.unRegisterHandler();
    message.unRegisterHandler();
  }
  // Delivers an incoming envelope (a seqId is added unless given or disabled).
  void deliver(Json::Value envelope, bool withSeqId = true) {
    // The envelope is taken by value, so the caller's copy is untouched. For example, the first
    // two envelopes without a seqId get "srv1" and "srv2"; a given seqId is kept and does not
    // advance serverSeq.
    if (withSeqId && !envelope.isMember("seqId")) envelope["seqId"] = "srv" + std::to_string(++serverSeq);
    Json::StreamWriterBuilder b;
    // Serialised with default writer settings and passed to the signalling manager as text
    // received from the server.
    signaling.recvMessage(Json::writeString(b, envelope));
  }

  SignalingRecorder host;
  RecordingEngine engine;
  KivoSignalingChannelMgr signaling;
  KivoCallMgr call;
  KivoChannelMgr channel;
  KivoMessageMgr message;
  // Advances only when deliver generates a seqId.
  int serverSeq = 0;
};

// Shortens the signalling timers for one test.
class ScopedTiming {
 public:
  // The timing override is set through free functions rather than stored here. The destructor
  // restores the defaults even when an assertion leaves the test early.
  explicit ScopedTiming(const KivoTiming& t) { KivoSetTimingForTests(t); }
  ~ScopedTiming() { KivoResetTiming(); }
  // Copying is deleted, so no copy's destructor can reset the timing while the original scope
  // still expects the short timers.
  ScopedTiming(const ScopedTiming&) = delete;
  ScopedTiming& operator=(const ScopedTiming&) = delete;
};

}  // namespace kivo::testsupport
