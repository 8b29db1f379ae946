/*
 * Owns one process-wide KivoManager that forwards host commands to a native conference engine and
 * runs call-signalling commands on its own event loop. KivoManager_getInstance creates it under
 * g_managerMutex with a deleter that keeps destruction off the manager's loop thread.
 * KivoManager_releaseInstance hands the global reference to the caller. startKivoSession creates
 * the engine, installs the log and usage-data sinks and initialises the engine; stopKivoSession
 * detaches it and drops it. Direct commands take a snapshot of engine_ and call it on the caller's
 * thread, while join, call, invite, answer, kick and cancel are queued as tasks and dispatched by
 * name in runTask on the loop thread.
 */
#include "kivo_manager.h"

#include "kivo_delegate_sink.h"
#include "kivo_log.h"
#include "kivo_trace_event.h"
#include "kivo_webrtc_log.h"
#include "looper_registry.h"
#include "looper_task.h"
#include "mf_zlib_utils.h"

#include <sys/utsname.h>

#include <condition_variable>
#include <fstream>
#include <thread>

namespace kivo {
namespace {

// Guards only g_KivoManager; the manager's own state uses its member mutexes.
std::mutex g_managerMutex;
std::shared_ptr<KivoManager> g_KivoManager;
// Last WebRTC severity set by setOutputLogLevel, shared by every manager; it starts at 2.
std::atomic<int32_t> g_webRtcLevel{2};

// Managers whose last reference dropped on their own loop thread are destroyed here.
class Reaper {
 public:
  // Heap-allocated and never freed, so it stays usable while the process exits.
  static Reaper& instance() {
    static Reaper* reaper = new Reaper();
    return *reaper;
  }
  // Deletes the manager on a new helper thread, which is not the loop thread, so ~KivoManager can
  // join the Looper. The shared done flag lets joinFinished see that the helper has finished
  // without blocking on join.
  void destroyLater(KivoManager* manager) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({std::thread([manager, done] {
                          delete manager;
                          done->store(true);
                        }),
                        done});
  }
  // Joins the helpers that have finished; one still waiting (perhaps for the caller's own loop
  // thread) is left for a later call.
  void joinFinished() {
    std::vector<Entry> finished;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->done->load()) {
          finished.push_back(std::move(*it));
          it = entries_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Joined outside the lock; these threads have already finished, so join returns promptly.
    for (auto& e : finished) e.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Deleter of the global shared_ptr. Deleting on the loop thread (for example when the last
// reference drops inside a task) would destroy the Looper from its own thread, which ~Looper
// handles only by detaching. Handing the manager to the Reaper instead lets the thread be joined.
void DeleteManager(KivoManager* manager) {
  if (manager->isLoopThread())
    Reaper::instance().destroyLater(manager);
  else
    delete manager;
}

std::string OsVersion() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 is a prefix test, and substr(12) skips the 12-character key. For
    // example, PRETTY_NAME="Foo 1" gives Foo 1 once the surrounding quotes are stripped.
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      std::string v = line.substr(12);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  utsname u{};
  // Falls back to the kernel release; returns empty when uname fails too.
  return uname(&u) == 0 ? u.release : "";
}

// Copies the task name and parameters, so the caller's values may go away before the task runs.
// The raw manager pointer relies on ~KivoManager destroying the Looper, which joins the thread and
// releases unrun tasks, before the manager is freed.
class KivoManagerTask : public LooperTask {
 public:
  KivoManagerTask(KivoManager* manager, std::string name, KivoManagerTaskParams params)
      : manager_(manager), name_(std::move(name)), params_(std::move(params)) {}
  void run() override { manager_->runTask(name_, params_); }

 private:
  KivoManager* const manager_;
  const std::string name_;
  const KivoManagerTaskParams params_;
};

// Formats one int32 into a 64-byte buffer, and snprintf truncates anything longer. For example,
// Fmt("error:[%d]", -3) gives "error:[-3]".
std::string Fmt(const char* format, int32_t value) {
  char buf[64];
  snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

// Reaps earlier managers before taking the lock. When an instance already exists, option and
// protocol are ignored and the same manager is returned.
std::shared_ptr<KivoManager> KivoManager_getInstance(const KivoManagerLiveOption& option,
                                                     std::weak_ptr<KIVOManagerProtocol> protocol) {
  Reaper::instance().joinFinished();
  std::lock_guard<std::mutex> lock(g_managerMutex);
  if (!g_KivoManager) g_KivoManager = std::shared_ptr<KivoManager>(new KivoManager(option, protocol), DeleteManager);
  KLOGW("KivoManager_getInstance g_KivoManager:[%p]", static_cast<void*>(g_KivoManager.get()));
  return g_KivoManager;
}

// Leaves the global empty. The returned pointer may be the last reference, so the manager is
// destroyed when the caller drops it, and the next getInstance creates a new one.
std::shared_ptr<KivoManager> KivoManager_releaseInstance() {
  std::lock_guard<std::mutex> lock(g_managerMutex);
  std::shared_ptr<KivoManager> released;
  released.swap(g_KivoManager);
  return released;
}

// May return null; it never creates an instance.
std::shared_ptr<KivoManager> KivoManager_current() {
  std::lock_guard<std::mutex> lock(g_managerMutex);
  return g_KivoManager;
}

KivoManager::KivoManager(const KivoManagerLiveOption& option, std::weak_ptr<KIVOManagerProtocol> protocol)
    : m_option(option), m_protocol(std::move(protocol)) {
  looper_ = std::make_unique<Looper>("Event looper thread");
  // Registered before the loop starts, so mHandlerId is set before any event can be routed.
  // m_eventTemplate then targets this manager with that id.
  registerHandler(looper_.get(), this);
  looper_->start();
  m_eventTemplate = Event(0, mHandlerId);
  KivoSetLogCallback(true);
}

KivoManager::~KivoManager() {
  KLOGI("KivoManager::~KivoManager() ");
  // The loop thread may be inside a delegate call that waits for a lock of the caller: stop and
  // join it without holding the manager lock.
  unregisterFromLooper();
  looper_->stop();
  // Destroying the Looper joins its thread, because DeleteManager keeps this destructor off the
  // loop thread, and it releases queued tasks without running them. Only after that are the
  // manager locks taken.
  looper_.reset();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_sessionStarted = false;
  std::lock_guard<std::mutex> state(stateMutex_);
  m_sendFailCount.clear();
}

// Null when the protocol holder has expired or it has no callback.
KivoEngineDelegate* KivoManager::delegate() {
  auto holder = m_protocol.lock();
  return holder ? holder->callback() : nullptr;
}

void KivoManager::trace(const std::string& channelId, const std::string& text) {
  MakeTraceEvent(m_option.userId, m_option.deviceId, channelId, text);
}

std::string KivoManager::currentCallId() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return m_callId;
}

// ---- session

bool KivoManager::startKivoSession() {
  KLOGI("KivoManager::startKivoSession()");
  // A second start while a session is running returns false.
  if (m_sessionStarted.load()) return false;
  KivoNativeEngine* raw = KivoConference_getInstance();
  if (!raw) {
    KLOGI("KivoConference_getInstance fail");
    return false;
  }
  // The deleter calls KivoConference_destroy when the last reference goes, so a command holding a
  // snapshot keeps the engine alive.
  std::shared_ptr<KivoNativeEngine> engine(raw, [](KivoNativeEngine* e) { KivoConference_destroy(e); });
  // Registered before initialize, so engine callbacks raised during initialisation reach this
  // manager.
  engine->registerHandler(this);
  KivoUserInfo user;
  user.appkey = m_option.appKey;
  user.userId = m_option.userId;
  user.deviceId = m_option.deviceId;
  user.serviceName = m_option.serviceName;
  user.externalAudio = m_option.isExternalAudio;
  utsname u{};
  // The model comes from the uname machine field and keeps its default when uname fails.
  if (uname(&u) == 0) user.model = u.machine;
  user.platform = "MAC";
  user.networkType = "wifi";
  user.os = "Mac OS";
  user.osVersion = OsVersion();
  KLOGI("System version: %s", user.osVersion.c_str());

  // Log lines and usage records reach the host through the holder, never through this object,
  // so they stay safe while the manager goes away.
  std::weak_ptr<KIVOManagerProtocol> holder = m_protocol;
  KivoSetLogSink([holder](const std::string& line) {
    if (auto h = holder.lock())
      if (auto d = h->callback()) d->onKivoLog(line);
  });
  KivoSetQmSink([holder](const std::string& module, const std::string& point, const std::string& arg) {
    if (auto h = holder.lock())
      if (auto d = h->callback()) d->onQmcommit(module, point, arg);
  });

  // Published before initialize, so commands issued during initialisation already find the engine.
  std::atomic_store(&engine_, engine);
  const int32_t result = engine->initialize(user);
  m_sessionStarted = result == 0;
  // On failure the handler is removed and engine_ cleared. The local engine is then destroyed on
  // return, unless a concurrent command still holds it.
  if (result != 0) {
    engine->unRegisterHandler();
    std::atomic_store(&engine_, std::shared_ptr<KivoNativeEngine>());
    KivoConference_forgetInstance(raw);
    return false;
  }
  return true;
}

bool KivoManager::stopKivoSession() {
  if (!m_sessionStarted.load()) return false;
  KLOGE("KivoManager::stopKivoSession()");
  // The exchange lets only one caller take the engine, even if two stops race.
  auto engine = std::atomic_exchange(&engine_, std::shared_ptr<KivoNativeEngine>());
  if (engine) {
    engine->unRegisterHandler();
    KivoConference_forgetInstance(engine.get());
  }
  engine.reset();  // destroyed here unless a command on another thread still uses it
  m_sessionStarted = false;
  // Log and usage sinks are cleared only after the engine has been detached.
  KivoSetLogCallback(false);
  KivoSetLogSink(nullptr);
  KivoSetQmSink(nullptr);
  return true;
}

bool KivoManager::initMediaEngine() {
  KLOGE("KivoManager::initMediaEngine");
  auto e = engine();
  return e && e->initMediaEngine() == 0;
}

void KivoManager::deInitMediaEngine() {
  KLOGE("KivoManager::deInitMediaEngine");
  if (auto e = engine()) e->deInitMediaEngine();
}

// Takes the timer id under stateMutex_ but cancels it outside, so stateMutex_ is never held while
// the Looper's lock is taken.
void KivoManager::clearLoopTask() {
  KLOGI("KivoManager::clearLoopTask");
  int32_t id;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    id = m_retryTimerId;
    m_retryTimerId = -1;
  }
  if (id != -1 && looper_) looper_->cancelTimer(id);
}

// Maps exact levels only: 10000 gives 1 and 50000 gives 5; any other value, such as 25000, gives
// 0.
int32_t KivoManager::WebRtcSeverityFor(int32_t level) {
  switch (level) {
    case 10000: return 1;
    case 20000: return 2;
    case 30000: return 3;
    case 40000: return 4;
    case 50000: return 5;
    default: return 0;
  }
}

int32_t KivoManager::webRtcLevel() { return g_webRtcLevel.load(); }

// For example, level 30000 sets the WebRTC threshold to 3.
void KivoManager::setOutputLogLevel(int32_t level) {
  KLOGI("KIVOEngineKit setOutputLogLevel level:[%d]", level);
  KivoSetLogLevel(level);
  g_webRtcLevel = WebRtcSeverityFor(level);
  KivoSetWebRtcLogThreshold(g_webRtcLevel.load());
}

// ---- commands

std::string KivoManager::getVersion() {
  KLOGI("KivoManager::getVersion()");
  auto e = engine();
  return e ? e->getVersion() : std::string();
}

void KivoManager::changeUserId(const std::string& userId) {
  KLOGI("KivoManager::changeUserId()");
  if (auto e = engine()) e->changeUserId(userId);
}

void KivoManager::setCallTimeout(uint32_t timeout) {
  KLOGI("KivoManager::setCallTimeout()");
  if (auto e = engine()) e->setCallTimeout(static_cast<int32_t>(timeout));
}

void KivoManager::setBroadcastRole(int32_t role) {
  if (auto e = engine()) e->setBroadcastRole(role);
}

// Like most commands below, with no engine error stays 0 and the call reports success.
// setLocalView, setRemoteView and startPreview use -1 instead, so they report failure.
bool KivoManager::setChannelProfile(int32_t profile, bool isVideoCall) {
  KLOGI("KivoManager::setChannelProfile() profile:[%d], isVideoCall[%d]", profile, isVideoCall ? 1 : 0);
  auto e = engine();
  const int32_t error = e ? e->setChannelProfile(profile, isVideoCall ? 1 : 0) : 0;
  KLOGI("KivoManager::setChannelProfile error:[%d]", error);
  return error == 0;
}

bool KivoManager::setVideoProfile(int32_t profile, bool isSwap, int32_t captureType) {
  KLOGI("KivoManager::setVideoProfile() profile:[%d] swapWidthAndHeight:[%d]", profile, isSwap ? 1 : 0);
  auto e = engine();
  const int32_t error = e ? e->setVideoProfile(profile, isSwap, captureType) : 0;
  KLOGI("KivoManager::setVideoProfile error:[%d]", error);
  return error == 0;
}

// The engine's result is ignored; the call returns true whenever an engine exists.
bool KivoManager::setCaptureVideoOrientation(int32_t orientation) {
  auto e = engine();
  if (!e) return false;
  e->setCaptureVideoOrientation(orientation);
  return true;
}

void KivoManager::setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, int32_t enabled,
                                             int32_t renderByUser) {
  // The int flags become bools with != 0.
  if (auto e = engine()) e->setAVCaptureCallbackSwitch(source, mediaType, enabled != 0, renderByUser != 0);
}

bool KivoManager::sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) {
  auto e = engine();
  return e && e->sendVideoFrame(frame, rotation) == 0;
}

