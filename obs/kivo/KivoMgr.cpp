/*
 * Drives a link-mic call for the host application. Identity and role setters forward to the
 * controller. StartCall dials, shows the calling state and runs a countdown. onAnswered and
 * StopLinkMic set the call status, and StopRemoteView closes the remote window. Local media leaves
 * through DeliverVideoFrame and DeliverAudioFrame, which cuts sound into 441-frame chunks inside
 * one buffer. Remote video enters the source the main window publishes through
 * PublishRemoteSource; one mutex guards that source for readers and writers.
 */
#include "KivoMgr.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <obs.h>
#include <util/platform.h>

#include <algorithm>
#include <cstring>

#include "KivoController.h"
#include "LinkMicMainWindow.h"
#include "SecretMask.h"
#include "SorviQMReporter.h"
#include "UiTask.h"
#include "base/time.h"
#include "http_util.h"

namespace {

KivoController* Controller() { return KivoController::sharedInstance(); }

// Builds the dial's extension JSON; the called guest's onCalled reads cid and liveUuid from it.
// Lengths are passed explicitly, so strings holding NUL bytes stay whole.
std::string DialExtension(const std::string& cid, const std::string& liveUuid) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("isLandscape");
  writer.Bool(true);
  writer.Key("cid");
  writer.String(cid.c_str(), static_cast<rapidjson::SizeType>(cid.size()));
  writer.Key("liveUuid");
  writer.String(liveUuid.c_str(), static_cast<rapidjson::SizeType>(liveUuid.size()));
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The guest's picture size goes with its answer.
std::string AnswerExtension() { return R"({"isLandscape":true,"width":1024,"height":768})"; }

// Fetches on the task pool so the caller never waits on the network. Success or failure reaches
// the main window on the UI loop, and the failure log masks the URL.
void DownloadAvatar(const std::string& url) {
  task_pool::PostTask(base::Closure([url] {
    std::string body;
    if (http_util::HttpGet(url, &body)) {
      hostlink::PostUiTask([body = std::move(body)] {
        if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->UpdateCalleeAvatar(body);
      });
      return;
    }
    blog(LOG_ERROR, "download avatar_url error,%s", SecretMask::LogText(url).c_str());
    hostlink::PostUiTask([] {
      if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->ResetCalleeAvatar();
    });
  }));
}

}  // namespace

KivoMgr* KivoMgr::instance() {
  // Created on first use and never deleted, so closures posted to either loop can call instance()
  // whenever they run.
  static KivoMgr* const mgr = new KivoMgr();
  return mgr;
}

KivoMgr::KivoMgr() : clock_(&os_gettime_ns) {}

void KivoMgr::RegisterWithHostLink() { SetHostLinkMic(instance()); }

// ---- Identity and forwarding ----------------------------------------------------

void KivoMgr::SetPushRtmpurl(const std::string& url) { Controller()->setRtmpUrl(url); }
void KivoMgr::SetDid(const std::string& did) { Controller()->setDeviceId(did); }
void KivoMgr::SetLocalUserId(const std::string& uid) { Controller()->setUserId(uid); }
// roleType 1 is the guest and 0 the anchor, the value IsAnchor and StopLinkMic test.
void KivoMgr::SetRole(Role role) { Controller()->setRoleType(role == Guest ? 1 : 0); }
void KivoMgr::SetBizId(const std::string& bizId) { Controller()->setBizId(bizId); }
void KivoMgr::Logon() { Controller()->logon(); }
void KivoMgr::Logout() { blog(LOG_INFO, "KivoMgr: logout"); }
void KivoMgr::StartLive() { Controller()->startLive(); }

void KivoMgr::StopLive() {
  blog(LOG_INFO, "KivoMgr: stop live");
  Controller()->stopLive();
}

void KivoMgr::QuitLinkMic() {
  blog(LOG_INFO, "KivoMgr: leave channel");
  Controller()->leaveChannel();
}

void KivoMgr::KickLinkMic() { Controller()->kick(Controller()->channelId(), Controller()->remoteUserId()); }
void KivoMgr::SwitchLayout(bool ownPictureBig) { Controller()->switchLayout(ownPictureBig); }
void KivoMgr::OnRecvPush(const std::string& bytes) { Controller()->recvExternalSignaling(bytes); }
std::string KivoMgr::GetRemoteUserId() const { return Controller()->remoteUserId(); }
LinkMicStatus KivoMgr::GetLinkMicStatus() const { return static_cast<LinkMicStatus>(status_.load()); }
void KivoMgr::SetLinkMicStatus(LinkMicStatus status) { status_.store(static_cast<int>(status)); }

