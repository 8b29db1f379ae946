/*
 * Implements the recording engine. Each interface method turns its arguments into strings and
 * appends an EngineCall through Record, which stamps the calling thread's name and wakes
 * WaitForCalls. One mutex guards the call list, the weak delegate and the channel id to create.
 * createChannel and Fire call the delegate only after that lock is released, so a delegate that
 * calls back into the engine does not block on it. createChannel reports success on the caller's
 * thread, while Fire runs any delegate event on a newly named thread and joins it, so tests can
 * check which thread a callback arrives on.
 */
#include "RecordingKivoEngine.h"

#include <pthread.h>

#include <thread>

#include "base/message_loop.h"

namespace pellum::test {
namespace {
// These give the formats that EngineCall's args promise: "true"/"false" for booleans and decimal
// for numbers.
std::string B(bool v) { return v ? "true" : "false"; }
std::string I(long long v) { return std::to_string(v); }
}  // namespace

std::string TileText(const kivo::KivoEngineKitVideoLayoutItem& t) {
  return I(t.x) + "," + I(t.y) + "," + I(t.z) + "," + I(t.width) + "," + I(t.height);
}

// The UI thread reads as "ui" whatever its OS name is. Other threads report their pthread name,
// which on Linux is at most 15 characters plus the terminator and fits the 32-byte buffer.
std::string RecordingKivoEngine::ThreadName() {
  if (base::IsUIThread()) return "ui";
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// The lock covers only the append. notify_all runs after the lock is released, so woken waiters
// can take the mutex at once.
void RecordingKivoEngine::Record(const char* op, std::vector<std::string> args) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(EngineCall{op, std::move(args), ThreadName()});
  }
  cv_.notify_all();
}

bool RecordingKivoEngine::sharedEngineWithOption(const kivo::KIVOEngineKitOptions& o,
                                                 std::weak_ptr<kivo::KivoEngineDelegate> delegate) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The delegate is held weakly, so the engine never keeps it alive; later uses lock it and skip
    // when it is gone.
    delegate_ = delegate;
  }
  Record("sharedEngineWithOption", {o.serviceName, o.appKey, o.userId, o.deviceId, B(o.isExternalAudio)});
  return true;
}

void RecordingKivoEngine::destroy() { Record("destroy", {}); }
void RecordingKivoEngine::setOutputLogLevel(int32_t level) { Record("setOutputLogLevel", {I(level)}); }
void RecordingKivoEngine::setBroadcastRole(int32_t role) { Record("setBroadcastRole", {I(role)}); }

void RecordingKivoEngine::setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled,
                                                     bool renderByUser) {
  Record("setAVCaptureCallbackSwitch", {I(source), I(mediaType), B(enabled), B(renderByUser)});
}

bool RecordingKivoEngine::setChannelProfile(int32_t profile, bool isVideoCall) {
  Record("setChannelProfile", {I(profile), B(isVideoCall)});
  return true;
}

bool RecordingKivoEngine::setBroadcastConfig(const kivo::KivoEngineKitBroadcastConfig& c) {
  Record("setBroadcastConfig", {c.rtmpUrl, I(c.bitrate)});
  return true;
}

bool RecordingKivoEngine::setVideoProfile(int32_t profile, bool isSwap, int32_t captureType) {
  Record("setVideoProfile", {I(profile), B(isSwap), I(captureType)});
  return true;
}

bool RecordingKivoEngine::createChannel(const std::string& bizId) {
  Record("createChannel", {bizId});
  // The delegate and the channel id are copied under the lock, so the callback below runs without
  // the lock held.
  std::shared_ptr<kivo::KivoEngineDelegate> delegate;
  std::string channelId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = delegate_.lock();
    channelId = channelIdToCreate_;
  }
  // As the library: the new channel is reported before createChannel returns, on the caller's thread.
  if (delegate) delegate->onCreateChannelSuccess(channelId);
  return true;
}

bool RecordingKivoEngine::joinChannel(const std::string& channelId) {
  Record("joinChannel", {channelId});
  return true;
}

bool RecordingKivoEngine::leaveChannel(const std::string& exten) {
  Record("leaveChannel", {exten});
  return true;
}

bool RecordingKivoEngine::call(const std::string& channelId, const std::string& remoteUserId,
                               const std::string& exten) {
  Record("call", {channelId, remoteUserId, exten});
  return true;
}

