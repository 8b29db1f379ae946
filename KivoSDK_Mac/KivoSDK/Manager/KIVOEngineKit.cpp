/*
 * Exposes a process-wide singleton that forwards the host's calls to one KivoManager. It relays
 * the manager's events, which arrive through a KIVOManagerProtocol pointed back at this object, to
 * the host's weakly held delegate. stateMutex_ briefly guards the cached ids, flags, views,
 * manager pointer and released list, while the facade lock, taken through FacadeLock, serializes
 * start, stop, leave and preview. unInitializeLocked releases a stopped manager and queues it;
 * drainReleased stops and destroys it once the thread's outermost facade hold ends. Forwarding
 * methods use a shared_ptr snapshot from manager() and return false, empty or nothing until
 * sharedEngineWithOption has stored a manager.
 */
#include "KIVOEngineKit.h"

#include "kivo_log.h"
#include "kivo_manager.h"
#include "kivo_trace_event.h"

#include <cstdio>

namespace kivo {

namespace {

// Counts the facade holds open on this thread. Only the hold that brings the count back to zero
// drains released managers, so an inner hold leaves that to the outer one.
thread_local int t_facadeDepth = 0;

// Formats up to three ints into a 128-byte buffer. snprintf cuts off longer output, and arguments
// the format does not use are ignored: Fmt("timeout:[%d]", 30) gives "timeout:[30]".
std::string Fmt(const char* format, int32_t a, int32_t b = 0, int32_t c = 0) {
  char buf[128];
  snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

}  // namespace

// The facade lock. A manager stopped under it is finished (session stopped, manager released)
// only after the outermost hold on this thread ends, so that the manager's loop thread, which
// may be waiting for this lock inside a delegate call, can finish before it is joined.
class FacadeLock {
 public:
  // The lock is taken before counting, so the depth only ever counts holds actually acquired.
  explicit FacadeLock(KIVOEngineKit* kit) : kit_(kit) {
    kit_->_mtxManager.lock();
    ++t_facadeDepth;
  }
  ~FacadeLock() {
    --t_facadeDepth;
    kit_->_mtxManager.unlock();
    if (t_facadeDepth == 0) kit_->drainReleased();
  }
  FacadeLock(const FacadeLock&) = delete;
  FacadeLock& operator=(const FacadeLock&) = delete;

 private:
  KIVOEngineKit* const kit_;
};

// The function-local static is created once, thread-safely, on the first call and is never
// deleted. Every call logs the pointer.
KIVOEngineKit* KIVOEngineKit::getInstance() {
  static KIVOEngineKit* instance = new KIVOEngineKit();
  KLOGI("KIVOEngineKit getInstance %p", static_cast<void*>(instance));
  return instance;
}

// Returns a copy taken under stateMutex_. The caller therefore keeps the manager alive for its
// whole call, even if unInitialize clears _manager meanwhile.
std::shared_ptr<KivoManager> KIVOEngineKit::manager() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return _manager;
}

// Only a snapshot: another thread may start or stop the engine right after this returns.
bool KIVOEngineKit::hasManager() { return manager() != nullptr; }

// The ids are copied under the lock and the event is built outside it, so MakeTraceEvent never
// runs with stateMutex_ held.
void KIVOEngineKit::trace(const std::string& text) {
  std::string uid, did, cid;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    uid = _peerId;
    did = _deviceID;
    cid = _channelID;
  }
  MakeTraceEvent(uid, did, cid, text);
}

// Same as trace, but uses the channel given by the caller instead of the cached _channelID, for
// events whose channel may differ from it.
void KIVOEngineKit::traceFor(const std::string& channelId, const std::string& text) {
  std::string uid, did;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    uid = _peerId;
    did = _deviceID;
  }
  MakeTraceEvent(uid, did, channelId, text);
}

// Null when no delegate was set or the host's delegate is already gone. Each relay checks this and
// drops the event in that case.
std::shared_ptr<KivoEngineDelegate> KIVOEngineKit::callback() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return callback_.lock();
}

void KIVOEngineKit::setCallback(std::weak_ptr<KivoEngineDelegate> delegate) {
  std::lock_guard<std::mutex> state(stateMutex_);
  callback_ = std::move(delegate);
}

std::string KIVOEngineKit::channelID() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return _channelID;
}
std::string KIVOEngineKit::callID() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return _callID;
}
bool KIVOEngineKit::isPreviewON() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return _isPreviewON;
}
bool KIVOEngineKit::hadJoinChannelSuccess() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return _hadJoinChannelSuccess;
}

// ---- start and stop