void KivoMgr::ShowRemoteView() {
  if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->ShowLinkliveWnd();
}

obs_source* KivoMgr::GetRemoteSource() {
  // The main window publishes its remote window's source here, so any
  // thread may ask without reaching the window.
  std::lock_guard<std::mutex> lock(remoteSourceMutex_);
  // The caller receives its own reference and must release it; the result is null when nothing is
  // published.
  return remoteSource_ ? obs_source_get_ref(remoteSource_) : nullptr;
}

// ---- Call control ---------------------------------------------------------------

void KivoMgr::StartCall(std::string uid, const std::string& avatar_url, const std::string& nick) {
  // The host may send a dial at any time; without the main window there is
  // no live to name in the dial and no window to show the call in.
  if (!LinkMicMainWindow()) {
    blog(LOG_WARNING, "KivoMgr: dial refused, no main window");
    return;
  }
  // Runs before the in-call check, so a dial that is retried after a confirmed stop downloads the
  // avatar twice.
  DownloadAvatar(avatar_url);

  // StopLinkMic sets the status to Ended before returning, so the retry one second later takes the
  // dial path unless a new call began in between.
  if (GetLinkMicStatus() == LinkMicStatus::InCall) {
    if (!LinkMicMainWindow()->AskYesNo("ConfirmStartLinkMic.Text", "ConfirmStartLinkMic.Title")) return;
    StopLinkMic(false);
    task_pool::PostDelayedUITask(base::Closure([uid, avatar_url, nick] { instance()->StartCall(uid, avatar_url, nick); }),
                                 base::TimeDelta::FromSeconds(1));
    return;
  }

  KivoController* controller = Controller();
  controller->setRemoteUserId(uid);
  // Without an engine no dial is sent and no timeout is armed, yet the status still becomes
  // Calling and the window shows the callee.
  if (std::shared_ptr<IKivoEngine> engine = controller->getKivoEngine()) {
    std::string cid, liveUuid;
    if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->GetLiveMetaIds(&cid, &liveUuid);
    engine->call(controller->channelId(), uid, DialExtension(cid, liveUuid));
    // Records the dial per callee. Whichever of onAnswered and the 35-second OnCallTimeout finds
    // the entry first commits the call result and erases the entry, so the other one commits
    // nothing.
    pendingCalls_[uid] = base::Time::TickCount();
    task_pool::PostDelayedUITask(base::Closure([uid] { instance()->OnCallTimeout(uid); }),
                                 base::TimeDelta::FromSeconds(35));
  }
  SetLinkMicStatus(LinkMicStatus::Calling);
  if (ILinkMicMainWindow* main = LinkMicMainWindow()) {
    main->UpdateCalleeInfo(uid, nick, avatar_url);
    main->UpdateHoverMsgWndStatus(LinkMicStatus::Calling, 5);
  }
  ShowRemoteView();

  // The hover window starts at 5 just above, and OnCallingTimer's first tick then shows 4.
  countdownTicks_ = 0;
  // A tick already under way when the countdown was stopped or replaced
  // finds another generation (or no token) and shows nothing.
  const uint64_t generation = ++countdownGeneration_;
  countdownToken_ = task_pool::PostDelayedTaskEx(base::Closure([generation] {
                                                   hostlink::PostUiTask([generation] {
                                                     KivoMgr* mgr = instance();
                                                     if (mgr->countdownToken_ && generation == mgr->countdownGeneration_)
                                                       mgr->OnCallingTimer();
                                                   });
                                                 }),
                                                 base::TimeDelta::FromSeconds(1));
}

// Runs on the UI loop. An entry still present means no answer arrived, which is reported as result
// 2; neither the status nor the window changes.
void KivoMgr::OnCallTimeout(const std::string& uid) {
  auto it = pendingCalls_.find(uid);
  if (it == pendingCalls_.end()) return;
  SorviQMReporter::Instance()->CommitLinkMicCallResult(2);
  pendingCalls_.erase(it);
}

