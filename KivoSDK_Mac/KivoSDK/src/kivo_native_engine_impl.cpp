#include "kivo_native_engine_impl.h"

#include "kivo_clock.h"
#include "kivo_log.h"
#include "kivo_md5.h"
#include "kivo_qm_bridge.h"
#include "kivo_trace_event.h"

#include <chrono>

namespace kivo {
namespace {

KivoNativeEngineImpl* g_instance = nullptr;

int64_t Now() { return static_cast<int64_t>(NowMs()); }

struct VideoProfile {
  int32_t width, height, fps;
};

bool LookUpVideoProfile(int32_t profile, VideoProfile& out) {
  static const VideoProfile kProfiles[12] = {
      {288, 288, 20}, {288, 288, 25}, {640, 360, 15},  {640, 360, 20},  {360, 360, 20},  {640, 360, 25},
      {640, 368, 20}, {0, 0, 0},      {1280, 720, 20}, {1280, 720, 25}, {320, 240, 20}, {1024, 768, 25}};
  if (profile < 0 || profile > 11 || profile == 7) return false;
  out = kProfiles[profile];
  return true;
}

}  // namespace

KivoNativeEngine* KivoConference_getInstance() {
  if (!g_instance) g_instance = new KivoNativeEngineImpl();
  return g_instance;
}

void KivoConference_forgetInstance(KivoNativeEngine* engine) {
  if (g_instance == engine) g_instance = nullptr;
}

void KivoConference_destroy(KivoNativeEngine* engine) {
  KivoConference_forgetInstance(engine);
  delete engine;
}

void KivoConference_releaseInstance() {
  KivoNativeEngineImpl* engine = g_instance;
  g_instance = nullptr;
  delete engine;
}

namespace {
thread_local int t_handlerDepth = 0;
}  // namespace

KivoNativeEngineImpl::HandlerCall::HandlerCall(KivoNativeEngineImpl* engine) : engine_(engine) {
  std::lock_guard<std::mutex> lock(engine_->handlerMutex_);
  handler_ = engine_->handler_;
  if (handler_) {
    ++engine_->activeHandlerCalls_;
    ++t_handlerDepth;
  }
}

KivoNativeEngineImpl::HandlerCall::~HandlerCall() {
  if (!handler_) return;
  std::lock_guard<std::mutex> lock(engine_->handlerMutex_);
  --t_handlerDepth;
  if (--engine_->activeHandlerCalls_ == 0) engine_->handlerIdle_.notify_all();
}

void KivoNativeEngineImpl::SendRelay::onSendingSignalingMessage(const std::string& cmd, const std::string& channelId,
                                                                const std::string& seqId, const std::string& fansId,
                                                                const uint8_t* data, int32_t length) {
  if (auto h = engine_->handler()) h->onSendingSignalingMessage(cmd, channelId, seqId, fansId, data, length);
}

KivoNativeEngineImpl::KivoNativeEngineImpl() = default;

KivoNativeEngineImpl::~KivoNativeEngineImpl() {
  KLOGI("KivoNativeEngineImpl::~KivoNativeEngineImpl in");
  // A media engine the host did not de-initialise stops reporting before the parts its reports
  // reach go away.
  if (auto m = std::atomic_exchange(&media_, std::shared_ptr<KivoMediaEngine>())) m->unRegisterHandler();
  for (auto& p : probers_) {
    if (p) p->quitping();
  }
  for (auto& p : probers_) p.reset();
  // The managers' timer threads call back into this engine: stop the reports first, then let
  // each manager join its threads without any engine lock held.
  if (callMgr_) callMgr_->unRegisterHandler();
  if (channelMgr_) channelMgr_->unRegisterHandler();
  if (messageMgr_) messageMgr_->unRegisterHandler();
  if (callMgr_) {
    callMgr_.reset();
    KLOGI("destruct KivoNativeEngineImpl, delete call manager ");
  }
  if (channelMgr_) {
    channelMgr_.reset();
    KLOGI("destruct KivoNativeEngineImpl, delete channel manager ");
  }
  if (messageMgr_) {
    messageMgr_.reset();
    KLOGI("destruct KivoNativeEngineImpl, delete message manager ");
  }
  if (signaling_) {
    signaling_.reset();
    KLOGI("destruct KivoNativeEngineImpl, delete signal manager ");
  }
  router_.reset();
  if (reporter_) {
    reporter_.reset();
    KLOGI("destruct KivoNativeEngineImpl, delete QM ");
  }
  KLOGI("destruct KivoNativeEngineImpl -- ");
}

std::string KivoNativeEngineImpl::getVersion() {
  KLOGI(" %s", kVersion);
  return kVersion;
}

int32_t KivoNativeEngineImpl::initialize(KivoUserInfo& userInfo) {
  KLOGI("KivoNativeEngineImpl::initialize");
  // The managers register with the signalling manager, whose dispatch lock is taken before the
  // engine's locks on the delivering thread: build them without holding the engine lock.
  if (initialized_.exchange(true)) {
    KLOGW("KivoNativeEngineImpl::initialize called again; the first initialisation stays");
    userInfo.sdkVersion = kVersion;
    return 0;
  }
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    user_ = userInfo;
    channel_.channelId.clear();
  }
  userInfo.sdkVersion = kVersion;
  answered_ = 0;
  calling_ = false;
  externalAudio_ = userInfo.externalAudio;

