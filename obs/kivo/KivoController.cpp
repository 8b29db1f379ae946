/*
 * Owns the process-wide engine and its settings, all guarded by mutex_. logon copies the settings
 * under that lock, then configures the engine unlocked while holding lifecycleMutex_. startLive
 * creates a channel, and onCreateChannelSuccess stores its id and joins it. Outgoing signalling is
 * handed to the host's notify manager, and incoming signalling enters through
 * recvExternalSignaling. switchLayout places the own and partner pictures, using the partner size
 * recorded by onRecvRemoteVideoData.
 */
#include "KivoController.h"

#include <obs.h>

#include "IPCClientManager.h"
#include "IpcNotifyMgr.h"
#include "IpcRecords.h"
#include "KivoLayout.h"
#include "KivoMgr.h"
#include "LinkMicSettings.h"
#include "switches.h"

namespace {

constexpr char kServiceName[] = "vorevore_live";
constexpr int32_t kLogLevelWarning = 30000;
constexpr int32_t kBroadcastBitrate = 1800000;
constexpr int32_t kAnchorProfile = 9;  // 1280 x 720 at 25
constexpr int32_t kGuestProfile = 11;  // 1024 x 768 at 25

// May be null; every caller checks before use.
std::shared_ptr<IpcNotifyMgr> Notify() { return IPCClientManager::instance()->GetNotifyMgr(); }

}  // namespace

std::shared_ptr<KivoController>& KivoController::Holder() {
  // The static initialiser runs once, so init has completed before any caller gets the pointer.
  static std::shared_ptr<KivoController> holder = [] {
    std::shared_ptr<KivoController> controller(new KivoController());
    controller->init();
    return controller;
  }();
  return holder;
}

KivoController* KivoController::sharedInstance() { return Holder().get(); }

void KivoController::init() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An engine that is already set is kept rather than replaced.
  if (!engine_) engine_ = ProductKivoEngine();
  options_ = kivo::KIVOEngineKitOptions::defaultOptions();
  options_.serviceName = kServiceName;
  // The application key comes from the settings at logon, on the UI thread.
}

std::shared_ptr<IKivoEngine> KivoController::getKivoEngine() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return engine_;
}

void KivoController::logon() {
  // The lifecycle lock is held for the whole set-up, so incoming signalling waits until the engine
  // is configured.
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
  std::shared_ptr<IKivoEngine> engine;
  kivo::KIVOEngineKitOptions options;
  std::string url;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!engine_) return;
    engine = engine_;
    options_.appKey = linkmic_settings::AppKey();
    options_.userId = userId_;
    options_.deviceId = deviceId_;
    // External audio is on only for role 0.
    options_.isExternalAudio = roleType_.load() == 0;
    options = options_;
    url = rtmpUrl_;
  }
  blog(LOG_INFO, "KivoController: logon as role %d", roleType_.load());
  // The controller's own shared pointer is passed as the engine's delegate.
  engine->sharedEngineWithOption(options, Holder());
  engine->setOutputLogLevel(kLogLevelWarning);
  engine->setBroadcastRole(roleType_.load());
  engine->setAVCaptureCallbackSwitch(1, 0, true, true);
  engine->setChannelProfile(0, true);
  kivo::KivoEngineKitBroadcastConfig config;
  config.rtmpUrl = url;
  config.bitrate = kBroadcastBitrate;
  engine->setBroadcastConfig(config);
  engine->setVideoProfile(switches::HasSwitch(switches::kAsFans) ? kGuestProfile : kAnchorProfile, false, 1);
}

void KivoController::startLive() {
  if (auto engine = getKivoEngine()) engine->createChannel(bizId());
}

void KivoController::stopLive() {
  if (auto engine = getKivoEngine()) {
    // The leave runs before the lifecycle lock is taken. Its reply arrives through
    // recvExternalSignaling, which takes that lock, so locking first would stall the reply.
    engine->leaveChannel("");
    std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
    // engine_ is not cleared, so getKivoEngine still returns this engine after destroy.
    engine->destroy();
  }
}

void KivoController::leaveChannel() {
  if (auto engine = getKivoEngine()) engine->leaveChannel("");
}

void KivoController::kick(const std::string& channelId, const std::string& remoteUserId) {
  if (auto engine = getKivoEngine()) engine->kick(channelId, remoteUserId, "");
}

void KivoController::switchLayout(bool ownPictureBig) {
  const std::string own = userId();
  const std::string remote = remoteUserId();
  int fansW = 0, fansH = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fansW = fansWidth_;
    fansH = fansHeight_;
  }
  // The own picture takes the big 1280x720 tile and the partner's last reported size the small
  // one, or the reverse. Before any remote frame that size is 0x0.
  if (ownPictureBig)
    switchLayout(1280, 720, own, fansW, fansH, remote);
  else
    switchLayout(fansW, fansH, remote, 1280, 720, own);
}