void KivoMgr::OnCallingTimer() {
  // Tick n, counting from 0, shows 4 - n, so the fifth tick shows 0. That tick also resets the
  // token, so any later tick finds no token and shows nothing.
  const int n = countdownTicks_++;
  if (4 - n <= 0) countdownToken_.reset();
  if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->UpdateHoverMsgWndStatus(GetLinkMicStatus(), 4 - n);
}

void KivoMgr::onAnswered(const std::string& channelId, const std::string& callId, const std::string& peerUserId,
                         int answer) {
  blog(LOG_INFO, "sorvi: onAnswered channelId=%s, callId=%s, peerUserId=%s, answer=%d", channelId.c_str(),
       callId.c_str(), peerUserId.c_str(), answer);
  // Any answer ends the countdown. The pending entry is matched by the peer's user id, so an
  // answer from a user who was not dialled commits no result.
  countdownToken_.reset();
  if (answer == 1) {
    SetLinkMicStatus(LinkMicStatus::InCall);
    if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->UpdateHoverMsgWndStatus(LinkMicStatus::InCall, 0);
  } else {
    SetLinkMicStatus(LinkMicStatus::Rejected);
    if (ILinkMicMainWindow* main = LinkMicMainWindow()) {
      main->ShowRejectByPeer();
      main->UpdateHoverMsgWndStatus(LinkMicStatus::Rejected, 0);
    }
  }
  auto it = pendingCalls_.find(peerUserId);
  if (it != pendingCalls_.end()) {
    // An accepted answer commits 0, any other value commits 1, beside the timeout's 2.
    SorviQMReporter::Instance()->CommitLinkMicCallResult(answer == 1 ? 0 : 1);
    pendingCalls_.erase(it);
  }
}

void KivoMgr::Redial() {
  const std::string remote = Controller()->remoteUserId();
  // Nothing happens when no remote user is set; the redial carries no avatar URL and no nick.
  if (!remote.empty()) StartCall(remote, "", "");
}

void KivoMgr::Answer(int answer_type) {
  KivoController* controller = Controller();
  std::shared_ptr<IKivoEngine> engine = controller->getKivoEngine();
  // With no engine, no answer is sent and the window is left unchanged.
  if (!engine) return;
  engine->answer(controller->channelId(), controller->callId(), controller->remoteUserId(), answer_type,
                 AnswerExtension());
  if (answer_type == Accept) {
    if (ILinkMicMainWindow* main = LinkMicMainWindow()) {
      main->ChangeLiveMode(0);
      main->ShowHoverMsgWnd();
    }
  } else {
    // For a guest, StopLinkMic(true) passes the close flag on to StopLinkMicAsFans.
    StopLinkMic(true);
  }
}

void KivoMgr::StopLinkMic(bool close) {
  // Without the main window nothing changes, not even the status.
  if (!LinkMicMainWindow()) return;
  KivoController* controller = Controller();
  if (controller->roleType() != 0) {
    LinkMicMainWindow()->StopLinkMicAsFans(close);
  } else {
    // Only the anchor acts on the status. A dial in progress is cancelled and its view closed. A
    // running call is kicked, and onKick closes the view when the kick succeeds. A rejected call
    // only loses its view.
    switch (GetLinkMicStatus()) {
      case LinkMicStatus::Calling:
      case LinkMicStatus::CallTimeout:
        if (std::shared_ptr<IKivoEngine> engine = controller->getKivoEngine())
          engine->cancelCall(controller->channelId(), controller->remoteUserId(), "");
        StopRemoteView();
        break;
      case LinkMicStatus::InCall:
        KickLinkMic();
        break;
      case LinkMicStatus::Rejected:
        StopRemoteView();
        break;
      case LinkMicStatus::Idle:
      case LinkMicStatus::Ended:
        break;
    }
  }
  // Every path past the window check, guest or anchor, ends with the status Ended, and the hover
  // window is told so.
  SetLinkMicStatus(LinkMicStatus::Ended);
  if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->UpdateHoverMsgWndStatus(LinkMicStatus::Ended, 0);
}

void KivoMgr::StopRemoteView() {
  ILinkMicMainWindow* main = LinkMicMainWindow();
  if (!main) return;
  if (Controller()->roleType() == 0) {
    SetLinkMicStatus(LinkMicStatus::Ended);
    main->SwitchRemoteLayout(false);
  }
  main->CloseLinkliveWnd();
  // Cleared so that the first remote frame of a later call writes its size into the source
  // settings again.
  remoteSizeAnnounced_.store(false);
}