  signaling_ = std::make_unique<KivoSignalingChannelMgr>(&sendRelay_);
  const int32_t result = signaling_->init("vaynstj3", userInfo.deviceId, userInfo.userId, userInfo);
  if (result == 0) {
    callMgr_ = std::make_unique<KivoCallMgr>(signaling_.get());
    callMgr_->init(userInfo);
    callMgr_->registerHandler(this);
    channelMgr_ = std::make_unique<KivoChannelMgr>(signaling_.get());
    channelMgr_->init(userInfo);
    channelMgr_->registerHandler(this);
    messageMgr_ = std::make_unique<KivoMessageMgr>(signaling_.get());
    messageMgr_->init(userInfo);
    messageMgr_->registerHandler(this);
    reporter_ = std::make_unique<KivoQmReporter>();
    router_ = std::make_unique<KivoPingResultRouter>(reporter_.get(), messageMgr_.get());
    for (auto& p : probers_) {
      p = std::make_unique<KivoPing>(100);
      p->setHandler(this);
    }
    KLOGE("initialize success");
  }
  return result;
}

int32_t KivoNativeEngineImpl::initMediaEngine() {
  KLOGE("KivoNativeEngineImpl::initMediaEngine");
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  auto current = media();
  if (current) return 0;
  std::shared_ptr<KivoMediaEngine> engine(KivoMediaEngine_create());
  if (!engine) {
    KLOGE("KivoMediaEngineCreate fail");
    return -3;
  }
  engine->registerHandler(this);
  std::atomic_store(&media_, engine);
  if (engine->init(externalAudio_.load()) != 0) {
    KLOGE("media engine init error");
    return -1;
  }
  return 0;
}

void KivoNativeEngineImpl::deInitMediaEngine() {
  KLOGE("KivoNativeEngineImpl::deInitMediaEngine");
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  auto engine = std::atomic_exchange(&media_, std::shared_ptr<KivoMediaEngine>());
  if (engine) engine->unRegisterHandler();
  // A frame thread that still holds the engine releases the last reference.
}

int32_t KivoNativeEngineImpl::registerHandler(KivoNativeEngineHandler* handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handler_ = handler;
  return 0;
}

int32_t KivoNativeEngineImpl::unRegisterHandler() {
  std::unique_lock<std::mutex> lock(handlerMutex_);
  handler_ = nullptr;
  // Calls made by this very thread (unregistering from inside a report) cannot be waited for.
  const int own = t_handlerDepth;
  handlerIdle_.wait(lock, [&] { return activeHandlerCalls_ <= own; });
  return 0;
}

void KivoNativeEngineImpl::changeUserId(const std::string& userId) {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    user_.userId = userId;
  }
  if (signaling_) signaling_->changeUserId(userId);
  if (channelMgr_) channelMgr_->changeUserId(userId);
  if (messageMgr_) messageMgr_->changeUserId(userId);
  if (callMgr_) callMgr_->changeUserId(userId);
}

void KivoNativeEngineImpl::setCallTimeout(int32_t timeout) {
  if (callMgr_) callMgr_->setCallTimeout(timeout);
}

void KivoNativeEngineImpl::setBroadcastRole(int32_t role) {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    channel_.isBroadcaster = role == 1;
  }
  if (callMgr_) callMgr_->setBroadcastRole(role);
}

int32_t KivoNativeEngineImpl::setChannelProfile(int32_t profile, int32_t isVideoCall) {
  KLOGI("KivoNativeEngineImpl::setChannelProfile profile %d, isVideoCall %d", profile, isVideoCall);
  const char* callType = nullptr;
  int32_t mode = 0;
  switch (profile) {
    case 0: callType = "live"; mode = 1; break;
    case 1: callType = "chat"; mode = 0; break;
    case 2: callType = "conference"; mode = 2; break;
    default: break;
  }
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    channel_.allowVideo = isVideoCall;
    if (callType) channel_.callType = callType;
  }
  if (!callType) return -4;
  if (auto m = media()) m->setChannelProfile(mode, isVideoCall != 0);
  return 0;
}

void KivoNativeEngineImpl::setCaptureVideoOrientation(int32_t orientation) {
  if (auto m = media()) m->setCaptureVideoOrientation(orientation);
}

int32_t KivoNativeEngineImpl::setVideoProfile(int32_t profile, bool isSwap, int32_t captureType) {
  KLOGI("KivoNativeEngineImpl::setVideoProfile%d, swap %d", profile, isSwap ? 1 : 0);
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  VideoProfile p{};
  if (!LookUpVideoProfile(profile, p)) return -4;
  int32_t w = isSwap ? p.height : p.width;
  int32_t h = isSwap ? p.width : p.height;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    channel_.width = w;
    channel_.height = h;
    channel_.fps = p.fps;
  }
  if (auto m = media()) m->setVideoProfile(w, h, p.fps, captureType);
  return 0;
}

std::string KivoNativeEngineImpl::createChannel(const std::string& outerBizId) {
  const KivoUserInfo user = userCopy();
  const std::string id = KivoMd5Hex(user.deviceId + user.appkey + user.serviceName + std::to_string(WallClockMs()));
  KLOGI("KivoNativeEngineImpl::createChannel %s", id.c_str());
  std::lock_guard<std::mutex> state(stateMutex_);
  channel_.outerBizId = outerBizId;
  return id;
}

