/*
 * Records each media-engine call made on it as one text line (the method name followed by its
 * arguments, with booleans as "1"/"0") and answers with values from the script it was built with.
 * Tests read that list through calls, count and waitFor; each added line signals a condition
 * variable so waiters can rescan. A process-wide pointer names the most recently constructed
 * engine, so a test can reach the one the installed factory made. The report helpers read the
 * registered handler under the mutex and call it outside the lock. With autoNegotiate, createOffer
 * and setRemoteSdpCandidates start worker threads that make such reports, and the destructor
 * clears the handler before joining them.
 */
#include "fake_media_engine.h"

namespace kivo::testsupport {
namespace {

// Guards g_current only; each engine's own state is guarded by its mutex_.
std::mutex g_mutex;
// Every constructor sets this, and a destructor clears it only while it still points at the dying
// engine, so an engine built before an older one dies stays current.
FakeMediaEngine* g_current = nullptr;

// Booleans appear in call lines as "1" or "0", e.g. init(true) records "init 1".
std::string B(bool v) { return v ? "1" : "0"; }

}  // namespace

// Delegates so that a default-built engine also becomes the current one.
FakeMediaEngine::FakeMediaEngine() : FakeMediaEngine(Script()) {}

FakeMediaEngine::FakeMediaEngine(const Script& script) : script_(script) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_current = this;
}

FakeMediaEngine::~FakeMediaEngine() {
  // Workers are moved out under the lock and joined after it is released, because each worker's
  // report takes mutex_ through handler(); joining while holding it would deadlock.
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reports a worker makes after this point find no handler and do nothing.
    handler_ = nullptr;
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_current == this) g_current = nullptr;
}

FakeMediaEngine* FakeMediaEngine::Current() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_current;
}

void FakeMediaEngine::Install(const Script& script) {
  // The script is captured by value, so every engine the factory makes gets its own copy even
  // after the caller's Script is gone.
  KivoSetMediaEngineFactoryForTests([script]() -> KivoMediaEngine* { return new FakeMediaEngine(script); });
}

void FakeMediaEngine::Uninstall() { KivoSetMediaEngineFactoryForTests(nullptr); }

// Lines are appended in call order; notify_all wakes every waitFor so each rescans for its own
// prefix.
void FakeMediaEngine::add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(line);
  cond_.notify_all();
}

KivoMediaEngineHandler* FakeMediaEngine::handler() {
  std::lock_guard<std::mutex> lock(mutex_);
  return handler_;
}

bool FakeMediaEngine::hasHandler() { return handler() != nullptr; }

// Returns a copy, so the caller can inspect it without holding the lock while calls keep arriving.
std::vector<std::string> FakeMediaEngine::calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// rfind(prefix, 0) == 0 is a starts-with test: with prefix "mute", both "muteLocalAudioStream 1"
// and "muteRemoteVideoStream 0" count. The count runs over a snapshot taken by calls().
size_t FakeMediaEngine::count(const std::string& prefix) {
  size_t n = 0;
  for (const auto& c : calls())
    if (c.rfind(prefix, 0) == 0) ++n;
  return n;
}

// The predicate is checked before waiting, so a matching line recorded earlier returns true at
// once; false means no match arrived within the timeout. Calling clear() first restricts the wait
// to new calls.
bool FakeMediaEngine::waitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, timeout, [&] {
    for (const auto& c : calls_)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  });
}

// Only the call lines are dropped; the handler and the last config stay as they were.
void FakeMediaEngine::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

KivoPeerConnectionConfig FakeMediaEngine::lastConfig() {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

int32_t FakeMediaEngine::registerHandler(KivoMediaEngineHandler* handler) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The handler is stored before the line is added, so a test that has seen "registerHandler"
    // also finds hasHandler() true.
    handler_ = handler;
  }
  add("registerHandler");
  return 0;
}

int32_t FakeMediaEngine::unRegisterHandler() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = nullptr;
  }
  add("unRegisterHandler");
  return 0;
}