bool KIVOEngineKit::sharedEngineWithOption(const KIVOEngineKitOptions& options,
                                           std::weak_ptr<KivoEngineDelegate> delegate) {
  KLOGI("KIVOEngineKit sharedEngineWithOption start");
  {
    // Tears down any previous manager first. When this is the thread's outermost hold, closing the
    // scope stops and destroys the old manager before the new one is created.
    FacadeLock lock(this);
    if (manager()) unInitializeLocked();
  }  // the previous manager is finished here, outside the lock
  // A second hold for setup. The delegate is replaced under it, so relays from now on reach the
  // new delegate.
  FacadeLock lock(this);
  setCallback(std::move(delegate));
  KLOGI("KIVOEngineKit sharedEngineWithOption options:[%p]", static_cast<const void*>(&options));
  KivoManagerLiveOption option;
  option.userId = options.userId;
  option.appKey = options.appKey;
  option.serviceName = options.serviceName;
  option.deviceId = options.deviceId;
  option.isExternalAudio = options.isExternalAudio;
  auto protocol = std::make_shared<KIVOManagerProtocol>();
  // The protocol calls back into this object, which is how the relay methods below receive the
  // manager's events.
  protocol->setCallback(this);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    _deviceID = options.deviceId;
    _peerId = options.userId;
    // The cached channel is cleared for the new session, while the user and device ids come from
    // the options.
    _channelID.clear();
    _managerProtocol = protocol;
  }
  KLOGI("KIVOEngineKit sharedEngineWithOption managerOption set success");
  auto m = KivoManager_getInstance(option, protocol);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    _manager = m;
    // The internal-init flag is set whether or not a manager was obtained. A later unInitialize
    // therefore calls deInitMediaEngine in either case.
    _initMediaEngineInternal = true;
  }
  // Traced after the ids are stored, so the event carries the new user and device ids.
  trace("KIVOEngineKit sharedEngineWithOption");
  if (!m) {
    KLOGI("KIVOEngineKit KivoManager fail");
    return false;
  }
  {
    // Per-session flags and the call id are reset before the session starts, so nothing from the
    // previous manager carries over.
    std::lock_guard<std::mutex> state(stateMutex_);
    _isPreviewON = false;
    _isSounderOpened = false;
    _hadJoinChannelSuccess = false;
    _callID.clear();
  }
  // The outcome is kept in _isSessionON. On failure the manager stays stored, and the next
  // unInitialize, destroy or sharedEngineWithOption releases it.
  const bool started = m->startKivoSession();
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    _isSessionON = started;
  }
  if (!started) return false;
  // The result of initMediaEngine is ignored: once the session has started, this returns true.
  initMediaEngine();
  return true;
}

void KIVOEngineKit::unInitialize() {
  FacadeLock lock(this);
  unInitializeLocked();
}

// Runs under the facade lock taken by its callers (unInitialize, destroy, sharedEngineWithOption).
void KIVOEngineKit::unInitializeLocked() {
  KLOGI("KIVOEngineKit unInitialize in");
  trace("KIVOEngineKit unInitialize");
  bool internal, hadJoin, preview;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    _callID.clear();
    internal = _initMediaEngineInternal;
  }
  // Runs before the manager check; deInitMediaEngine itself does nothing when no manager is
  // stored.
  if (internal) deInitMediaEngine();
  auto m = manager();
  if (!m) return;
  // Pending loop tasks are cleared before the channel is left and the preview stopped.
  m->clearLoopTask();
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    hadJoin = _hadJoinChannelSuccess;
    // The flag is cleared in the same step that reads it, so this teardown leaves the channel once
    // and a later one does not leave it again.
    _hadJoinChannelSuccess = false;
    preview = _isPreviewON;
  }
  if (hadJoin) m->leaveChannel("unInitialize");
  // stopPreview clears _isPreviewON only when the manager reports success.
  if (preview) stopPreview();
  KLOGI("KIVOEngineKit unInitialize start");
  // The manager is released here but not stopped. stopKivoSession and destruction wait for
  // drainReleased, after the facade lock is let go.
  KivoManager_releaseInstance();
  std::lock_guard<std::mutex> state(stateMutex_);
  _isSessionON = false;
  // Queued instead of destroyed, because destroying it while the facade lock is held could wait on
  // a loop thread blocked on that lock.
  released_.push_back(std::move(_manager));
  _manager.reset();
}

// The list is swapped out under stateMutex_, so stopping and destroying run without that lock.
// Every manager queued since the last drain is handled here, however many there are.
void KIVOEngineKit::drainReleased() {
  std::vector<std::shared_ptr<KivoManager>> done;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    done.swap(released_);
  }
  for (auto& m : done) {
    m->stopKivoSession();
    m.reset();  // joins the manager's loop thread (or hands that to a helper on the loop thread)
  }
}

// Same teardown as unInitialize, with an extra trace event first.
void KIVOEngineKit::destroy() {
  FacadeLock lock(this);
  trace("KIVOEngineKit destroy");
  KLOGI("KIVOEngineKit destroy");
  unInitializeLocked();
}

// ---- forwarding operations

std::string KIVOEngineKit::getVersion() {
  trace("KIVOEngineKit getVersion");
  auto m = manager();
  return m ? m->getVersion() : std::string();
}

