/*
 * Implements the recording delegate. Each engine callback formats its arguments into one text line
 * and passes it to add. add appends the line under the mutex, wakes waiters, and then calls the
 * optional onEventLine hook outside the lock. Readers copy a list under the lock, and count and
 * handedOutCount scan those copies. waitFor instead scans the live list under the lock each time
 * the condition variable wakes. Outgoing signalling messages are stored with their zlib-inflated
 * JSON envelope, then answered with success, failure or nothing according to hostMode.
 */
#include "recording_delegate.h"

#include "mf_zlib_utils.h"

namespace kivo::testsupport {
namespace {

// int64_t holds every int32_t argument. Wider unsigned values are cast to it by the callers.
std::string I(int64_t v) { return std::to_string(v); }

// A failed decompression returns a null value. The parse result and its error text are not
// checked, so a non-JSON payload gives whatever value parse left behind.
Json::Value Inflate(const std::vector<uint8_t>& data) {
  Json::Value v;
  auto text = MFZLibUtils::dataUseZLibDecompressWithData(data);
  if (!text) return v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  const char* begin = reinterpret_cast<const char*>(text->data());
  r->parse(begin, begin + text->size(), &v, &errs);
  return v;
}

}  // namespace

// The hook runs after the lock is released, so it may call events(), count() or waitFor() without
// locking the same non-recursive mutex twice.
void RecordingDelegate::add(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(line);
    cond_.notify_all();
  }
  if (onEventLine) onEventLine(line);
}

// This returns a copy, so callers can iterate while callbacks keep appending.
std::vector<std::string> RecordingDelegate::events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// rfind(prefix, 0) == 0 is a starts-with test, so the prefix "onCall" also counts "onCallTimeout"
// lines.
size_t RecordingDelegate::count(const std::string& prefix) {
  size_t n = 0;
  for (const auto& e : events())
    if (e.rfind(prefix, 0) == 0) ++n;
  return n;
}

// The predicate is checked before the first wait, so lines recorded earlier count. times counts
// all matches since the last clear: with one match already present, times = 2 needs one more. The
// result is false if the timeout passes first.
bool RecordingDelegate::waitFor(const std::string& prefix, std::chrono::milliseconds timeout, size_t times) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (const auto& e : events_)
      if (e.rfind(prefix, 0) == 0) ++n;
    return n >= times;
  });
}

// Only the two lists are reset. The offsets, hooks, hostMode and recordLogLines keep their values.
void RecordingDelegate::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
  handedOut_.clear();
}

std::vector<HandedOut> RecordingDelegate::handedOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  return handedOut_;
}

// This matches the "api" member of the inflated envelope. A null envelope reads as the empty
// string here, so it matches only api "".
size_t RecordingDelegate::handedOutCount(const std::string& api) {
  size_t n = 0;
  for (const auto& h : handedOut())
    if (h.json["api"].asString() == api) ++n;
  return n;
}