void KivoController::switchLayout(int bigWidth, int bigHeight, const std::string& bigUid, int smallWidth,
                                  int smallHeight, const std::string& smallUid) {
  std::string why;
  const auto layout = kivo_layout::TwoTiles({bigWidth, bigHeight, bigUid}, {smallWidth, smallHeight, smallUid}, &why);
  // On failure the reason is logged and the engine's current layout stays unchanged.
  if (!layout) {
    blog(LOG_WARNING, "KivoController: no video layout (big %dx%d, small %dx%d): %s", bigWidth, bigHeight,
         smallWidth, smallHeight, why.c_str());
    return;
  }
  if (auto engine = getKivoEngine()) engine->setVideoLayout(*layout);
}

void KivoController::recvExternalSignaling(const std::string& data) {
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
  if (auto engine = getKivoEngine()) engine->onRecvSignalingMessage(std::vector<uint8_t>(data.begin(), data.end()));
}

void KivoController::onSendingSignalingMessage(const std::string& cmd, const kivo::KivoSignalingParams& param,
                                               kivo::KivoSignalingSuccess onSuccess, kivo::KivoSignalingError) {
  const std::string data(param.data.begin(), param.data.end());
  // The payload carries relay credentials and ICE passwords: never its bytes in the log.
  blog(LOG_INFO, "KivoController: relay %s, channel %s, %zu bytes", cmd.c_str(), param.channelId.c_str(),
       data.size());
  // With no notify manager the message is dropped, yet onSuccess below still fires.
  if (auto notify = Notify()) notify->ReqLiveLinkCmd(cmd, param.channelId, param.requestId, data);
  // Reported as sent at once: the library never repeats a message for this host.
  if (onSuccess) onSuccess(param);
}

void KivoController::onCreateChannelSuccess(const std::string& channelId) {
  blog(LOG_INFO, "KivoController: channel created %s", channelId.c_str());
  // The id is stored before joining, so channelId() already holds it during the join.
  setChannelId(channelId);
  // Inside createChannel, on the thread that created it: joined at once.
  if (auto engine = getKivoEngine()) engine->joinChannel(channelId);
}

void KivoController::onChannelIdUpdated(const std::string& channelId) {
  blog(LOG_WARNING, "onChannelIdUpdated");
  setChannelId(channelId);
}

void KivoController::onKivoLog(const std::string& line) { blog(LOG_WARNING, "[kivo log]: %s", line.c_str()); }

void KivoController::onQmcommit(const std::string& module, const std::string& monitorPoint, const std::string& arg) {
  NtfQMUploadReq req;
  req.page = module;
  req.monitorPoint = monitorPoint;
  req.arg = arg;
  if (auto notify = Notify()) notify->ReqQMUpload(req);
}

// Each getter returns a copy and each setter assigns, both under mutex_.
#define KIVO_TEXT_PROPERTY(getter, setter, member)            \
  std::string KivoController::getter() const {              \
    std::lock_guard<std::mutex> lock(mutex_);                \
    return member;                                           \
  }                                                          \
  void KivoController::setter(const std::string& v) {        \
    std::lock_guard<std::mutex> lock(mutex_);                \
    member = v;                                              \
  }
KIVO_TEXT_PROPERTY(rtmpUrl, setRtmpUrl, rtmpUrl_)
KIVO_TEXT_PROPERTY(userId, setUserId, userId_)
KIVO_TEXT_PROPERTY(deviceId, setDeviceId, deviceId_)
KIVO_TEXT_PROPERTY(bizId, setBizId, bizId_)
KIVO_TEXT_PROPERTY(channelId, setChannelId, channelId_)
KIVO_TEXT_PROPERTY(remoteUserId, setRemoteUserId, remoteUserId_)
KIVO_TEXT_PROPERTY(callId, setCallId, callId_)
#undef KIVO_TEXT_PROPERTY

int KivoController::fansWidth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fansWidth_;
}
void KivoController::setFansWidth(int v) {
  std::lock_guard<std::mutex> lock(mutex_);
  fansWidth_ = v;
}
int KivoController::fansHeight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fansHeight_;
}
void KivoController::setFansHeight(int v) {
  std::lock_guard<std::mutex> lock(mutex_);
  fansHeight_ = v;
}

void KivoController::onRecvRemoteVideoData(int32_t, int32_t width, int32_t heigth, const uint8_t* const* yuv_date,
                                           uint32_t, int32_t) {
  // The size is recorded before the check below, so a 0x0 frame also resets what switchLayout
  // uses.
  setFansWidth(width);
  setFansHeight(heigth);
  // Frames with a non-positive size or no planes are not forwarded.
  if (width <= 0 || heigth <= 0 || !yuv_date) return;
  KivoMgr::instance()->RecvRemoteVideo(unsigned(width), unsigned(heigth), yuv_date);
}
