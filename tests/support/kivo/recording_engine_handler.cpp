/*
 * Turns each engine callback into one space-separated text line and appends it to a list under a
 * mutex, waking any thread blocked in waitFor. Readers get a copy of the list, so a test can
 * inspect it while callbacks keep arriving from other threads. Several callbacks drop some
 * arguments, such as elapsed times, pixel data, or msg and ext on some call-control events, so a
 * test can match only what the line carries. Outgoing signalling never becomes an event line. It
 * goes to the embedded SignalingRecorder, and the optional onSent hook then sees the stored
 * envelope.
 */
#include "recording_engine_handler.h"

namespace kivo::testsupport {
namespace {

// Widens every numeric argument to int64_t so that int32_t, uint32_t lengths and bools all use one
// std::to_string overload; a bool true renders as "1", false as "0".
std::string I(int64_t v) { return std::to_string(v); }

}  // namespace

// Every callback funnels through here. notify_all, not notify_one, lets each concurrent waitFor
// re-check its own prefix against the new line.
void RecordingEngineHandler::add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(line);
  cond_.notify_all();
}

// Copies under the lock so callers iterate without holding mutex_ while callbacks keep appending.
std::vector<std::string> RecordingEngineHandler::events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// rfind(prefix, 0) == 0 is a starts-with test, so "onCall" also matches "onCallTimeout ..." lines;
// pass "onCall " with its trailing space to count only onCall. It counts a snapshot, so lines
// added after the copy are missed.
size_t RecordingEngineHandler::count(const std::string& prefix) {
  size_t n = 0;
  for (const auto& e : events())
    if (e.rfind(prefix, 0) == 0) ++n;
  return n;
}