bool RecordingKivoEngine::cancelCall(const std::string& channelId, const std::string& remoteUserId,
                                     const std::string& exten) {
  Record("cancelCall", {channelId, remoteUserId, exten});
  return true;
}

bool RecordingKivoEngine::kick(const std::string& channelId, const std::string& remoteUserId,
                               const std::string& exten) {
  Record("kick", {channelId, remoteUserId, exten});
  return true;
}

bool RecordingKivoEngine::answer(const std::string& channelId, const std::string& callId,
                                 const std::string& remoteUserId, int32_t answer, const std::string& exten) {
  Record("answer", {channelId, callId, remoteUserId, I(answer), exten});
  return true;
}

void RecordingKivoEngine::onRecvSignalingMessage(const std::vector<uint8_t>& message) {
  Record("onRecvSignalingMessage", {std::string(message.begin(), message.end())});
}

bool RecordingKivoEngine::setVideoLayout(const std::map<std::string, kivo::KivoEngineKitVideoLayoutItem>& layout) {
  std::vector<std::string> args;
  // std::map iterates in key order, so the args come out sorted by user id whatever the insertion
  // order, each as "uid=x,y,z,width,height".
  for (const auto& [uid, tile] : layout) args.push_back(uid + "=" + TileText(tile));
  Record("setVideoLayout", std::move(args));
  return true;
}

// Requires each of the three planes to hold at least one byte.
bool RecordingKivoEngine::sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* const planes[3]) {
  // The first byte of each plane (the planes are valid during the call only).
  Record("sendFakeVideoFrame", {I(width), I(height), I(planes[0][0]), I(planes[1][0]), I(planes[2][0])});
  return true;
}

bool RecordingKivoEngine::sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample,
                                             uint32_t channels, uint32_t samplesPerSec, uint16_t delayMS) {
  // The chunk's bytes go last.
  const auto* bytes = static_cast<const char*>(data);
  Record("sendFakeAudioFrame", {I(samples), I(bytesPerSample), I(channels), I(samplesPerSec), I(delayMS),
                                std::string(bytes, bytes + size_t(samples) * bytesPerSample)});
  return true;
}

void RecordingKivoEngine::SetChannelIdToCreate(const std::string& channelId) {
  std::lock_guard<std::mutex> lock(mutex_);
  channelIdToCreate_ = channelId;
}

std::shared_ptr<kivo::KivoEngineDelegate> RecordingKivoEngine::Delegate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_.lock();
}

bool RecordingKivoEngine::Fire(const std::string& thread,
                               const std::function<void(kivo::KivoEngineDelegate&)>& event) {
  std::shared_ptr<kivo::KivoEngineDelegate> delegate = Delegate();
  if (!delegate) return false;
  // The by-reference captures stay valid because the worker is joined before Fire returns. The
  // substr keeps the name within Linux's 15-character limit for thread names.
  std::thread worker([&] {
    pthread_setname_np(pthread_self(), thread.substr(0, 15).c_str());
    event(*delegate);
  });
  worker.join();
  return true;
}

// Returns a copy, so callers can iterate without the lock while other threads keep recording.
std::vector<EngineCall> RecordingKivoEngine::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<EngineCall> RecordingKivoEngine::CallsOf(const std::string& op) {
  std::vector<EngineCall> out;
  // The loop walks a temporary copy, so moving its elements out leaves the stored record
  // untouched.
  for (EngineCall& c : Calls())
    if (c.op == op) out.push_back(std::move(c));
  return out;
}

std::vector<std::string> RecordingKivoEngine::Ops() {
  std::vector<std::string> out;
  for (const EngineCall& c : Calls()) out.push_back(c.op);
  return out;
}

// Only the records are cleared; the delegate and the channel id to create stay as they are.
void RecordingKivoEngine::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

// The predicate counts again under the lock on each wake-up, so a count of 0 returns true at once.
// The result is false when fewer than count calls of op arrive before the timeout, and a Clear
// during the wait lowers the count.
bool RecordingKivoEngine::WaitForCalls(const std::string& op, size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    size_t n = 0;
    for (const EngineCall& c : calls_) n += c.op == op ? 1 : 0;
    return n >= count;
  });
}

}  // namespace pellum::test