void RecordingDelegate::onCreateChannelSuccess(const std::string& ch) { add("onCreateChannelSuccess " + ch); }
void RecordingDelegate::onJoinChannelSuccess(const std::string& ch, int32_t) { add("onJoinChannelSuccess " + ch); }
void RecordingDelegate::onUserJoinedChannel(const std::string& uid) { add("onUserJoinedChannel " + uid); }
// ext is appended last, so an empty ext leaves a trailing space in the line.
void RecordingDelegate::onUserLeftChannel(const std::string& uid, int32_t reason, const std::string& ext) {
  add("onUserLeftChannel " + uid + " " + I(reason) + " " + ext);
}
void RecordingDelegate::onLeaveChannel(const std::string& ext) { add("onLeaveChannel " + ext); }
void RecordingDelegate::onError(int32_t ev, int32_t code, const std::string& msg) {
  add("onError " + I(ev) + " " + I(code) + " " + msg);
}
void RecordingDelegate::onConnectionInterrupted() { add("onConnectionInterrupted"); }
void RecordingDelegate::onConnectionLost() { add("onConnectionLost"); }
void RecordingDelegate::onFirstRemoteVideoFrame(int32_t w, int32_t h, int32_t) {
  add("onFirstRemoteVideoFrame " + I(w) + " " + I(h));
}
void RecordingDelegate::onFirstLocalVideoFrame(int32_t w, int32_t h, int32_t) {
  add("onFirstLocalVideoFrame " + I(w) + " " + I(h));
}
void RecordingDelegate::onRejoinChannelSuccess(const std::string& ch) { add("onRejoinChannelSuccess " + ch); }
void RecordingDelegate::onKivoMsg(const std::string& msg, int32_t level) { add("onKivoMsg " + I(level) + " " + msg); }
// Only three stats fields are recorded: sent bytes, remote video width and output audio level.
void RecordingDelegate::onKivoStats(const KIVOEngineKitStatsInfo& s) {
  add("onKivoStats " + I(s.txBytes) + " " + I(s.remoteVideoStats.width) + " " + I(s.audioLevelStats.levelOutput));
}
void RecordingDelegate::onChannelIdUpdated(const std::string& ch) { add("onChannelIdUpdated " + ch); }
void RecordingDelegate::onLastmileQuality(int32_t q) { add("onLastmileQuality " + I(q)); }
// resultMsg and exten are not recorded.
void RecordingDelegate::onCall(const std::string& ch, const std::string& cid, const std::string& uid, int32_t result,
                               const std::string& msg, const std::string& ext) {
  add("onCall " + ch + " " + cid + " " + uid + " " + I(result));
}
void RecordingDelegate::onCalled(const std::string& ch, const std::string& cid, const std::string& uid, bool result,
                                 int32_t profileType, int32_t role, const std::string& ext) {
  // I(result) writes the bool as 1 or 0.
  add("onCalled " + ch + " " + cid + " " + uid + " " + I(result) + " " + I(profileType) + " " + I(role) + " " + ext);
}
void RecordingDelegate::onInvite(const std::string& ch, const std::string& cid, const std::string& uid,
                                 int32_t result, const std::string&, const std::string&) {
  add("onInvite " + ch + " " + cid + " " + uid + " " + I(result));
}
void RecordingDelegate::onInvited(const std::string& ch, const std::string& cid, const std::string& uid, bool result,
                                  const std::string&) {
  add("onInvited " + ch + " " + cid + " " + uid + " " + I(result));
}
void RecordingDelegate::onCallTimeout(const std::string& ch, const std::string& uid) {
  add("onCallTimeout " + ch + " " + uid);
}
void RecordingDelegate::onAnswer(const std::string& ch, const std::string& cid, int32_t result, const std::string& msg,
                                 const std::string&) {
  add("onAnswer " + ch + " " + cid + " " + I(result));
}
void RecordingDelegate::onAnswered(const std::string& ch, const std::string& cid, const std::string& uid,
                                   int32_t result, int32_t role, const std::string&) {
  add("onAnswered " + ch + " " + cid + " " + uid + " " + I(result) + " " + I(role));
}
void RecordingDelegate::onKicked(const std::string& ch, const std::string& uid, const std::string&) {
  add("onKicked " + ch + " " + uid);
}
void RecordingDelegate::onKick(const std::string& ch, const std::string& uid, int32_t code, const std::string&,
                               const std::string&) {
  add("onKick " + ch + " " + uid + " " + I(code));
}
void RecordingDelegate::onCanceledCall(const std::string& ch, const std::string& uid, const std::string&) {
  add("onCanceledCall " + ch + " " + uid);
}
void RecordingDelegate::onCanceledCallEX(const std::string& ch, const std::string& uid, const std::string&) {
  add("onCanceledCallEX " + ch + " " + uid);
}
void RecordingDelegate::onCancelCall(const std::string& ch, const std::string& uid, int32_t code, const std::string&,
                                     const std::string&) {
  add("onCancelCall " + ch + " " + uid + " " + I(code));
}
void RecordingDelegate::onChannelClosed(const std::string& ch, const std::string& reason, int32_t id,
                                        const std::string&) {
  add("onChannelClosed " + ch + " " + reason + " " + I(id));
}
// yuv must hold three plane pointers: Y, U and V. The offsets are stored before the line is added.
// A test that returns from waitFor for this line therefore reads offsets from this frame or a
// later one. For packed I420 at 1280x720, U is at 921600 and V at 1152000.
void RecordingDelegate::onRecvRemoteVideoData(int32_t type, int32_t w, int32_t h, const uint8_t* const* yuv,
                                              uint32_t len, int32_t) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastUOffset = static_cast<size_t>(yuv[1] - yuv[0]);
    lastVOffset = static_cast<size_t>(yuv[2] - yuv[0]);
  }
  add("onRecvRemoteVideoData " + I(type) + " " + I(w) + "x" + I(h) + " " + I(len));
}
void RecordingDelegate::onChannelUserList(const std::map<std::string, KivoEngineKitUserInfo>& users) {
  // std::map iterates in key order, so users appear sorted by id, for example "onChannelUserList 2
  // a/d1 b/d2".
  std::string line = "onChannelUserList " + I(static_cast<int64_t>(users.size()));
  for (const auto& u : users) line += " " + u.first + "/" + u.second.deviceId;
  add(line);
}
// The samples themselves are not kept. Only the type, the length, the rate and stereo as 1 or 0
// are recorded.
void RecordingDelegate::onAudioFrameProcess(int32_t type, int16_t*, uint64_t length, int32_t freq, bool stereo) {
  add("onAudioFrameProcess " + I(type) + " " + I(static_cast<int64_t>(length)) + " " + I(freq) + " " + I(stereo));
}
// Log lines are dropped unless recordLogLines is set.
void RecordingDelegate::onKivoLog(const std::string& line) {
  if (recordLogLines) add("onKivoLog " + line);
}

// The hand-over is listed and waiters are woken before onHandedOut runs, so the hook already sees
// its own entry. The report to the engine comes last and runs on the calling thread. With kSilent,
// neither callback is ever called.
void RecordingDelegate::onSendingSignalingMessage(const std::string& cmd, const KivoSignalingParams& param,
                                                  KivoSignalingSuccess onSuccess, KivoSignalingError onError) {
  HandedOut h{cmd, param, Inflate(param.data)};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handedOut_.push_back(h);
    // This wakes waitFor, but its predicate scans only events_, so a hand-over alone never
    // satisfies it.
    cond_.notify_all();
  }
  if (onHandedOut) onHandedOut(h);
  switch (hostMode) {
    case HostMode::kSucceed:
      onSuccess(param);
      break;
    case HostMode::kFail:
      onError(param, "not delivered");
      break;
    case HostMode::kSilent:
      break;
  }
}

}  // namespace kivo::testsupport
