#include "KivoMgr.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <obs.h>

#include "KivoController.h"
#include "LinkMicMainWindow.h"
#include "SecretMask.h"
#include "SorviQMReporter.h"
#include "UiTask.h"
#include "base/time.h"
#include "http_util.h"

namespace {

KivoController* Controller() { return KivoController::sharedInstance(); }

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
  static KivoMgr* const mgr = new KivoMgr();
  return mgr;
}

void KivoMgr::RegisterWithHostLink() { SetHostLinkMic(instance()); }

// ---- Identity and forwarding ----------------------------------------------------

void KivoMgr::SetPushRtmpurl(const std::string& url) { Controller()->setRtmpUrl(url); }
void KivoMgr::SetDid(const std::string& did) { Controller()->setDeviceId(did); }
void KivoMgr::SetLocalUserId(const std::string& uid) { Controller()->setUserId(uid); }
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
  ILinkMicMainWindow* main = LinkMicMainWindow();
  return main ? main->GetRemoteSource() : nullptr;
}

// ---- Call control ---------------------------------------------------------------

void KivoMgr::StartCall(std::string uid, const std::string& avatar_url, const std::string& nick) {
  // The host may send a dial at any time; without the main window there is
  // no live to name in the dial and no window to show the call in.
  if (!LinkMicMainWindow()) {
    blog(LOG_WARNING, "KivoMgr: dial refused, no main window");
    return;
  }
  DownloadAvatar(avatar_url);

  if (GetLinkMicStatus() == LinkMicStatus::InCall) {
    if (!LinkMicMainWindow()->AskYesNo("ConfirmStartLinkMic.Text", "ConfirmStartLinkMic.Title")) return;
    StopLinkMic(false);
    task_pool::PostDelayedUITask(base::Closure([uid, avatar_url, nick] { instance()->StartCall(uid, avatar_url, nick); }),
                                 base::TimeDelta::FromSeconds(1));
    return;
  }

  KivoController* controller = Controller();
  controller->setRemoteUserId(uid);
  if (std::shared_ptr<IKivoEngine> engine = controller->getKivoEngine()) {
    std::string cid, liveUuid;
    if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->GetLiveMetaIds(&cid, &liveUuid);
    engine->call(controller->channelId(), uid, DialExtension(cid, liveUuid));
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

void KivoMgr::OnCallTimeout(const std::string& uid) {
  auto it = pendingCalls_.find(uid);
  if (it == pendingCalls_.end()) return;
  SorviQMReporter::Instance()->CommitLinkMicCallResult(2);
  pendingCalls_.erase(it);
}

void KivoMgr::OnCallingTimer() {
  const int n = countdownTicks_++;
  if (4 - n <= 0) countdownToken_.reset();
  if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->UpdateHoverMsgWndStatus(GetLinkMicStatus(), 4 - n);
}

void KivoMgr::onAnswered(const std::string& channelId, const std::string& callId, const std::string& peerUserId,
                         int answer) {
  blog(LOG_INFO, "sorvi: onAnswered channelId=%s, callId=%s, peerUserId=%s, answer=%d", channelId.c_str(),
       callId.c_str(), peerUserId.c_str(), answer);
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
    SorviQMReporter::Instance()->CommitLinkMicCallResult(answer == 1 ? 0 : 1);
    pendingCalls_.erase(it);
  }
}

void KivoMgr::Redial() {
  const std::string remote = Controller()->remoteUserId();
  if (!remote.empty()) StartCall(remote, "", "");
}

void KivoMgr::Answer(int answer_type) {
  KivoController* controller = Controller();
  std::shared_ptr<IKivoEngine> engine = controller->getKivoEngine();
  if (!engine) return;
  engine->answer(controller->channelId(), controller->callId(), controller->remoteUserId(), answer_type,
                 AnswerExtension());
  if (answer_type == Accept) {
    if (ILinkMicMainWindow* main = LinkMicMainWindow()) {
      main->ChangeLiveMode(0);
      main->ShowHoverMsgWnd();
    }
  } else {
    StopLinkMic(true);
  }
}

void KivoMgr::StopLinkMic(bool close) {
  if (!LinkMicMainWindow()) return;
  KivoController* controller = Controller();
  if (controller->roleType() != 0) {
    LinkMicMainWindow()->StopLinkMicAsFans(close);
  } else {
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
  remoteSizeAnnounced_.store(false);
}