int32_t KivoNativeEngineImpl::joinChannel(const std::string& channelId) {
  KLOGI("KivoNativeEngineImpl::joinChannel %s", channelId.c_str());
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KivoChannelConfig config;
  std::string current;
  bool accepted = false;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    current = channel_.channelId;
    if (current.empty() && !channelId.empty()) {
      channel_.channelId = channelId;
      probeTargets_.clear();
      config = channel_;
      accepted = true;
    }
  }
  if (!accepted) {
    KLOGE("KivoNativeEngineImpl::joinChannel %s, should leaveChannel %s first", channelId.c_str(), current.c_str());
    if (auto h = handler()) h->onError(4, -1, "joinChannel fail");
    return -11;
  }
  const int64_t now = Now();
  stepTime_ = now;
  joinTime_ = now;
  if (!channelMgr_) return -1;
  return channelMgr_->joinChannel(config);
}

int32_t KivoNativeEngineImpl::leaveChannel(const std::string& ext) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  std::string kept;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    kept = channel_.channelId;
    KLOGI("KivoNativeEngineImpl::leaveChannel %s", kept.c_str());
    if (kept.empty()) return -11;
    channel_.channelId.clear();
  }
  joined_ = false;
  calling_ = false;
  // The external-audio flag stays: it belongs to the session, and a media engine started later
  // in this session must still take the host's audio.
  if (messageMgr_) messageMgr_->stopTimer();
  if (signaling_) signaling_->leave();
  if (auto m = media()) {
    std::lock_guard<std::mutex> media(mediaMutex_);
    m->closePeerConnection();
  }
  iceConnectedOnce_ = false;

  char text[64];
  snprintf(text, sizeof text, " m_channelMgr:[%p]", static_cast<void*>(channelMgr_.get()));
  trace(kept, std::string("KivoNativeEngineImpl leaveChannel ") + text);

  if (!channelMgr_) return -1;
  KLOGE("KivoNativeEngineImpl::leaveChannel 1");
  {
    std::lock_guard<std::mutex> wait(leaveMutex_);
    leaveReplied_ = false;
  }
  const int32_t result = channelMgr_->leaveChannel(kept, ext);
  {
    std::unique_lock<std::mutex> wait(leaveMutex_);
    if (!leaveCond_.wait_for(wait, std::chrono::milliseconds(kLeaveWaitMs), [this] { return leaveReplied_; }))
      KLOGW("KivoNativeEngineImpl::leaveChannel: no leave reply within %lld ms", static_cast<long long>(kLeaveWaitMs));
  }
  KLOGE("KivoNativeEngineImpl::leaveChannel 2");
  return result;
}

int32_t KivoNativeEngineImpl::setLocalView(KivoVideoView* view) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::setLocalView %p", static_cast<void*>(view));
  if (auto m = media()) m->setLocalView(view);
  return 0;
}

int32_t KivoNativeEngineImpl::setRemoteView(KivoVideoView* view) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::setRemoteView %p", static_cast<void*>(view));
  if (auto m = media()) m->setRemoteView(view);
  return 0;
}

int32_t KivoNativeEngineImpl::startPreview() {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::startPreview");
  if (auto m = media()) m->startPreview();
  return 0;
}

int32_t KivoNativeEngineImpl::stopPreview() {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::stopPreview");
  if (auto m = media()) m->stopPreview();
  return 0;
}

int32_t KivoNativeEngineImpl::muteLocalAudioStream(bool mute) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::muteLocalAudioStream %d", mute ? 1 : 0);
  auto m = media();
  if (!m) return 0;
  const bool ok = m->muteLocalAudioStream(mute);
  char text[32];
  snprintf(text, sizeof text, "result:[%d]", ok ? 1 : 0);
  trace(currentChannelId(), std::string("KivoNativeEngineImpl muteLocalAudioStream ") + text);
  return ok ? 0 : -1;
}

int32_t KivoNativeEngineImpl::muteRemoteAudioStream(bool mute) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::muteRemoteAudioStream %d", mute ? 1 : 0);
  if (auto m = media()) m->muteRemoteAudioStream(mute);
  return 0;
}

int32_t KivoNativeEngineImpl::muteLocalVideoStream(bool mute) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::muteLocalVideoStream %d", mute ? 1 : 0);
  if (auto m = media()) m->muteLocalVideoStream(mute);
  return 0;
}

int32_t KivoNativeEngineImpl::muteRemoteVideoStream(bool mute) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::muteRemoteVideoStream %d", mute ? 1 : 0);
  if (auto m = media()) m->muteRemoteVideoStream(mute);
  return 0;
}

int32_t KivoNativeEngineImpl::switchCamera() {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::switchCamera");
  if (auto m = media()) m->switchCamera();
  return 0;
}

int32_t KivoNativeEngineImpl::swapScreen() {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::swapScreen");
  if (auto m = media()) m->swapScreen();
  return 0;
}

int32_t KivoNativeEngineImpl::enableFaceBeauty(bool enabled) {
  faceBeauty_ = enabled && !faceBeautyDisabled_.load();
  return 0;
}

int32_t KivoNativeEngineImpl::setEnableSpeakerphone(bool enabled) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::setEnableSpeakerphone %d", enabled ? 1 : 0);
  if (auto m = media()) m->setEnableSpeakerphone(enabled);
  return 0;
}

bool KivoNativeEngineImpl::isSpeakerphoneEnabled() {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  auto m = media();
  return m ? m->isSpeakerphoneEnabled() : false;
}

int32_t KivoNativeEngineImpl::setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled,
                                                         bool renderByUser) {
  KLOGI("[KIVO] setAVCaptureCallbackSwitch source:[%d], mediaType:[%d],enabled:[%d], renderByUser:[%d]", source,
        mediaType, enabled ? 1 : 0, renderByUser ? 1 : 0);
  if (source == 0 && mediaType == 0) captureCallback_ = enabled;
  auto m = media();
  // Without a media engine the switch is only recorded.
  return m ? m->setAVCaptureCallbackSwitch(source, mediaType, enabled, renderByUser) : -1;
}