bool KIVOEngineKit::initMediaEngine() {
  trace("KIVOEngineKit initMediaEngine");
  auto m = manager();
  return m && m->initMediaEngine();
}

void KIVOEngineKit::deInitMediaEngine() {
  trace("KIVOEngineKit deInitMediaEngine");
  if (auto m = manager()) m->deInitMediaEngine();
}

void KIVOEngineKit::changeUserId(const std::string& userId) {
  KLOGI("changeUserId()");
  trace("KIVOEngineKit changeUserId");
  if (auto m = manager()) m->changeUserId(userId);
}

void KIVOEngineKit::setCallTimeout(int32_t timeout) {
  KLOGI("setCallTimeout()");
  trace("KIVOEngineKit setCallTimeout : " + Fmt("timeout:[%d]", timeout));
  if (auto m = manager()) m->setCallTimeout(static_cast<uint32_t>(timeout));
}

void KIVOEngineKit::setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser) {
  KLOGI("setAVCaptureCallbackSwitch()");
  trace("KIVOEngineKit setAVCaptureCallbackSwitch " + Fmt("type:[%d], enabled:[%d]", mediaType, enabled ? 1 : 0));
  // Both bools are passed on as 0 or 1.
  if (auto m = manager()) m->setAVCaptureCallbackSwitch(source, mediaType, enabled ? 1 : 0, renderByUser ? 1 : 0);
}

bool KIVOEngineKit::sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) {
  auto m = manager();
  return m && m->sendVideoFrame(frame, rotation);
}

bool KIVOEngineKit::sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample,
                                       uint32_t channels, uint32_t samplesPerSec, uint16_t delayMS) {
  auto m = manager();
  return m && m->sendFakeAudioFrame(data, samples, bytesPerSample, channels, samplesPerSec, delayMS);
}

bool KIVOEngineKit::sendFakeVideoFrame(int32_t width, int32_t heigth, const uint8_t* const date[3]) {
  auto m = manager();
  // A null plane array returns false before the manager is called. The three planes are passed on
  // as separate pointers.
  return m && date && m->sendFakeVideoFrame(width, heigth, date[0], date[1], date[2]);
}

bool KIVOEngineKit::setChannelProfile(int32_t profile, bool isVideoCall) {
  trace("KIVOEngineKit setChannelProfile " + Fmt("profile:[%d], videoCall:[%d]", profile, isVideoCall ? 1 : 0));
  auto m = manager();
  if (!m) return false;
  int32_t passed;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // Out-of-range profiles are ignored and the last valid stored one is passed instead. After
    // setChannelProfile(1, …), a call with 5 still passes 1.
    if (profile >= 0 && profile <= 2) _channelProfile = profile;
    passed = _channelProfile;
  }
  return m->setChannelProfile(passed, isVideoCall);
}

bool KIVOEngineKit::setVideoProfile(int32_t profile, bool isSwap, int32_t captureType) {
  KLOGI("KIVOEngineKit setVideoProfile()");
  trace("KIVOEngineKit setVideoProfile " + Fmt("profile:[%d], swapWidthAndHeight:[%d]", profile, isSwap ? 1 : 0));
  auto m = manager();
  if (!m) return false;
  // Profiles 1 to 11 pass through unchanged and anything else becomes 0, so 12 and -1 both pass 0.
  return m->setVideoProfile(profile >= 1 && profile <= 11 ? profile : 0, isSwap, captureType);
}

bool KIVOEngineKit::setCameraDeviceId(const std::string& deviceId) {
  auto m = manager();
  if (!m) return false;
  m->setCameraDeviceId(deviceId);
  return true;
}

// Unlike createChannel, this needs no delegate. It returns the new id directly and caches it as
// the current channel, even when the id is empty.
std::string KIVOEngineKit::createNewChannel(const std::string& bizId) {
  KLOGI("KIVOEngineKit createNewChannel %s", bizId.c_str());
  trace("KIVOEngineKit createNewChannel bizId: " + bizId);
  auto m = manager();
  if (!m) return std::string();
  const std::string id = m->createChannel(bizId);
  std::lock_guard<std::mutex> state(stateMutex_);
  _channelID = id;
  return id;
}

bool KIVOEngineKit::createChannel(const std::string& bizId) {
  KLOGI("KIVOEngineKit createChannel:[%s]", bizId.c_str());
  trace("KIVOEngineKit createChannel, bizId: " + bizId);
  auto m = manager();
  if (!m) return false;
  auto d = callback();
  if (!d) return true;  // nobody to tell the id to: nothing is created
  const std::string id = m->createChannel(bizId);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    _channelID = id;
  }
  // The delegate is told here, synchronously. The manager's own onCreateChannelSuccess relay below
  // does nothing.
  d->onCreateChannelSuccess(id);
  return true;
}