int32_t FakeMediaEngine::init(bool externalAudio) {
  add("init " + B(externalAudio));
  return script_.initResult;
}
int32_t FakeMediaEngine::deInit() {
  add("deInit");
  return 0;
}
void FakeMediaEngine::setChannelProfile(int32_t profile, bool isVideoCall) {
  add("setChannelProfile " + std::to_string(profile) + " " + B(isVideoCall));
}
void FakeMediaEngine::setVideoProfile(int32_t w, int32_t h, int32_t fps, int32_t captureType) {
  add("setVideoProfile " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(fps) + " " +
      std::to_string(captureType));
}
void FakeMediaEngine::setCameraDeviceId(const std::string& deviceId) { add("setCameraDeviceId " + deviceId); }
bool FakeMediaEngine::createPeerConnection(const KivoPeerConnectionConfig& config) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept under the lock for lastConfig(); the call line records only the number of TURN servers.
    config_ = config;
  }
  add("createPeerConnection " + std::to_string(config.turnServers.size()));
  return script_.createPeerConnectionResult;
}
void FakeMediaEngine::closePeerConnection() { add("closePeerConnection"); }
void FakeMediaEngine::createOffer() {
  add("createOffer");
  // Without autoNegotiate the test itself must call reportLocalSdpCandidates.
  if (!script_.autoNegotiate) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The report runs on its own thread, so the handler is called after createOffer has returned;
  // the thread is kept in workers_ for the destructor to join.
  workers_.emplace_back([this] {
    reportLocalSdpCandidates("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=fake\r\n", true,
                             {{"0", 0, "candidate:1 1 udp 1 127.0.0.1 50000 typ relay"}});
  });
}
void FakeMediaEngine::createAnswer() { add("createAnswer"); }
void FakeMediaEngine::setRemoteSdpCandidates(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& cands) {
  // The remote SDP text comes last and whole, so a prefix such as "setRemoteSdpCandidates 0 1"
  // matches an answer carrying one candidate.
  add("setRemoteSdpCandidates " + B(sdp.isOffer) + " " + std::to_string(cands.size()) + " " + sdp.sdp);
  if (!script_.autoNegotiate) return;
  std::lock_guard<std::mutex> lock(mutex_);
  workers_.emplace_back([this] {
    // Both states are reported in order on one thread, so the handler always sees 1 before 2.
    reportIceState(1);
    reportIceState(2);
  });
}
void FakeMediaEngine::setLocalView(KivoVideoView* view) { add(std::string("setLocalView ") + (view ? "view" : "none")); }
void FakeMediaEngine::setRemoteView(KivoVideoView* view) { add(std::string("setRemoteView ") + (view ? "view" : "none")); }
int32_t FakeMediaEngine::startPreview() {
  add("startPreview");
  return script_.startPreviewResult;
}
void FakeMediaEngine::stopPreview() { add("stopPreview"); }
void FakeMediaEngine::resetLocalViewParam() { add("resetLocalViewParam"); }
void FakeMediaEngine::resetRemoteViewParam() { add("resetRemoteViewParam"); }
bool FakeMediaEngine::muteLocalAudioStream(bool mute) {
  add("muteLocalAudioStream " + B(mute));
  return script_.muteLocalAudioResult;
}
bool FakeMediaEngine::muteRemoteAudioStream(bool mute) {
  add("muteRemoteAudioStream " + B(mute));
  return true;
}
bool FakeMediaEngine::muteLocalVideoStream(bool mute) {
  add("muteLocalVideoStream " + B(mute));
  return true;
}
bool FakeMediaEngine::muteRemoteVideoStream(bool mute) {
  add("muteRemoteVideoStream " + B(mute));
  return true;
}
bool FakeMediaEngine::switchCamera() {
  add("switchCamera");
  return true;
}
bool FakeMediaEngine::swapScreen() {
  add("swapScreen");
  return true;
}
void FakeMediaEngine::setCaptureVideoOrientation(int32_t o) { add("setCaptureVideoOrientation " + std::to_string(o)); }
void FakeMediaEngine::setEnableSpeakerphone(bool enabled) { add("setEnableSpeakerphone " + B(enabled)); }
// Comes from the script alone; setEnableSpeakerphone does not change it.
bool FakeMediaEngine::isSpeakerphoneEnabled() { return script_.speakerphone; }
int32_t FakeMediaEngine::setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool byUser) {
  add("setAVCaptureCallbackSwitch " + std::to_string(source) + " " + std::to_string(mediaType) + " " + B(enabled) +
      " " + B(byUser));
  return script_.captureSwitchResult;
}
// Frames are only counted in the atomic framesSent, so per-frame calls neither grow the call list
// nor wake waiters.
void FakeMediaEngine::sendVideoFrame(const KivoPixelBufferRef&, int32_t) { ++framesSent; }
void FakeMediaEngine::sendFakeAudioFrame(const void*, uint32_t samples, uint32_t, uint32_t channels, uint32_t rate,
                                         uint16_t) {
  add("sendFakeAudioFrame " + std::to_string(samples) + " " + std::to_string(channels) + " " + std::to_string(rate));
}
void FakeMediaEngine::sendFakeVideoFramePreprocessed(int32_t w, int32_t h, const uint8_t*, const uint8_t*,
                                                     const uint8_t*) {
  add("sendFakeVideoFrame " + std::to_string(w) + "x" + std::to_string(h));
}

void FakeMediaEngine::reportLocalSdpCandidates(const std::string& sdp, bool isOffer,
                                               std::vector<KivoCandidateInfo> candidates, int32_t result) {
  // handler() copies the pointer under the lock and the call is made unlocked, so the handler may
  // call back into this engine, which takes mutex_, without deadlock.
  if (auto h = handler()) h->onLocalSdpCandidatesReady(KivoSdpInfo{sdp, isOffer}, candidates, result);
}
void FakeMediaEngine::reportIceState(int32_t state) {
  if (auto h = handler()) h->OnIceConnectionChange(state);
}
void FakeMediaEngine::reportStats(KivoStatsSummary summary, const KivoRtcStats& stats) {
  if (auto h = handler()) h->onRtcStats(summary, stats);
}
void FakeMediaEngine::reportFirstRemoteFrame(int32_t w, int32_t h) {
  if (auto hh = handler()) hh->onFirstRemoteVideoFrame(w, h);
}
void FakeMediaEngine::reportFirstLocalFrame(int32_t w, int32_t h) {
  if (auto hh = handler()) hh->onFirstLocalVideoFrame(w, h);
}
void FakeMediaEngine::reportCapturedFrame(const KivoPixelBufferRef& frame, int32_t rotation) {
  if (auto h = handler()) h->onVideoFrameCaptured(frame, rotation);
}
void FakeMediaEngine::reportRemoteFrame(int32_t w, int32_t h, const std::vector<uint8_t>& i420) {
  // The byte length passed is the vector's size narrowed to 32 bits.
  if (auto hh = handler()) hh->onRecvRemoteVideoData(1, w, h, i420.data(), static_cast<uint32_t>(i420.size()), 0);
}

}  // namespace kivo::testsupport