int32_t KivoNativeEngineImpl::sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) {
  const int64_t stamp = frameStamp_.exchange(0);
  if (stamp != 0) videoFrameProcessedTimeMs_ = static_cast<int32_t>(Now() - stamp);
  if (auto m = media()) m->sendVideoFrame(frame, rotation);
  return 0;
}

int32_t KivoNativeEngineImpl::sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample,
                                                 uint32_t channels, uint32_t samplesPerSec, uint16_t delayMS) {
  if (auto m = media()) m->sendFakeAudioFrame(data, samples, bytesPerSample, channels, samplesPerSec, delayMS);
  return 0;
}

int32_t KivoNativeEngineImpl::sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                                                 const uint8_t* v) {
  if (auto m = media()) m->sendFakeVideoFramePreprocessed(width, height, y, u, v);
  return 0;
}

int32_t KivoNativeEngineImpl::setCameraDeviceId(const std::string& deviceId) {
  if (auto m = media()) m->setCameraDeviceId(deviceId);
  return 0;
}

int32_t KivoNativeEngineImpl::setBroadcastConfig(const KivoBroadcastConfig& config) {
  KLOGI("KivoNativeEngineImpl::setBroadcastConfig rtmpUrl %s", config.rtmpUrl.c_str());
  std::lock_guard<std::mutex> state(stateMutex_);
  channel_.rtmpUrl = config.rtmpUrl;
  channel_.bitrate = config.bitrate;
  return 0;
}

KivoLayoutItem KivoNativeEngineImpl::ScaleLayoutItem(const KivoLayoutItem& item, int32_t width, int32_t height) {
  auto scale = [](int32_t frame, int32_t perMille) {
    const int64_t v = static_cast<int64_t>(frame) * perMille / 1000;
    return static_cast<int32_t>(v) & ~1;
  };
  KivoLayoutItem out = item;
  out.x = scale(width, item.x);
  out.y = scale(height, item.y);
  out.width = scale(width, item.width);
  out.height = scale(height, item.height);
  return out;
}

int32_t KivoNativeEngineImpl::setVideoLayout(const KivoVideoLayout& layout) {
  KLOGI("KivoNativeEngineImpl::setVideoLayout size %d", static_cast<int>(layout.items.size()));
  KivoVideoLayout kept;
  std::string channelId;
  int32_t w, h;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    w = channel_.width;
    h = channel_.height;
    channelId = channel_.channelId;
  }
  for (const auto& item : layout.items) {
    const KivoLayoutItem s = ScaleLayoutItem(item, w, h);
    KLOGI("KivoNativeEngineImpl::setVideoLayout, uid:%s, x:%d->%d, y:%d->%d, z:%d, width:%d->%d, height:%d->%d",
          item.uid.c_str(), item.x, s.x, item.y, s.y, item.z, item.width, s.width, item.height, s.height);
    kept.items.push_back(s);
  }
  kept.bgColor = layout.bgColor;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    channel_.layout = kept;
  }
  if (messageMgr_) messageMgr_->sendVideoLayout(channelId, kept);
  return 0;
}

int32_t KivoNativeEngineImpl::call(const std::string& channelId, const std::string& remoteUserId,
                                   const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::call channelId %s, remoteUserId %s, extension %s", channelId.c_str(),
        remoteUserId.c_str(), ext.c_str());
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  if (auto m = media()) m->resetRemoteViewParam();
  trace(channelId, "KivoNativeEngineImpl call remoteUserID" + remoteUserId);
  calling_ = true;
  if (!callMgr_) return -10;
  KivoChannelConfig config;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    config = channel_;
  }
  return callMgr_->call(channelId, remoteUserId, ext, config);
}

int32_t KivoNativeEngineImpl::invite(const std::string& channelId, const std::string& remoteUserId,
                                     const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::invite channelId %s, remoteUserId %s, extension %s", channelId.c_str(),
        remoteUserId.c_str(), ext.c_str());
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  if (!callMgr_) return -10;
  int32_t allowVideo;
  std::string biz;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    allowVideo = channel_.allowVideo;
    biz = channel_.outerBizId;
  }
  return callMgr_->invite(channelId, remoteUserId, ext, allowVideo, biz);
}

int32_t KivoNativeEngineImpl::answer(const std::string& channelId, const std::string& callId,
                                     const std::string& remoteUserId, int32_t answerValue, const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::answer channelId %s, callId %s, remoteUserId %s, answer %d", channelId.c_str(),
        callId.c_str(), remoteUserId.c_str(), answerValue);
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  if (answerValue == 1) answered_ = 1;
  trace(channelId, "KivoNativeEngineImpl answer callID:" + callId);
  if (!callMgr_) return -10;
  return callMgr_->answer(channelId, callId, remoteUserId, answerValue, ext);
}

int32_t KivoNativeEngineImpl::kick(const std::string& channelId, const std::string& remoteUserId,
                                   const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::kick channelId %s, remoteUserId %s", channelId.c_str(), remoteUserId.c_str());
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  int32_t expected = 1;
  if (!answered_.compare_exchange_strong(expected, 0)) return 0;
  if (!callMgr_) return -10;
  return callMgr_->kick(channelId, remoteUserId, ext);
}

int32_t KivoNativeEngineImpl::cancelCall(const std::string& channelId, const std::string& remoteUserId,
                                         const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::cancelCall channelId %s, remoteUserId %s", channelId.c_str(), remoteUserId.c_str());
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  calling_ = false;
  if (!callMgr_) return -10;
  return callMgr_->cancelCall(channelId, remoteUserId, ext);
}