// The joined flag is not set here. The onJoinChannelSuccess relay sets it once the manager reports
// the join.
bool KIVOEngineKit::joinChannel(const std::string& channelId) {
  KLOGI("KIVOEngineKit joinChannel %s", channelId.c_str());
  trace("KIVOEngineKit joinChannel");
  auto m = manager();
  return m && m->joinChannel(channelId);
}

bool KIVOEngineKit::leaveChannel(const std::string& exten) {
  KLOGI("KIVOEngineKit leaveChannel");
  FacadeLock lock(this);
  trace("KIVOEngineKit leaveChannel");
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // Cleared before the manager call, whatever its result, so a later unInitialize does not leave
    // this channel again.
    _hadJoinChannelSuccess = false;
  }
  auto m = manager();
  return m && m->leaveChannel(exten);
}

// Only records the choice; no audio route is changed here. The flag is read back by
// isSpeakerphoneEnabled and, for logging only, by onJoinChannelSuccess. Always returns true.
bool KIVOEngineKit::setEnableSpeakerphone(bool enabled) {
  KLOGI("KIVOEngineKit setEnableSpeakerphone %s",
        enabled ? "AVAudioSessionPortOverrideSpeaker" : "AVAudioSessionPortOverrideNone");
  std::lock_guard<std::mutex> state(stateMutex_);
  _isSounderOpened = enabled;
  return true;
}

bool KIVOEngineKit::isSpeakerphoneEnabled() {
  bool on;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    on = _isSounderOpened;
  }
  KLOGI("KIVOEngineKit isSpeakerphoneEnabled :[%d]", on ? 1 : 0);
  return on;
}

bool KIVOEngineKit::call(const std::string& channelId, const std::string& remoteUserID, const std::string& exten) {
  trace("KIVOEngineKit call remoteUserID: " + remoteUserID);
  KLOGD("KIVOEngineKit call %s %s", channelId.c_str(), remoteUserID.c_str());
  auto m = manager();
  return m && m->call(channelId, remoteUserID, exten);
}

bool KIVOEngineKit::invite(const std::string& channelId, const std::string& remoteUserID,
                           const std::string& exten) {
  trace("KIVOEngineKit invite remoteUserID " + remoteUserID);
  KLOGD("KIVOEngineKit invite %s %s", channelId.c_str(), remoteUserID.c_str());
  auto m = manager();
  return m && m->invite(channelId, remoteUserID, exten);
}

bool KIVOEngineKit::answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserID,
                           int32_t answerValue, const std::string& exten) {
  KLOGD("KIVOEngineKit answer %s %s %d", channelId.c_str(), remoteUserID.c_str(), answerValue);
  traceFor(channelId, "KIVOEngineKit answer callID: " + callId + Fmt(", answer:[%d]", answerValue));
  auto m = manager();
  return m && m->answer(channelId, callId, remoteUserID, answerValue, exten);
}

bool KIVOEngineKit::kick(const std::string& channelId, const std::string& remoteUserID, const std::string& exten) {
  KLOGD("KIVOEngineKit kick %s %s", channelId.c_str(), remoteUserID.c_str());
  trace("KIVOEngineKit kick callID: " + callID() + ", remoteUserID" + remoteUserID);
  auto m = manager();
  return m && m->kick(channelId, remoteUserID, exten);
}

bool KIVOEngineKit::cancelCall(const std::string& channelId, const std::string& remoteUserID,
                               const std::string& exten) {
  KLOGD("KIVOEngineKit cancelCall %s %s", channelId.c_str(), remoteUserID.c_str());
  trace("KIVOEngineKit cancelCall callID: " + callID() + ", remoteUserID: " + remoteUserID);
  auto m = manager();
  return m && m->cancelCall(channelId, remoteUserID, exten);
}

bool KIVOEngineKit::setLocalView(KivoVideoView* view) {
  KLOGI("KIVOEngineKit setLocalView %p", static_cast<void*>(view));
  trace("KIVOEngineKit setLocalView");
  auto m = manager();
  if (!m) return false;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // The view is cached only when a manager exists. swapScreen and switchCamera check these
    // cached pointers before forwarding.
    _localPeerView = view;
  }
  return m->setLocalView(view);
}

bool KIVOEngineKit::setRemoteView(KivoVideoView* view) {
  KLOGI("KIVOEngineKit setRemoteView %p", static_cast<void*>(view));
  trace("KIVOEngineKit setRemoteView");
  auto m = manager();
  if (!m) return false;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    _remotePeerView = view;
  }
  return m->setRemoteView(view);
}

bool KIVOEngineKit::startPreview() {
  KLOGI("KIVOEngineKit startPreview");
  FacadeLock lock(this);
  trace("KIVOEngineKit startPreview");
  auto m = manager();
  if (!m || !m->startPreview()) return false;
  std::lock_guard<std::mutex> state(stateMutex_);
  // The flag follows the manager's result, and unInitializeLocked reads it to decide whether to
  // stop the preview.
  _isPreviewON = true;
  return true;
}