// ---- Media hand-over ----------------------------------------------------------

namespace {
constexpr unsigned kChunkFrames = 441;  // 10 ms at 44,100 Hz
}  // namespace

void KivoMgr::DeliverVideoFrame(unsigned width, unsigned height, unsigned char** planes) {
  auto engine = Controller()->getKivoEngine();
  if (!engine || !planes) return;
  const uint8_t* const yuv[3] = {planes[0], planes[1], planes[2]};
  engine->sendFakeVideoFrame(static_cast<int32_t>(width), static_cast<int32_t>(height), yuv);
}

void KivoMgr::DeliverAudioFrame(const unsigned char* samples, unsigned frames, unsigned bytesPerFrame,
                                unsigned channels, unsigned sampleRate, uint64_t timestamp) {
  // The guest's sound is captured by the engine itself.
  if (!Controller()->getKivoEngine() || Controller()->roleType() == Guest) return;
  // With 4 bytes per sample frame, a chunk is 441 x 4 = 1764 bytes.
  const unsigned chunk = kChunkFrames * bytesPerFrame;
  // A chunk must fit the buffer with room to spare, or nothing could ever be
  // appended behind the unsent bytes.
  if (bytesPerFrame == 0 || chunk > unsigned(kAudioCapacity) / 2) {
    blog(LOG_WARNING, "KivoMgr: audio block dropped, %u bytes per sample frame", bytesPerFrame);
    return;
  }
  const uint64_t total = uint64_t(frames) * bytesPerFrame;
  // An empty block still runs the loop once, and that pass sends nothing new, because fewer than a
  // chunk's bytes are left unsent between calls.
  if (total > 0 && !samples) return;
  // Counts the bytes left unsent from earlier blocks, before this block is added. SendAudioChunks
  // uses it to decide the first chunk's delay.
  const int old = audioWrite_ - audioRead_;
  // A capture time stamp after now (device time stamps) counts as no delay.
  const uint64_t now = clock_.load()();
  // Converts nanoseconds to milliseconds: a now of 5,030,000,000 and a timestamp of 5,000,000,000
  // give 30 ms.
  const uint64_t delayMs = now > timestamp ? (now - timestamp) / 1000000 : 0;
  const unsigned delay = static_cast<unsigned>(std::min<uint64_t>(delayMs, 0x7fffffff));
  bool firstOfCall = true;

  // A block that does not fit behind the unsent bytes is taken piece by
  // piece, each piece as much as fits, its whole chunks sent before the next.
  uint64_t offset = 0;
  do {
    const int unsent = audioWrite_ - audioRead_;
    // SendAudioChunks leaves fewer than one chunk unsent, and a chunk is at most half the
    // capacity. Each piece therefore has room for over half the buffer, and the loop always
    // advances.
    const int n = static_cast<int>(std::min<uint64_t>(total - offset, uint64_t(kAudioCapacity - unsent)));
    // When the piece would reach the end of the buffer, the unsent bytes are first moved to the
    // front with the read position reset to 0, and the piece is copied behind them.
    if (kAudioCapacity - audioWrite_ > n) {
      if (n > 0) memcpy(audioBuffer_.get() + audioWrite_, samples + offset, size_t(n));
    } else {
      memmove(audioBuffer_.get(), audioBuffer_.get() + audioRead_, size_t(unsent));
      audioRead_ = 0;
      audioWrite_ = unsent;
      if (n > 0) memcpy(audioBuffer_.get() + audioWrite_, samples + offset, size_t(n));
    }
    audioWrite_ += n;
    offset += uint64_t(n);
    SendAudioChunks(bytesPerFrame, channels, sampleRate, old, delay, &firstOfCall);
  } while (offset < total);
  lastAudioDelay_ = static_cast<int>(delay);
}