int32_t KivoNativeEngineImpl::getChannelUserList(const std::string& channelId) {
  std::lock_guard<std::recursive_mutex> lock(engineMutex_);
  KLOGI("KivoNativeEngineImpl::getChannelUserList channelId %s", channelId.c_str());
  if (!channelMgr_) return -10;
  return channelMgr_->getChannelUserList(channelId);
}

void KivoNativeEngineImpl::onRecvSignalingMessage(const std::string& message) {
  KLOGD("KivoNativeEngineImpl::onRecvSignalingMessage %s", message.c_str());
  if (signaling_) signaling_->recvMessage(message);
}

// ---- helpers

std::string KivoNativeEngineImpl::currentChannelId() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return channel_.channelId;
}

KivoUserInfo KivoNativeEngineImpl::userCopy() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return user_;
}

KivoChannelConfig KivoNativeEngineImpl::channelConfig() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return channel_;
}

std::string KivoNativeEngineImpl::currentCallId() {
  std::lock_guard<std::mutex> state(stateMutex_);
  return callId_;
}

void KivoNativeEngineImpl::trace(const std::string& channelId, const std::string& text) {
  const KivoUserInfo user = userCopy();
  MakeTraceEvent(user.userId, user.deviceId, channelId, text);
}

void KivoNativeEngineImpl::reportStatus(int32_t status) {
  if (messageMgr_) messageMgr_->reportStatus(currentChannelId(), status);
}

void KivoNativeEngineImpl::sendIceRecord(const char* code, int64_t cost) {
  KivoQmRecord record;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    record["pid"] = user_.userId;
    record["cid"] = channel_.channelId;
  }
  record["mtp"] = "ice";
  record["val"] = code;
  record["cost"] = std::to_string(cost);
  KivoSendQmData(record);
}

void KivoNativeEngineImpl::uploadIceCostTimeQmData(const char* code, const char* stepName) {
  const int64_t now = Now();
  const int64_t cost = now - stepTime_.exchange(now);
  sendIceRecord(code, cost);
  KLOGE("KivoNativeEngineImpl::connection step %s cost time %lums", stepName, static_cast<unsigned long>(cost));
}

void KivoNativeEngineImpl::startTurnProbe(int index) {
  KivoPing* p = probers_[index].get();
  if (!p || p->running() || probesDisabled_.load()) return;
  KivoPingRequest request;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    request.targets = probeTargets_;
  }
  if (request.targets.empty()) return;
  request.kind = index;
  request.interval = probeInterval_.load();
  p->start(request);
}

std::string KivoNativeEngineImpl::TurnHost(const std::string& address) {
  const size_t first = address.find(':');
  if (first == std::string::npos) return address;
  const size_t last = address.rfind(':');
  if (first == last) return address.substr(first + 1);
  return address.substr(first + 1, last - first - 1);
}

int32_t KivoNativeEngineImpl::LastmileQuality(uint32_t availableSendBandwidth, int32_t minBitrate) {
  const int64_t minimum = static_cast<uint32_t>(minBitrate);
  const int64_t limit = minimum * 120 / 100;
  const int64_t b = availableSendBandwidth;
  if (b >= limit) return 0;
  if (b >= minimum) return 1;
  return 2;
}

// ---- channel flow

void KivoNativeEngineImpl::onJoinChannel(const std::string& channelId, int32_t result,
                                         const KivoJoinChannelResult& r) {
  KLOGI("KivoNativeEngineImpl::onJoinChannel %s, result %d", channelId.c_str(), result);
  if (currentChannelId().empty()) return;
  auto h = handler();
  if (result != 0 && result != 2000) {
    if (h) {
      reportStatus(2);
      h->onError(5, result, r.errorMsg);
    }
    KLOGE("result %d, return", result);
    return;
  }
  if (result == 2000 && h) h->onWarning(2, 2000, r.errorMsg);

  uploadIceCostTimeQmData("1", "joinChannel");
  joined_ = true;
  iceFailed_ = false;

  KivoPeerConnectionConfig config;
  std::vector<KivoPingTarget> targets;
  for (const auto& server : r.turnServers) {
    config.turnServers.push_back(server);
    KLOGI("turn server:%s", server.address.c_str());
    KivoPingTarget t;
    t.ip = TurnHost(server.address);
    t.port = "3578";
    t.set = "TURNSPEED";
    t.packetsCount = 10;
    targets.push_back(t);
  }
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    probeTargets_.insert(probeTargets_.end(), targets.begin(), targets.end());
    channel_.minBitrate = r.minBitrate;
  }
  probesDisabled_ = r.dapt;
  probeInterval_ = r.vmi;
  startTurnProbe(1);

  config.kivoThresholdNetworkGood = r.thresholdNetworkGood;
  config.kivoThresholdNetworkBad = r.thresholdNetworkBad;
  config.kivoGccSpeedUpRate = r.gccSpeedUpRate;
  config.kivoGccSpeedDownRate = r.gccSpeedDownRate;
  config.startBitrate = r.startBitrate;
  config.minBitrate = r.minBitrate;
  config.maxBitrate = r.maxBitrate;
  config.fps = r.fps;
  config.gop2 = r.gop2;
  config.gccS = r.gccS;
  config.gccRtt = r.gccRtt;
  config.gccLoss = r.gccLoss;
  config.anack = r.anack;
  config.afec = r.afec;
  config.afecrate = r.afecrate;
  config.ffmf = r.ffmf;
  config.ffmt = r.ffmt;
  config.enqp = r.enqp;
  config.encpu = r.encpu;
  config.maxqp = r.maxqp;
  config.minqp = r.minqp;
  config.ns = r.ns;

  bool created = true;
  if (auto m = media()) {
    std::lock_guard<std::mutex> lock(mediaMutex_);
    created = m->createPeerConnection(config);
    if (created) m->createOffer();
  }
  if (!created) {
    KLOGE("createPeerConnection error, callback and return");
    if (auto hh = handler()) hh->onError(13, -1, "Creat PeerConnection Failed");
    return;
  }
  if (reporter_) reporter_->setIds(r.outerBizId, channelId, userCopy().userId);
}