void KIVOEngineKit::stopPreview() {
  KLOGI("KIVOEngineKit stopPreview");
  FacadeLock lock(this);
  trace("KIVOEngineKit stopPreview");
  auto m = manager();
  // If the manager fails to stop the preview, _isPreviewON stays true.
  if (!m || !m->stopPreview()) return;
  std::lock_guard<std::mutex> state(stateMutex_);
  _isPreviewON = false;
}

void KIVOEngineKit::swapScreen() {
  KLOGI("KIVOEngineKit swapScreen");
  trace("KIVOEngineKit swapScreen");
  bool both;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // Swapping needs both cached views; switching the camera below needs only the local one.
    both = _localPeerView && _remotePeerView;
  }
  auto m = manager();
  if (m && both) m->swapScreen();
}

void KIVOEngineKit::switchCamera() {
  KLOGI("KIVOEngineKit switchCamera");
  trace("KIVOEngineKit switchCamera");
  bool local;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    local = _localPeerView != nullptr;
  }
  auto m = manager();
  if (m && local) m->switchCamera();
}

// Unlike the other mute methods, this returns the manager's result. The trace runs after the call
// so that it can record that result.
bool KIVOEngineKit::muteLocalAudioStream(bool mute) {
  KLOGI("KIVOEngineKit muteLocalAudioStream %d", mute ? 1 : 0);
  auto m = manager();
  const bool result = m && m->muteLocalAudioStream(mute);
  trace("KIVOEngineKit muteLocalAudioStream " + Fmt("isMute:[%d], muteResult:[%d]", mute ? 1 : 0, result ? 1 : 0));
  return result;
}

// Returns true whether or not a manager exists; the manager's own result is not looked at. The
// same holds for the mute, beauty and orientation setters that follow.
bool KIVOEngineKit::muteLocalVideoStream(bool mute) {
  KLOGI("KIVOEngineKit muteLocalVideoStream %d", mute ? 1 : 0);
  trace("KIVOEngineKit muteLocalVideoStream " + Fmt("isMute:[%d] ", mute ? 1 : 0));
  if (auto m = manager()) m->muteLocalVideoStream(mute);
  return true;
}

bool KIVOEngineKit::muteRemoteAudioStream(bool mute) {
  KLOGI("KIVOEngineKit muteRemoteAudioStream %d", mute ? 1 : 0);
  trace("KIVOEngineKit muteRemoteAudioStream " + Fmt("isMute:[%d]", mute ? 1 : 0));
  if (auto m = manager()) m->muteRemoteAudioStream(mute);
  return true;
}

bool KIVOEngineKit::muteRemoteVideoStream(bool mute) {
  KLOGI("KIVOEngineKit muteRemoteVideoStream %d", mute ? 1 : 0);
  trace("KIVOEngineKit muteRemoteVideoStream " + Fmt("isMute:[%d] ", mute ? 1 : 0));
  if (auto m = manager()) m->muteRemoteVideoStream(mute);
  return true;
}

bool KIVOEngineKit::enableFaceBeauty(bool enabled) {
  KLOGI("KIVOEngineKit enableFaceBeauty %d", enabled ? 1 : 0);
  trace("KIVOEngineKit enableFaceBeauty " + Fmt("enabled:[%d] ", enabled ? 1 : 0));
  if (auto m = manager()) m->enableFaceBeauty(enabled);
  return true;
}

bool KIVOEngineKit::setCaptureVideoOrientation(int32_t orientation) {
  KLOGI("KIVOEngineKit setCaptureVideoOrientation %d", orientation);
  trace("KIVOEngineKit setCaptureVideoOrientation " + Fmt("orientation:[%d] ", orientation));
  if (auto m = manager()) m->setCaptureVideoOrientation(orientation);
  return true;
}

bool KIVOEngineKit::setBroadcastConfig(const KivoEngineKitBroadcastConfig& config) {
  KLOGI("KIVOEngineKit setBroadcastConfig");
  auto m = manager();
  if (!m) return false;
  KivoBroadcastConfig c;
  c.rtmpUrl = config.rtmpUrl;
  c.bitrate = config.bitrate;
  return m->setBroadcastConfig(c);
}

void KIVOEngineKit::setOutputLogLevel(int32_t level) {
  KLOGI("KIVOEngineKit setOutputLogLevel level:[%d]", level);
  if (auto m = manager()) m->setOutputLogLevel(level);
}

void KIVOEngineKit::onRecvSignalingMessage(const std::vector<uint8_t>& message) {
  if (auto m = manager()) m->onRecvSignalingMessage(message);
}