void KivoMgr::SendAudioChunks(unsigned bytesPerFrame, unsigned channels, unsigned sampleRate, int old,
                              unsigned delay, bool* firstOfCall) {
  const int chunk = static_cast<int>(kChunkFrames * bytesPerFrame);
  auto engine = Controller()->getKivoEngine();
  // Sends every whole chunk and leaves the remainder, fewer than chunk bytes, for the next block.
  while (audioWrite_ - audioRead_ >= chunk) {
    // At least half of the first chunk holds the previous block's samples:
    // it carries the previous delay.
    unsigned value = delay;
    // Only the first chunk sent during one DeliverAudioFrame call can take lastAudioDelay_ plus
    // 23; every later chunk carries this block's delay.
    if (*firstOfCall && old >= chunk / 2) value = static_cast<unsigned>(lastAudioDelay_) + 23;
    *firstOfCall = false;
    // Without an engine the chunk is still consumed, so unsent bytes do not pile up.
    if (engine)
      engine->sendFakeAudioFrame(audioBuffer_.get() + audioRead_, kChunkFrames, bytesPerFrame, channels, sampleRate,
                                 static_cast<uint16_t>(value));
    audioRead_ += chunk;
  }
}

void KivoMgr::PublishRemoteSource(obs_source* source) {
  // The published pointer owns a reference taken before the lock. The old pointer is swapped out
  // under the lock, so readers, who hold the same lock, do not see it after its release.
  obs_source* held = source ? obs_source_get_ref(source) : nullptr;
  obs_source* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(remoteSourceMutex_);
    previous = remoteSource_;
    remoteSource_ = held;
  }
  // Released outside the lock: the last release may destroy the source.
  obs_source_release(previous);
}

void KivoMgr::RecvRemoteVideo(unsigned width, unsigned height, const unsigned char* const* planes) {
  if (!planes) return;
  // The frame goes to the published source under the publishing lock, with
  // no reference of this thread's own: the source's last reference is never
  // dropped here, and whoever withdraws the source takes the lock after the
  // last frame went in, before it releases the source (libobs frees the
  // source's cached frames on its destruction thread).
  std::lock_guard<std::mutex> lock(remoteSourceMutex_);
  // Locks are taken in this order: remoteSourceMutex_, then remoteFrameMutex_.
  obs_source* source = remoteSource_;
  if (!source) return;
  {
    std::lock_guard<std::mutex> frameLock(remoteFrameMutex_);
    // Only the first frame after StopRemoteView writes the width and height into the settings;
    // exchange lets a single caller win even across threads.
    if (!remoteSizeAnnounced_.exchange(true)) {
      obs_data_t* settings = obs_source_get_settings(source);
      obs_data_set_int(settings, "width", width);
      obs_data_set_int(settings, "height", height);
      obs_source_update(source, settings);
      obs_data_release(settings);
    }
    obs_source_frame frame = {};
    frame.data[0] = const_cast<uint8_t*>(planes[0]);
    frame.data[1] = const_cast<uint8_t*>(planes[1]);
    frame.data[2] = const_cast<uint8_t*>(planes[2]);
    frame.linesize[0] = width;
    // Planes are read as tightly packed I420. Luma rows are width bytes long and chroma rows half
    // that, rounded up, so a width of 641 gives chroma rows of 321 bytes.
    frame.linesize[1] = (width + 1) / 2;
    frame.linesize[2] = (width + 1) / 2;
    frame.width = width;
    frame.height = height;
    // The time stamp is taken from the local tick count when the frame arrives, scaled by
    // 1,000,000, and not from the sender.
    frame.timestamp = static_cast<uint64_t>(base::Time::TickCount()) * 1000000ULL;
    frame.format = VIDEO_FORMAT_I420;
    frame.flip = false;
    frame.full_range = false;
    // Fills the colour matrix and range limits for BT.601 limited range, which matches full_range
    // = false.
    video_format_get_parameters(VIDEO_CS_601, VIDEO_RANGE_PARTIAL, frame.color_matrix, frame.color_range_min,
                                frame.color_range_max);
    obs_source_output_video(source, &frame);
  }
}

KivoMgr::AudioBufferState KivoMgr::AudioBufferForTesting() const {
  return AudioBufferState{audioRead_, audioWrite_, lastAudioDelay_};
}

void KivoMgr::ResetAudioBufferForTesting() {
  audioRead_ = 0;
  audioWrite_ = 0;
  lastAudioDelay_ = 0;
}

// A null clock restores the libobs clock, so a test can undo its own clock.
void KivoMgr::SetClockForTesting(uint64_t (*clock)()) { clock_.store(clock ? clock : &os_gettime_ns); }