// The predicate is checked before any sleep and covers lines recorded before this call, so an
// older match returns true at once; clear() first to wait for a fresh event. It returns false only
// when the timeout passes with no matching line.
bool RecordingEngineHandler::waitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, timeout, [&] {
    for (const auto& e : events_)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

// Only the event lines; envelopes in host stay until host.clear().
void RecordingEngineHandler::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

// elapsed is ignored, so two joins of the same channel record identical lines.
void RecordingEngineHandler::onJoinChannelSuccess(const std::string& ch, int32_t) { add("onJoinChannelSuccess " + ch); }
void RecordingEngineHandler::onUserJoinedChannel(const std::string& uid) { add("onUserJoinedChannel " + uid); }
void RecordingEngineHandler::onUserLeftChannel(const std::string& uid, int32_t reason, const std::string& ext) {
  add("onUserLeftChannel " + uid + " " + I(reason) + " " + ext);
}
void RecordingEngineHandler::onChannelClosed(const std::string& ch, const std::string& reason, int32_t code,
                                             const std::string& ext) {
  add("onChannelClosed " + ch + " " + reason + " " + I(code) + " " + ext);
}
void RecordingEngineHandler::onLeaveChannel(const std::string& ext) { add("onLeaveChannel " + ext); }
void RecordingEngineHandler::onWarning(int32_t event, int32_t code, const std::string& msg) {
  add("onWarning " + I(event) + " " + I(code) + " " + msg);
}
void RecordingEngineHandler::onError(int32_t event, int32_t code, const std::string& msg) {
  add("onError " + I(event) + " " + I(code) + " " + msg);
}
void RecordingEngineHandler::onLastmileQuality(int32_t q) { add("onLastmileQuality " + I(q)); }
// Only duration and txBytes of the summary are recorded.
void RecordingEngineHandler::onKivoStats(KivoStatsSummary s) { add("onKivoStats " + I(s.duration) + " " + I(s.txBytes)); }
void RecordingEngineHandler::onConnectionInterrupted() { add("onConnectionInterrupted"); }
void RecordingEngineHandler::onConnectionLost() { add("onConnectionLost"); }
void RecordingEngineHandler::onFirstLocalVideoFrame(int32_t w, int32_t h, int32_t) {
  add("onFirstLocalVideoFrame " + I(w) + " " + I(h));
}
void RecordingEngineHandler::onFirstRemoteVideoFrame(int32_t w, int32_t h, int32_t) {
  add("onFirstRemoteVideoFrame " + I(w) + " " + I(h));
}
void RecordingEngineHandler::onCall(const std::string& ch, const std::string& cid, const std::string& uid,
                                    int32_t result, const std::string& msg, const std::string& ext) {
  add("onCall " + ch + " " + cid + " " + uid + " " + I(result) + " " + msg + " " + ext);
}
void RecordingEngineHandler::onCalled(const std::string& ch, const std::string& cid, const std::string& uid,
                                      bool video, bool chat, int32_t role, const std::string& ext) {
  // Bools print as digits, e.g. "onCalled ch1 c1 u1 1 0 2 x" for a video call that is not a chat,
  // with role 2.
  add("onCalled " + ch + " " + cid + " " + uid + " " + I(video) + " " + I(chat) + " " + I(role) + " " + ext);
}
void RecordingEngineHandler::onInvite(const std::string& ch, const std::string& cid, const std::string& uid,
                                      int32_t result, const std::string& msg, const std::string& ext) {
  // msg and ext are not recorded here, unlike onCall; onKick, onCanceledCall and onCancelCall
  // likewise omit trailing arguments.
  add("onInvite " + ch + " " + cid + " " + uid + " " + I(result));
}
void RecordingEngineHandler::onInvited(const std::string& ch, const std::string& cid, const std::string& uid,
                                       bool video, const std::string& ext) {
  add("onInvited " + ch + " " + cid + " " + uid + " " + I(video) + " " + ext);
}
void RecordingEngineHandler::onCallTimeout(const std::string& ch, const std::string& uid) {
  add("onCallTimeout " + ch + " " + uid);
}
void RecordingEngineHandler::onAnswer(const std::string& ch, const std::string& cid, int32_t result,
                                      const std::string& msg, const std::string& ext) {
  add("onAnswer " + ch + " " + cid + " " + I(result) + " " + msg + " " + ext);
}
void RecordingEngineHandler::onAnswered(const std::string& ch, const std::string& cid, const std::string& uid,
                                        int32_t answer, int32_t role, const std::string& ext) {
  add("onAnswered " + ch + " " + cid + " " + uid + " " + I(answer) + " " + I(role) + " " + ext);
}
void RecordingEngineHandler::onKicked(const std::string& ch, const std::string& uid, const std::string& ext) {
  add("onKicked " + ch + " " + uid + " " + ext);
}
void RecordingEngineHandler::onKick(const std::string& ch, const std::string& uid, int32_t result,
                                    const std::string& msg, const std::string& ext) {
  add("onKick " + ch + " " + uid + " " + I(result) + " " + msg);
}
void RecordingEngineHandler::onCanceledCall(const std::string& ch, const std::string& uid, int32_t reason,
                                            const std::string& ext) {
  add("onCanceledCall " + ch + " " + uid + " " + I(reason));
}
void RecordingEngineHandler::onCancelCall(const std::string& ch, const std::string& uid, int32_t result,
                                          const std::string& msg, const std::string& ext) {
  add("onCancelCall " + ch + " " + uid + " " + I(result) + " " + msg);
}
void RecordingEngineHandler::onChannelUserList(const std::vector<KivoChannelUser>& users) {
  // Only the number of users is recorded, not who they are.
  add("onChannelUserList " + I(static_cast<int64_t>(users.size())));
}
void RecordingEngineHandler::onRestart() { add("onRestart"); }
void RecordingEngineHandler::onLocalVideoFrameCaptured(const KivoPixelBufferRef&, int32_t rotation) {
  add("onLocalVideoFrameCaptured " + I(rotation));
}
void RecordingEngineHandler::onRecvRemoteVideoData(int32_t type, int32_t w, int32_t h, const uint8_t*, uint32_t len,
                                                   int32_t) {
  // Width and height are joined by "x", e.g. "onRecvRemoteVideoData 1 640x480 1024"; data and
  // rotation are ignored.
  add("onRecvRemoteVideoData " + I(type) + " " + I(w) + "x" + I(h) + " " + I(len));
}
// host inflates, parses and stores the envelope under its own lock. onSent then gets the last
// entry of a fresh copy of all envelopes, called outside any lock, so the hook may call back into
// host.
void RecordingEngineHandler::onSendingSignalingMessage(const std::string& cmd, const std::string& channelId,
                                                       const std::string& seqId, const std::string& fansId,
                                                       const uint8_t* data, int32_t length) {
  host.onSendingSignalingMessage(cmd, channelId, seqId, fansId, data, length);
  if (onSent) {
    const auto all = host.sent();
    if (!all.empty()) onSent(all.back());
  }
}

}  // namespace kivo::testsupport