bool KIVOEngineKit::setVideoLayout(const std::map<std::string, KivoEngineKitVideoLayoutItem>& layout) {
  KLOGI("KIVOEngineKit setVideoLayout");
  auto m = manager();
  if (!m) return false;
  KivoVideoLayout converted;
  // Every layout gets the fixed background colour. Items follow the map's key order, and each
  // carries its key as the last field.
  converted.bgColor = kLayoutBackgroundColor;
  for (const auto& entry : layout)
    converted.items.push_back(
        {entry.second.x, entry.second.y, entry.second.z, entry.second.width, entry.second.height, entry.first});
  return m->setVideoLayout(converted);
}

void KIVOEngineKit::getChannelUserList(const std::string& channelId) {
  if (auto m = manager()) m->getChannelUserList(channelId);
}

void KIVOEngineKit::setBroadcastRole(int32_t role) {
  KLOGI("setBroadcastRole %d", role);
  // Maps the host's role onto the engine's: 0 becomes 1, 1 becomes 2, and anything else becomes 0.
  const int32_t engineRole = role == 0 ? 1 : role == 1 ? 2 : 0;
  if (auto m = manager()) m->setBroadcastRole(engineRole);
}

// ---- relays

void KIVOEngineKit::onInitializeSuccess() {
  KLOGI("KIVOEngineKit onInitializeSuccess");
  trace("KIVOEngineKit onInitializeSuccess");
  if (auto d = callback()) d->onInitializeSuccess();
}

// Does nothing: createChannel reports the new id to the delegate itself.
void KIVOEngineKit::onCreateChannelSuccess(const std::string&) {}

void KIVOEngineKit::onJoinChannelSuccess(const std::string& channelId, int32_t time) {
  KLOGI("KIVOEngineKit onJoinChannelSuccess channelId:[%s]", channelId.c_str());
  bool speaker;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // unInitializeLocked reads this flag to decide whether to leave the channel before releasing
    // the manager.
    _hadJoinChannelSuccess = true;
    speaker = _isSounderOpened;
    // The local preview flag follows startPreview/stopPreview only: a join starts no preview.
  }
  trace("KIVOEngineKit onJoinChannelSuccess");
  if (auto d = callback()) {
    d->onJoinChannelSuccess(channelId, time);
    KLOGI(speaker ? "KIVOEngineKit onJoinChannelSuccess AVAudioSessionPortOverrideSpeaker"
                  : "KIVOEngineKit onJoinChannelSuccess AVAudioSessionPortOverrideNone");
  }
}

void KIVOEngineKit::onUserJoinedChannel(const std::string& remoteUserId) {
  KLOGD("KIVOEngineKit onUserJoinedChannel remoteUserId:[%s]", remoteUserId.c_str());
  trace("KIVOEngineKit onUserJoinedChannel remoteUserID: " + remoteUserId);
  if (auto d = callback()) d->onUserJoinedChannel(remoteUserId);
}

void KIVOEngineKit::onUserLeftChannel(const std::string& remoteUserId, int32_t leftReason, const std::string& exten) {
  trace("KIVOEngineKit onUserLeftChannel remoteUserID: " + remoteUserId);
  if (auto d = callback()) d->onUserLeftChannel(remoteUserId, leftReason, exten);
}

void KIVOEngineKit::onLeaveChannel(const std::string& exten) {
  KLOGI("KIVOEngineKit onLeaveChannel");
  trace("KIVOEngineKit onLeaveChannel");
  if (auto d = callback()) d->onLeaveChannel(exten);
}

void KIVOEngineKit::onError(int32_t errorEvent, int32_t code, const std::string& errorMsg) {
  const std::string p = "KIVOEngineKit onError " + Fmt("errorEvent:[%d],errorCode:[%d]", errorEvent, code) +
                        " errorMsg:" + errorMsg;
  KLOGI("KIVOEngineKit onError code:[%d], param:[%s]", code, p.c_str());
  trace(p);
  if (auto d = callback()) d->onError(errorEvent, code, errorMsg);
}

void KIVOEngineKit::onConnectionInterrupted() {
  KLOGI("KIVOEngineKit onConnectionInterrupted");
  trace("KIVOEngineKit onConnectionInterrupted");
  if (auto d = callback()) d->onConnectionInterrupted();
}

void KIVOEngineKit::onConnectionLost() {
  KLOGI("KIVOEngineKit onConnectionLost");
  trace("KIVOEngineKit onConnectionLost");
  if (auto d = callback()) d->onConnectionLost();
}

void KIVOEngineKit::onFirstRemoteVideoFrame(int32_t width, int32_t height, int32_t time) {
  KLOGI("KIVOEngineKit onFirstRemoteVideoFrame wedth:[%d],heigth:[%d],elapsed:[%d]", width, height, time);
  trace("KIVOEngineKit onFirstRemoteVideoFrame " + Fmt("width:[%d], height:[%d], time:[%d]", width, height, time));
  if (auto d = callback()) d->onFirstRemoteVideoFrame(width, height, time);
}

void KIVOEngineKit::onFirstLocalVideoFrame(int32_t width, int32_t height, int32_t time) {
  KLOGI("KIVOEngineKit onFirstLocalVideoFrame wedth:[%d],heigth:[%d],elapsed:[%d]", width, height, time);
  if (auto d = callback()) d->onFirstLocalVideoFrame(width, height, time);
}