void KivoNativeEngineImpl::onLeaveChannel(const std::string& channelId, int32_t result, const std::string& ext) {
  KLOGI("KivoNativeEngineImpl::onLeaveChannel %s, result %d", channelId.c_str(), result);
  {
    std::lock_guard<std::mutex> wait(leaveMutex_);
    leaveReplied_ = true;
  }
  leaveCond_.notify_all();
  auto h = handler();
  if (result == 0) {
    if (h) h->onLeaveChannel(ext);
  } else {
    if (h) h->onError(5, result, channelId);
    KLOGE("result %d, return", result);
  }
}

void KivoNativeEngineImpl::onUserJoinedChannel(const std::string& channelId, const std::string& remoteUserId) {
  KLOGD("KivoNativeEngineImpl::onUserJoinedChannel %s, remoteUserId %s", channelId.c_str(), remoteUserId.c_str());
  if (currentChannelId().empty()) return;
  if (auto h = handler()) h->onUserJoinedChannel(remoteUserId);
}

void KivoNativeEngineImpl::onUserLeftChannel(const std::string& channelId, const std::string& remoteUserId,
                                             int32_t leftReason, const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::onUserLeftChannel %s, remoteUserId %s, leftReason %d", channelId.c_str(),
        remoteUserId.c_str(), leftReason);
  if (currentChannelId().empty()) return;
  if (auto h = handler()) h->onUserLeftChannel(remoteUserId, leftReason == 3 ? 0 : 1, ext);
}

void KivoNativeEngineImpl::onChannelClosed(const std::string& channelId, const std::string& reason,
                                           int32_t closeReason, const std::string& ext) {
  KLOGI("KivoNativeEngineImpl::onChannelClosed %s, reason %s, closeReason %d", channelId.c_str(), reason.c_str(),
        closeReason);
  if (currentChannelId().empty()) return;
  if (auto h = handler()) h->onChannelClosed(channelId, reason, closeReason, ext);
}

void KivoNativeEngineImpl::onChannelUserList(const std::vector<KivoChannelUser>& users) {
  KLOGI("KivoNativeEngineImpl::onChannelUserList channelId %s, userList size %d", currentChannelId().c_str(),
        static_cast<int>(users.size()));
  if (auto h = handler()) h->onChannelUserList(users);
}

// ---- call flow

void KivoNativeEngineImpl::onCall(const std::string& channelId, const std::string& callId, const std::string& userId,
                                  int32_t result, const std::string& errorMsg, const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::onCall channelId %s, callId %s, userId %s, result %d, errorMsg %s", channelId.c_str(),
        callId.c_str(), userId.c_str(), result, errorMsg.c_str());
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    callId_ = callId;
  }
  if (auto h = handler()) h->onCall(channelId, callId, userId, result, errorMsg, ext);
}

void KivoNativeEngineImpl::onInvite(const std::string& channelId, const std::string& callId,
                                    const std::string& userId, int32_t result, const std::string& errorMsg,
                                    const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::onInvite channelId %s, callId %s, userId %s, result %d, errorMsg %s",
        channelId.c_str(), callId.c_str(), userId.c_str(), result, errorMsg.c_str());
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    callId_ = callId;
  }
  if (auto h = handler()) h->onInvite(channelId, callId, userId, result, errorMsg, ext);
}

void KivoNativeEngineImpl::onCalled(const std::string& serviceName, const std::string& channelId,
                                    const std::string& callId, const std::string& userId, bool isVideoCall,
                                    bool isChat, int32_t role, const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::onCalled serviceName %s, channelId %s, callId %s, userId %s, isVideoCall %d",
        serviceName.c_str(), channelId.c_str(), callId.c_str(), userId.c_str(), isVideoCall ? 1 : 0);
  if (calling_.load() && callMgr_) {
    callMgr_->answer(channelId, callId, userId, 2, "busy");
    return;
  }
  std::string local;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    callId_ = callId;
    local = user_.serviceName;
  }
  trace(channelId, "KivoNativeEngineImpl onCalled callID: " + callId + ", serviceName:" + serviceName +
                       ", LocalserviceName:" + local);
  if (serviceName != local) return;
  if (auto h = handler()) h->onCalled(channelId, callId, userId, isVideoCall, isChat, role, ext);
}

void KivoNativeEngineImpl::onInvited(const std::string& serviceName, const std::string& channelId,
                                     const std::string& callId, const std::string& userId, bool isVideoCall,
                                     const std::string& outerBizId, const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::onInvited serviceName %s, channelId %s, userId %s, isVideoCall %d",
        serviceName.c_str(), channelId.c_str(), userId.c_str(), isVideoCall ? 1 : 0);
  std::string local;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    callId_ = callId;
    local = user_.serviceName;
  }
  if (serviceName != local) return;
  if (auto h = handler()) h->onInvited(channelId, callId, userId, isVideoCall, ext);
}