bool KivoManager::sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                                     uint32_t samplesPerSec, uint16_t delayMS) {
  auto e = engine();
  return e && e->sendFakeAudioFrame(data, samples, bytesPerSample, channels, samplesPerSec, delayMS) == 0;
}

bool KivoManager::sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                                     const uint8_t* v) {
  auto e = engine();
  return e && e->sendFakeVideoFrame(width, height, y, u, v) == 0;
}

bool KivoManager::setCameraDeviceId(const std::string& deviceId) {
  auto e = engine();
  return e && e->setCameraDeviceId(deviceId) == 0;
}

// Stores bizId and the new id only after the engine answers. Without an engine it returns empty
// and leaves the stored state unchanged.
std::string KivoManager::createChannel(const std::string& bizId) {
  KLOGI("KivoManager::createChannel()");
  auto e = engine();
  if (!e) return std::string();
  const std::string id = e->createChannel(bizId);
  std::lock_guard<std::mutex> state(stateMutex_);
  m_bizId = bizId;
  m_channelId = id;
  return id;
}

bool KivoManager::joinChannel(const std::string& channelId) {
  KLOGI("KivoManager::joinChannel()");
  trace(channelId, "KivoManager joinChannel");
  KivoManagerTaskParams p;
  p.channelId = channelId;
  // Returns true once the task is queued; the engine's result is only traced and logged in
  // runTask.
  queueTask("joinChannelTask", std::move(p));
  return true;
}