void KIVOEngineKit::onRejoinChannelSuccess(const std::string& channelId) {
  if (auto d = callback()) d->onRejoinChannelSuccess(channelId);
}

void KIVOEngineKit::onKivoMsg(const std::string& message, int32_t level) {
  KLOGI("KIVOEngineKit onKivoMsg level:[%d] message:[%s]", level, message.c_str());
  if (auto d = callback()) d->onKivoMsg(message, level);
}

void KIVOEngineKit::onKivoStats(const KIVOEngineKitStatsInfo& stats) {
  if (auto d = callback()) d->onKivoStats(stats);
}

void KIVOEngineKit::onChannelIdUpdated(const std::string& channelId) {
  KLOGI("KIVOEngineKit onChannelIdUpdated %s", channelId.c_str());
  if (auto d = callback()) d->onChannelIdUpdated(channelId);
}

void KIVOEngineKit::onLastmileQuality(int32_t quality) {
  if (auto d = callback()) d->onLastmileQuality(quality);
}

void KIVOEngineKit::onCall(const std::string& channelId, const std::string& callId, const std::string& userId,
                           int32_t result, const std::string& resultMsg, const std::string& exten) {
  KLOGI("KIVOEngineKit onCall channelId:[%s]", channelId.c_str());
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // The cached call id is what kick, cancelCall and the kick and cancel relays put into their
    // trace lines.
    _callID = callId;
  }
  trace("KIVOEngineKit onCall callID: " + callId + ", remoteUserID: " + userId + Fmt(", result:[%d] ", result));
  if (auto d = callback()) d->onCall(channelId, callId, userId, result, resultMsg, exten);
}

void KIVOEngineKit::onCalled(const std::string& channelId, const std::string& callId, const std::string& userId,
                             bool result, int32_t profileType, int32_t role, const std::string& exten) {
  KLOGI("KIVOEngineKit onCalled channelId:[%s]", channelId.c_str());
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    _callID = callId;
  }
  traceFor(channelId, "KIVOEngineKit onCalled callID:" + callId + ", remoteUserID: " + userId +
                          Fmt(", result:[%d], profileType:[%d], role:[%d]", result ? 1 : 0, profileType, role));
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // An incoming call also makes its channel the cached current one, so later trace events carry
    // it.
    _channelID = channelId;
  }
  if (auto d = callback()) d->onCalled(channelId, callId, userId, result, profileType, role, exten);
}

void KIVOEngineKit::onInvite(const std::string& channelId, const std::string& callId, const std::string& userId,
                             int32_t result, const std::string& resultMsg, const std::string& exten) {
  KLOGD("KIVOEngineKit onInvite channelId:[%s] userID:[%s]", channelId.c_str(), userId.c_str());
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    _callID = callId;
  }
  trace("KIVOEngineKit onInvite callID: " + callId + " ,remoteUserID: " + userId + Fmt(", result:[%d] ", result));
  if (auto d = callback()) d->onInvite(channelId, callId, userId, result, resultMsg, exten);
}

void KIVOEngineKit::onInvited(const std::string& channelId, const std::string& callId, const std::string& userId,
                              bool result, const std::string& exten) {
  KLOGD("KIVOEngineKit onInvited channelId:[%s] userID:[%s]", channelId.c_str(), userId.c_str());
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    _callID = callId;
  }
  trace("KIVOEngineKit onInvited callID: " + callId + ", remoteUserID: " + userId +
        Fmt(", result:[%d] ", result ? 1 : 0));
  if (auto d = callback()) d->onInvited(channelId, callId, userId, result, exten);
}

// Relayed with no log or trace, like the frame, audio, user-list, log and signaling relays below.
void KIVOEngineKit::onCallTimeout(const std::string& channelId, const std::string& userId) {
  if (auto d = callback()) d->onCallTimeout(channelId, userId);
}

void KIVOEngineKit::onAnswer(const std::string& channelId, const std::string& callId, int32_t result,
                             const std::string& resultMsg, const std::string& exten) {
  KLOGI("KIVOEngineKit onAnswer channelId:[%s]", channelId.c_str());
  trace("KIVOEngineKit onAnswer callID: " + callId + Fmt(", result:[%d]", result) + ", resultMsg:" + resultMsg);
  if (auto d = callback()) d->onAnswer(channelId, callId, result, resultMsg, exten);
}

void KIVOEngineKit::onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                               int32_t result, int32_t role, const std::string& exten) {
  KLOGI("KIVOEngineKit onAnswered channelId:[%s]", channelId.c_str());
  trace("KIVOEngineKit onAnswered callID: " + callId + ", remoteUserID: " + userId +
        Fmt(", result:[%d], role:[%d]", result, role));
  if (auto d = callback()) d->onAnswered(channelId, callId, userId, result, role, exten);
}