void KivoNativeEngineImpl::onCallTimeout(const std::string& channelId, const std::string& remoteUserId) {
  KLOGD("KivoNativeEngineImpl::onCallTimeout channelId %s, remoteUserId %s", channelId.c_str(), remoteUserId.c_str());
  calling_ = false;
  if (auto h = handler()) h->onCallTimeout(channelId, remoteUserId);
}

void KivoNativeEngineImpl::onAnswer(const std::string& channelId, const std::string& callId, int32_t errorCode,
                                    const std::string& errorMsg, const std::string& ext) {
  KLOGI("KivoNativeEngineImpl::onAnswer channelId %s, callId %s, errorCode %d errorMsg %s", channelId.c_str(),
        callId.c_str(), errorCode, errorMsg.c_str());
  auto h = handler();
  if (!h) return;
  trace(channelId, "KivoNativeEngineImpl onAnswer callID: " + callId);
  if (errorCode != 0)
    h->onError(15, errorCode, errorMsg);
  else
    h->onAnswer(channelId, callId, 0, errorMsg, ext);
}

void KivoNativeEngineImpl::onAnswered(const std::string& channelId, const std::string& callId,
                                      const std::string& userId, int32_t answerValue, int32_t role,
                                      const std::string& ext) {
  KLOGD("KivoNativeEngineImpl::onAnswered channelId %s, callId %s, userId %s, answer %d", channelId.c_str(),
        callId.c_str(), userId.c_str(), answerValue);
  if (answerValue == 1) answered_ = 1;
  calling_ = false;
  if (auto h = handler()) h->onAnswered(channelId, callId, userId, answerValue, role, ext);
}

void KivoNativeEngineImpl::onKicked(const std::string& channelId, const std::string& userId, const std::string& ext) {
  KLOGE("KivoNativeEngineImpl::onKicked channelId %s, userId %s", channelId.c_str(), userId.c_str());
  auto h = handler();
  if (!h) return;
  trace(channelId, "KivoNativeEngineImpl onKicked callID: " + currentCallId());
  h->onKicked(channelId, userId, ext);
}

void KivoNativeEngineImpl::onKick(const std::string& channelId, const std::string& userId, int32_t errorCode,
                                  const std::string& errorMsg, const std::string& ext) {
  KLOGE("KivoNativeEngineImpl::onKick channelId %s, userId %s", channelId.c_str(), userId.c_str());
  auto h = handler();
  if (!h) return;
  trace(channelId, "KivoNativeEngineImpl onKick callID: " + currentCallId());
  if (errorCode != 0)
    h->onError(14, errorCode, errorMsg);
  else
    h->onKick(channelId, userId, 0, errorMsg, ext);
}

void KivoNativeEngineImpl::onCanceledCall(const std::string& channelId, const std::string& userId, int32_t reason,
                                          const std::string& ext) {
  KLOGE("KivoNativeEngineImpl::onCanceledCall channelId %s, userId %s", channelId.c_str(), userId.c_str());
  auto h = handler();
  if (!h) return;
  trace(channelId, "KivoNativeEngineImpl onCanceledCall callID: " + currentCallId());
  h->onCanceledCall(channelId, userId, reason, ext);
}

void KivoNativeEngineImpl::onCancelCall(const std::string& channelId, const std::string& userId, int32_t errorCode,
                                        const std::string& errorMsg, const std::string& ext) {
  KLOGE("KivoNativeEngineImpl::onCancelCall channelId %s, userId %s", channelId.c_str(), userId.c_str());
  auto h = handler();
  if (!h) return;
  trace(channelId, "KivoNativeEngineImpl onCancelCall callID: " + currentCallId());
  if (errorCode != 0)
    h->onError(16, errorCode, errorMsg);
  else
    h->onCancelCall(channelId, userId, 0, errorMsg, ext);
}

// ---- negotiation, connection and statistics glue

void KivoNativeEngineImpl::onLocalSdpReady(const std::string& sdp, bool isOffer) {
  if (messageMgr_) messageMgr_->sendSdp(currentChannelId(), sdp, isOffer ? 1 : 0);
}

void KivoNativeEngineImpl::onLocalCandidateReady(const std::string& sdpMid, int32_t sdpMLineIndex,
                                                 const std::string& candidate) {
  if (messageMgr_) messageMgr_->sendCandidate(currentChannelId(), sdpMid, sdpMLineIndex, candidate);
}

void KivoNativeEngineImpl::onLocalSdpCandidatesReady(const KivoSdpInfo& sdp,
                                                     const std::vector<KivoCandidateInfo>& candidates,
                                                     int32_t result) {
  KLOGI("KivoNativeEngineImpl::onLocalSdpCandidatesReady result %d", result);
  uploadIceCostTimeQmData("2", "generate local sdp&candidate");
  if (result == 0) {
    if (messageMgr_) messageMgr_->sendSdpCandidate(currentChannelId(), sdp, candidates);
    return;
  }
  if (joined_.load()) startTurnProbe(2);
  reportStatus(10);
  if (auto h = handler()) h->onError(6, result, "Generate local sdp & candidate timeout");
}

void KivoNativeEngineImpl::onReceiveSdpCandidates(const std::string& channelId, const KivoSdpInfo& sdp,
                                                  const std::vector<KivoCandidateInfo>& candidates) {
  KLOGI("KivoNativeEngineImpl::onReceiveSdpCandidates %s", channelId.c_str());
  if (channelId == "timeout") {
    if (auto h = handler()) h->onError(7, -1, "Receive SDP & candidate timeout");
    return;
  }
  const std::string current = currentChannelId();
  if (current.empty() || current != channelId) {
    KLOGE("channelId %s", channelId.c_str());
    return;
  }
  uploadIceCostTimeQmData("3", "receive sdp&candidate");
  if (auto m = media()) {
    std::lock_guard<std::mutex> lock(mediaMutex_);
    m->setRemoteSdpCandidates(sdp, candidates);
  }
}