bool KivoManager::leaveChannel(const std::string& extension) {
  KLOGI("KivoManager::leaveChannel()");
  // Cleared before the engine call, whatever the outcome.
  m_joined = false;
  auto e = engine();
  const int32_t error = e ? e->leaveChannel(extension) : 0;
  // channelId() is the id stored by the last createChannel.
  trace(channelId(), "KivoManager leaveChannel " + Fmt("error:[%d]", error));
  KLOGI("KivoManager::leaveChannel error:[%d]", error);
  return error == 0;
}

bool KivoManager::setLocalView(KivoVideoView* view) {
  auto e = engine();
  const int32_t error = e ? e->setLocalView(view) : -1;
  if (error != 0) KLOGE("KivoManager::setLocalView setLocalView fail error:[%d]", error);
  return error == 0;
}

bool KivoManager::setRemoteView(KivoVideoView* view) {
  auto e = engine();
  const int32_t error = e ? e->setRemoteView(view) : -1;
  if (error != 0) KLOGE("KivoManager::setRemoteView setRemoteView fail error:[%d]", error);
  return error == 0;
}

bool KivoManager::startPreview() {
  // The flag is set only when the engine succeeds, so a failed start can be retried.
  if (m_isPreviewON.load()) {
    KLOGE("KivoManager::startPreview fail m_isPreviewON:[%d]", 1);
    return false;
  }
  auto e = engine();
  const int32_t error = e ? e->startPreview() : -1;
  if (error == 0) {
    m_isPreviewON = true;
    return true;
  }
  KLOGE("KivoManager::startPreview fail error:[%d]", error);
  return false;
}