void KIVOEngineKit::onKicked(const std::string& channelId, const std::string& remoteUserId,
                             const std::string& exten) {
  KLOGE("KIVOEngineKit onKicked channelId:[%s] userId:[%s]", channelId.c_str(), remoteUserId.c_str());
  traceFor(channelId, "KIVOEngineKit onKicked callID: " + callID() + ", remoteUserID:" + remoteUserId);
  if (auto d = callback()) d->onKicked(channelId, remoteUserId, exten);
}

void KIVOEngineKit::onKick(const std::string& channelId, const std::string& remoteUserId, int32_t errCode,
                           const std::string& errMsg, const std::string& exten) {
  KLOGE("KIVOEngineKit onKick channelId:[%s] userId:[%s]", channelId.c_str(), remoteUserId.c_str());
  traceFor(channelId, "KIVOEngineKit onKick callID: " + callID() + ", remoteUserID:" + remoteUserId);
  if (auto d = callback()) d->onKick(channelId, remoteUserId, errCode, errMsg, exten);
}

void KIVOEngineKit::onCanceledCall(const std::string& channelId, const std::string& remoteUserId,
                                   const std::string& exten) {
  KLOGE("KIVOEngineKit onCanceledCall channelId:[%s] userId:[%s]", channelId.c_str(), remoteUserId.c_str());
  traceFor(channelId, "KIVOEngineKit onCanceledCall callID: " + callID() + ", remoteUserID:" + remoteUserId);
  if (auto d = callback()) d->onCanceledCall(channelId, remoteUserId, exten);
}

void KIVOEngineKit::onCanceledCallEX(const std::string& channelId, const std::string& remoteUserId,
                                     const std::string& exten) {
  KLOGE("KIVOEngineKit onCanceledCallEX channelId:[%s] userId:[%s]", channelId.c_str(), remoteUserId.c_str());
  traceFor(channelId, "KIVOEngineKit onCanceledCallEX callID: " + callID() + ", remoteUserID:" + remoteUserId);
  if (auto d = callback()) d->onCanceledCallEX(channelId, remoteUserId, exten);
}

void KIVOEngineKit::onCancelCall(const std::string& channelId, const std::string& remoteUserId, int32_t errCode,
                                 const std::string& errMsg, const std::string& exten) {
  KLOGE("KIVOEngineKit onCancelCall channelId:[%s] userId:[%s]", channelId.c_str(), remoteUserId.c_str());
  traceFor(channelId, "KIVOEngineKit onCancelCall callID: " + callID() + ", remoteUserID:" + remoteUserId);
  if (auto d = callback()) d->onCancelCall(channelId, remoteUserId, errCode, errMsg, exten);
}

void KIVOEngineKit::onChannelClosed(const std::string& channelId, const std::string& reason, int32_t reasonId,
                                    const std::string& exten) {
  KLOGI("KIVOEngineKit onChannelClosed reason:[%s]", reason.c_str());
  trace("KIVOEngineKit onChannelClosed reason: " + reason);
  if (auto d = callback()) d->onChannelClosed(channelId, reason, reasonId, exten);
}

// Called once per frame. Each call takes stateMutex_ briefly in callback() and passes the frame on
// unchanged.
void KIVOEngineKit::onLocalVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) {
  if (auto d = callback()) d->onLocalVideoFrameCaptured(frame, rotation);
}

void KIVOEngineKit::onRecvRemoteVideoData(int32_t type, int32_t width, int32_t heigth, const uint8_t* const* yuv,
                                          uint32_t len, int32_t rotation) {
  if (auto d = callback()) d->onRecvRemoteVideoData(type, width, heigth, yuv, len, rotation);
}

void KIVOEngineKit::onChannelUserList(const std::map<std::string, KivoEngineKitUserInfo>& users) {
  if (auto d = callback()) d->onChannelUserList(users);
}

void KIVOEngineKit::onAudioFrameProcess(int32_t type, int16_t* audio10ms, uint64_t length, int32_t samplingFreq,
                                        bool isStereo) {
  if (auto d = callback()) d->onAudioFrameProcess(type, audio10ms, length, samplingFreq, isStereo);
}

void KIVOEngineKit::onKivoLog(const std::string& line) {
  if (auto d = callback()) d->onKivoLog(line);
}

void KIVOEngineKit::onQmcommit(const std::string& module, const std::string& monitorPoint, const std::string& arg) {
  if (auto d = callback()) d->onQmcommit(module, monitorPoint, arg);
}

void KIVOEngineKit::onSendingSignalingMessage(const std::string& cmd, const KivoSignalingParams& param,
                                              KivoSignalingSuccess onSuccess, KivoSignalingError onError) {
  // With no delegate, both handlers are destroyed without ever being called.
  if (auto d = callback()) d->onSendingSignalingMessage(cmd, param, std::move(onSuccess), std::move(onError));
}

}  // namespace kivo