void KivoNativeEngineImpl::OnIceConnectionChange(int32_t state) {
  KLOGI("KivoNativeEngineImpl::OnIceConnectionChange %d", state);
  auto h = handler();
  if (state == 5) {
    reportStatus(22);
    if (h) h->onConnectionInterrupted();
  } else if (state == 4) {
    iceFailed_ = true;
    reportStatus(21);
    if (h) {
      if (joined_.load()) startTurnProbe(2);
      h->onConnectionLost();
    }
  } else if (state == 2 && !iceFailed_.load()) {
    const int64_t joinTime = joinTime_.load();
    if (h) h->onJoinChannelSuccess(currentChannelId(), static_cast<int32_t>(Now() - joinTime));
    if (!iceConnectedOnce_.exchange(true)) {
      uploadIceCostTimeQmData("4", "ice connection");
      const int64_t total = Now() - joinTime;
      sendIceRecord("0", total);
      KLOGE("KivoNativeEngineImpl::connection total cost time %lums", static_cast<unsigned long>(total));
    }
    reportStatus(20);
  }
}

void KivoNativeEngineImpl::onFirstLocalVideoFrame(int32_t width, int32_t height) {
  KLOGI("KivoNativeEngineImpl::onFirstLocalVideoFrame %d %d", width, height);
  if (auto h = handler()) h->onFirstLocalVideoFrame(width, height, static_cast<int32_t>(Now() - joinTime_.load()));
}

void KivoNativeEngineImpl::onFirstRemoteVideoFrame(int32_t width, int32_t height) {
  const int64_t now = Now();
  firstRemoteFrameTime_ = now;
  KLOGI("KivoNativeEngineImpl::onFirstRemoteVideoFrame %d %d", width, height);
  if (auto h = handler()) h->onFirstRemoteVideoFrame(width, height, static_cast<int32_t>(now - joinTime_.load()));
}

void KivoNativeEngineImpl::onRtcStats(KivoStatsSummary& summary, const KivoRtcStats& stats) {
  summary.duration = (Now() - firstRemoteFrameTime_.load()) / 1000;
  const int32_t processed = videoFrameProcessedTimeMs_.load();
  if (reporter_) {
    if (processed != 0) KLOGI("KivoNativeEngineImpl::onRtcStats m_videoFrameProcessedTimeMs %d", processed);
    KivoRtcStats copy = stats;
    copy.faceBeauty = faceBeauty_.load();
    copy.videoFrameProcessedTimeMs = static_cast<uint16_t>(processed & 0xffff);
    reporter_->BuildPerfReport(copy);
  }
  if (auto h = handler()) {
    h->onKivoStats(summary);
    int32_t minBitrate;
    {
      std::lock_guard<std::mutex> state(stateMutex_);
      minBitrate = channel_.minBitrate;
    }
    h->onLastmileQuality(LastmileQuality(static_cast<uint32_t>(stats.availableSendBandwidth), minBitrate));
  }
}

void KivoNativeEngineImpl::onVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) {
  if (!captureCallback_.load()) {
    if (auto m = media()) m->sendVideoFrame(frame, rotation);
    return;
  }
  if (frameCounter_.fetch_add(1) + 1 >= 10) {
    frameCounter_ = 0;
    frameStamp_ = Now();
  }
  if (auto h = handler()) h->onLocalVideoFrameCaptured(frame, rotation);
}

void KivoNativeEngineImpl::onRecvRemoteVideoData(int32_t type, int32_t width, int32_t height, const uint8_t* data,
                                                 uint32_t length, int32_t rotation) {
  if (auto h = handler()) h->onRecvRemoteVideoData(type, width, height, data, length, rotation);
}

void KivoNativeEngineImpl::onAudioFrameProcess(int32_t type, int16_t* samples, int32_t samplesPerChannel,
                                               int32_t sampleRate, bool stereo) {
  if (auto h = handler()) h->onAudioFrameProcess(type, samples, samplesPerChannel, sampleRate, stereo);
}

void KivoNativeEngineImpl::onTestSpeed(const std::vector<KivoPingTarget>& targets) {
  KivoPing* p = probers_[0].get();
  if (targets.empty() || !p || p->running()) return;
  KivoPingRequest request;
  request.targets = targets;
  request.kind = 0;
  request.interval = probeInterval_.load();
  p->start(request);
}

void KivoNativeEngineImpl::onRestart(const std::string& channelId) {
  if (channelId != currentChannelId()) return;
  if (auto h = handler()) h->onRestart();
}

void KivoNativeEngineImpl::onDisableFaceBeauty(bool disable) {
  KLOGE("KivoNativeEngineImpl::onDisableFaceBeauty %d", disable ? 1 : 0);
  faceBeautyDisabled_ = disable;
  enableFaceBeauty(faceBeauty_.load());
}

void KivoNativeEngineImpl::onDisableVideoPreProcess(bool disable) {
  KLOGE("KivoNativeEngineImpl::onDisableVideoPreProcess %d", disable ? 1 : 0);
  if (disable) captureCallback_ = false;
}

void KivoNativeEngineImpl::onPingResult(const KivoPingRequest& result) {
  // A pass without entries is not read at its first entry (see the router).
  if (router_) router_->route(result);
}

}  // namespace kivo