bool KivoManager::stopPreview() {
  auto e = engine();
  if (!e || !m_isPreviewON.load()) return false;
  KLOGI("stopPreviewTask");
  const int32_t error = e->stopPreview();
  KLOGI("KivoManager::stopPreview error:[%d]", error);
  if (error != 0) return false;
  m_isPreviewON = false;
  return true;
}

bool KivoManager::swapScreen() {
  auto e = engine();
  // With no engine, or with preview off, no engine call is made and the result is true.
  const int32_t error = e && m_isPreviewON.load() ? e->swapScreen() : 0;
  KLOGI("KivoManager::swapScreen error:[%d]", error);
  return error == 0;
}

bool KivoManager::switchCamera() {
  auto e = engine();
  const int32_t error = e && m_isPreviewON.load() ? e->switchCamera() : 0;
  KLOGI("KivoManager::switchCamera error:[%d]", error);
  return error == 0;
}

bool KivoManager::muteLocalAudioStream(bool mute) {
  auto e = engine();
  const int32_t error = e ? e->muteLocalAudioStream(mute) : 0;
  KLOGI("KivoManager::muteLocalAudioStream error:[%d]", error);
  trace(channelId(), "KivoManager muteLocalAudioStream " + Fmt("error:[%d]", error));
  return error == 0;
}

bool KivoManager::muteLocalVideoStream(bool mute) {
  auto e = engine();
  const int32_t error = e ? e->muteLocalVideoStream(mute) : 0;
  KLOGI("KivoManager::muteLocalVideoStream error:[%d]", error);
  return error == 0;
}

bool KivoManager::muteRemoteAudioStream(bool mute) {
  auto e = engine();
  const int32_t error = e ? e->muteRemoteAudioStream(mute) : 0;
  KLOGI("KivoManager::muteRemoteAudioStream error:[%d]", error);
  return error == 0;
}

bool KivoManager::muteRemoteVideoStream(bool mute) {
  auto e = engine();
  const int32_t error = e ? e->muteRemoteVideoStream(mute) : 0;
  KLOGI("KivoManager::muteRemoteVideoStream error:[%d]", error);
  return error == 0;
}

bool KivoManager::enableFaceBeauty(bool enabled) {
  auto e = engine();
  const int32_t error = e ? e->enableFaceBeauty(enabled) : 0;
  KLOGI("KivoManager::enableFaceBeauty error:[%d]", error);
  return error == 0;
}

bool KivoManager::setBroadcastConfig(const KivoBroadcastConfig& config) {
  // Setting role 1 makes a failed join in runTask log a warning.
  m_role = 1;
  auto e = engine();
  const int32_t error = e ? e->setBroadcastConfig(config) : 0;
  KLOGI("KivoManager::setBroadcastConfig error:[%d]", error);
  return error == 0;
}

bool KivoManager::setVideoLayout(const KivoVideoLayout& layout) {
  auto e = engine();
  const int32_t error = e ? e->setVideoLayout(layout) : 0;
  KLOGI("KivoManager::setVideoLayout error:[%d]", error);
  return error == 0;
}

bool KivoManager::getChannelUserList(const std::string& channelId) {
  KLOGI("KivoManager::getChannelUserList channelId(%s)", channelId.c_str());
  auto e = engine();
  // Also true when there is no engine.
  return !e || e->getChannelUserList(channelId) == 0;
}

bool KivoManager::call(const std::string& channelId, const std::string& remoteUserId, const std::string& extension) {
  KLOGI("KivoManager::call()");
  KivoManagerTaskParams p;
  p.channelId = channelId;
  p.remoteUserId = remoteUserId;
  p.extension = extension;
  queueTask("callTask", std::move(p));
  return true;
}

bool KivoManager::invite(const std::string& channelId, const std::string& remoteUserId,
                         const std::string& extension) {
  KLOGD("KivoManager::invite channelId(%s) remoteUserId(%s) extension(%s)", channelId.c_str(), remoteUserId.c_str(),
        extension.c_str());
  KivoManagerTaskParams p;
  p.channelId = channelId;
  p.remoteUserId = remoteUserId;
  p.extension = extension;
  queueTask("inviteTask", std::move(p));
  return true;
}

bool KivoManager::answer(const std::string& channelId, const std::string& callId, const std::string& remoteUserId,
                         int32_t answerValue, const std::string& extension) {
  KLOGI("KivoManager::answer()");
  trace(channelId, "KivoManager answer callID: " + callId);
  KivoManagerTaskParams p;
  p.channelId = channelId;
  p.callId = callId;
  p.remoteUserId = remoteUserId;
  p.answer = answerValue;
  p.extension = extension;
  queueTask("answerTask", std::move(p));
  return true;
}

bool KivoManager::kick(const std::string& channelId, const std::string& remoteUserId, const std::string& extension) {
  KLOGI("KivoManager::kick()");
  KivoManagerTaskParams p;
  p.channelId = channelId;
  p.remoteUserId = remoteUserId;
  p.extension = extension;
  queueTask("kickTask", std::move(p));
  return true;
}

bool KivoManager::cancelCall(const std::string& channelId, const std::string& remoteUserId,
                             const std::string& extension) {
  KLOGI("KivoManager::cancelCall()");
  KivoManagerTaskParams p;
  p.channelId = channelId;
  p.remoteUserId = remoteUserId;
  p.extension = extension;
  queueTask("cancelCallTask", std::move(p));
  return true;
}

void KivoManager::queueTask(const char* name, KivoManagerTaskParams params) {
  // The Looper takes ownership and releases the task after running it, or unrun on stop or
  // destruction. Without a Looper nothing is queued.
  if (looper_) looper_->postRunnable(new KivoManagerTask(this, name, std::move(params)));
}

// Runs on the loop thread and dispatches on the task name; unknown names do nothing. One engine
// snapshot serves the whole task.
void KivoManager::runTask(const std::string& name, const KivoManagerTaskParams& p) {
  auto e = engine();
  if (name == "joinChannelTask") {
    const int32_t error = e ? e->joinChannel(p.channelId) : 0;
    trace(p.channelId, "KivoManager joinChannelTask " + Fmt("error:[%d]", error));
    KLOGI("KivoManager::joinChannelTask error:[%d]", error);
    // A failure is only logged here; nothing is queued again.
    if (error != 0 && m_role.load() == 1) KLOGW("KivoManager::joinChannelTask fail retry");
  } else if (name == "callTask") {
    const int32_t error = e ? e->call(p.channelId, p.remoteUserId, p.extension) : 0;
    KLOGD("KivoManager::callTask error:[%d], channelId:[%s], remoteUserId:[%s]", error, p.channelId.c_str(),
          p.remoteUserId.c_str());
  } else if (name == "inviteTask") {
    const int32_t error = e ? e->invite(p.channelId, p.remoteUserId, p.extension) : 0;
    KLOGD("KivoManager::inviteTask error:[%d], channelId:[%s], remoteUserId:[%s]", error, p.channelId.c_str(),
          p.remoteUserId.c_str());
  } else if (name == "answerTask") {
    trace(p.channelId, "KivoManager answerTask callID: " + p.callId + Fmt(", answer:[%d]", p.answer));
    const int32_t error = e ? e->answer(p.channelId, p.callId, p.remoteUserId, p.answer, p.extension) : 0;
    KLOGD("KivoManager::answerTask error:[%d], channelId:[%s], remoteUserId:[%s]", error, p.channelId.c_str(),
          p.remoteUserId.c_str());
  } else if (name == "cancelCallTask") {
    const int32_t error = e ? e->cancelCall(p.channelId, p.remoteUserId, p.extension) : 0;
    KLOGD("KivoManager::cancelCallTask error:[%d], channelId:[%s], remoteUserId:[%s]", error, p.channelId.c_str(),
          p.remoteUserId.c_str());
  } else if (name == "kickTask") {
    const int32_t error = e ? e->kick(p.channelId, p.remoteUserId, p.extension) : 0;
    KLOGD("KivoManager::kickTask error:[%d], channelId:[%s], remoteUserId:[%s]", error, p.channelId.c_str(),
          p.remoteUserId.c_str());
  } else if (name == "retryKivoSessionTask") {
    retryKivoSessionTask();
  } else if (name == "onSendingSignalingMessageTask") {
    KLOGI("onSendingSignalingMessageTask cmd:[%s] seqId:[%s]", p.command.c_str(), p.requestId.c_str());
    handOut(p.command, p.param, true);
  }
}

// ---- inspection

int32_t KivoManager::sendFailCount(const std::string& requestId) {
  // Unknown request ids count as 0 failures.
  std::lock_guard<std::mutex> state(stateMutex_);
  auto it = m_sendFailCount.find(requestId);
  return it == m_sendFailCount.end() ? 0 : it->second;
}

size_t KivoManager::sendFailEntries() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return m_sendFailCount.size();
}

int32_t KivoManager::kivoRetryCount() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return m_kivoRetryCount;
}

std::string KivoManager::channelId() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return m_channelId;
}

}  // namespace kivo
