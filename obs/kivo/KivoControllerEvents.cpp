// The engine's events as the controller reacts to them (the delegate
// methods besides the signalling relay, the log lines, the usage records and
// the remote frames, which are in KivoController.cpp).
//
// The library calls most of them on its event thread while it holds its
// event-dispatch lock: nothing here waits for the UI thread. What touches a
// window or the call state is posted to the UI loop, and every closure asks
// for the main window when it runs. The engine is called on the library's
// thread only where the call cannot wait: the guest's join after its answer
// and the anchor's layout after the guest's answer.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <rapidjson/document.h>

#include <obs.h>

#include "IPCClientManager.h"
#include "IpcNotifyMgr.h"
#include "KivoController.h"
#include "KivoMgr.h"
#include "LinkMicMainWindow.h"
#include "SorviQMReporter.h"
#include "UiTask.h"
#include "task_pool.h"

namespace {

std::shared_ptr<IpcNotifyMgr> Notify() { return IPCClientManager::instance()->GetNotifyMgr(); }

bool IsAnchor() { return KivoController::sharedInstance()->roleType() == 0; }

// Invokes a slot of the main window by name, on the UI loop.
void InvokeMainWindowSlot(const char* slot) {
  hostlink::PostUiTask([slot] {
    if (QObject* main = LinkMicMainWindowObject()) QMetaObject::invokeMethod(main, slot);
  });
}

void CommitConnectionResult(int code) {
  task_pool::PostTask(base::Closure([code] { SorviQMReporter::Instance()->CommitLinkMicConnectionResult(code); }));
}

// The guest's process ends with its call.
void CloseRemoteViewAndQuit() {
  hostlink::PostUiTask([] {
    KivoMgr::instance()->StopRemoteView();
    QCoreApplication::quit();
  });
}

// Members of a JSON object text: strings and integers only, each missing
// when the text is no object or the member has another type.
class ExtensionText {
 public:
  explicit ExtensionText(const std::string& text) {
    doc_.Parse(text.c_str(), text.size());
    ok_ = !doc_.HasParseError() && doc_.IsObject();
  }
  std::string String(const char* key) const {
    if (!ok_) return std::string();
    auto it = doc_.FindMember(key);
    if (it == doc_.MemberEnd() || !it->value.IsString()) return std::string();
    return std::string(it->value.GetString(), it->value.GetStringLength());
  }
  // JSON integers that fit an int; 0 otherwise.
  int Int(const char* key) const {
    if (!ok_) return 0;
    auto it = doc_.FindMember(key);
    if (it == doc_.MemberEnd() || !it->value.IsInt()) return 0;
    return it->value.GetInt();
  }

 private:
  rapidjson::Document doc_;
  bool ok_ = false;
};

}  // namespace

void KivoController::onJoinChannelSuccess(const std::string&, int32_t) {
  InvokeMainWindowSlot("LinkMicStart");
  if (IsAnchor()) CommitConnectionResult(0);
}

void KivoController::onUserJoinedChannel(const std::string& remoteUserId) {
  blog(LOG_INFO, "User join channel id=%s", remoteUserId.c_str());
}

void KivoController::onUserLeftChannel(const std::string& remoteUserId, int32_t, const std::string&) {
  blog(LOG_INFO, "User left channel id=%s", remoteUserId.c_str());
  if (IsAnchor()) {
    hostlink::PostUiTask([] {
      KivoMgr::instance()->SetLinkMicStatus(LinkMicStatus::Ended);
      if (ILinkMicMainWindow* main = LinkMicMainWindow()) {
        main->ShowFansEndCallNotify();
        main->UpdateHoverMsgWndStatus(LinkMicStatus::Ended, 0);
      }
      KivoMgr::instance()->StopRemoteView();
    });
  } else {
    hostlink::PostUiTask([] { KivoMgr::instance()->StopLinkMic(false); });
  }
}

void KivoController::onKick(const std::string& channelId, const std::string&, int32_t errCode, const std::string&,
                            const std::string&) {
  blog(LOG_INFO, "onKick channelId=%s,errCode=%d", channelId.c_str(), errCode);
  if (errCode == 0) hostlink::PostUiTask([] { KivoMgr::instance()->StopRemoteView(); });
}

void KivoController::onKicked(const std::string& channelId, const std::string&, const std::string&) {
  blog(LOG_WARNING, "onKick channelId=%s", channelId.c_str());
  hostlink::PostUiTask([] { KivoMgr::instance()->StopLinkMic(false); });
}

void KivoController::onLeaveChannel(const std::string&) {
  blog(LOG_WARNING, "onLeaveChannel");
  if (IsAnchor())
    InvokeMainWindowSlot("LinkMicStop");
  else
    CloseRemoteViewAndQuit();
}

void KivoController::onError(int32_t errorEvent, int32_t, const std::string&) {
  if (IsAnchor()) CommitConnectionResult(errorEvent + 1);
}

void KivoController::onCalled(const std::string& channelId, const std::string& callId, const std::string& userId,
                              bool, int32_t, int32_t, const std::string& exten) {
  if (IsAnchor()) {
    blog(LOG_WARNING, "anchor onCalled!");
    return;
  }
  setChannelId(channelId);
  setRemoteUserId(userId);
  setCallId(callId);
  hostlink::PostUiTask([] {
    if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->SetFansCallInited();
  });
  const ExtensionText extension(exten);
  if (auto notify = Notify()) notify->ReqReceiveLinkMicCall(userId, extension.String("cid"), extension.String("liveUuid"));
}

void KivoController::onAnswer(const std::string& channelId, const std::string& callId, int32_t, const std::string&,
                              const std::string&) {
  blog(LOG_INFO, "sorvi: onAnswer channelId=%s, callId=%s", channelId.c_str(), callId.c_str());
  // Joined whatever the result: the library reports the outcome of the join.
  if (auto engine = getKivoEngine()) engine->joinChannel(channelId);
  hostlink::PostUiTask([] { KivoMgr::instance()->ShowRemoteView(); });
}

void KivoController::onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                                int32_t result, int32_t, const std::string& exten) {
  blog(LOG_INFO, "sorvi: onAnswered channelId=%s, callId=%s", channelId.c_str(), callId.c_str());
  hostlink::PostUiTask([channelId, callId, userId, result] {
    KivoMgr::instance()->onAnswered(channelId, callId, userId, result);
  });
  if (result != 1) return;
  const ExtensionText extension(exten);
  const int width = extension.Int("width");
  const int height = extension.Int("height");
  if (width == 0 || height == 0) return;
  setFansWidth(width);
  setFansHeight(height);
  switchLayout(true);
}

void KivoController::onConnectionInterrupted() {
  blog(LOG_INFO, "onConnectionInterrupted");
  hostlink::PostUiTask([] {
    if (ILinkMicMainWindow* main = LinkMicMainWindow()) main->SetLinkmicKbps(0);
  });
}

void KivoController::onConnectionLost() {
  blog(LOG_INFO, "onConnectionLost");
  if (!IsAnchor()) {
    CloseRemoteViewAndQuit();
    return;
  }
  hostlink::PostUiTask([] {
    KivoMgr::instance()->StopRemoteView();
    sharedInstance()->leaveChannel();
    if (QObject* main = LinkMicMainWindowObject()) QMetaObject::invokeMethod(main, "LinkMicStop");
  });
}

void KivoController::onKivoStats(const kivo::KIVOEngineKitStatsInfo& stats) {
  const int kbps = stats.txKBitRate;
  hostlink::PostUiTask([kbps] {
    ILinkMicMainWindow* main = LinkMicMainWindow();
    if (!main) return;
    main->SetLinkmicKbps(kbps);
    if (!main->GetSendRateInited()) main->SetSendRateInited(true);
  });
}

void KivoController::onCanceledCall(const std::string&, const std::string&, const std::string&) {
  blog(LOG_WARNING, "onCanceledCall");
  if (IsAnchor()) return;
  if (auto notify = Notify()) notify->NtfCancelCall();
}

void KivoController::onCanceledCallEX(const std::string&, const std::string&, const std::string&) {
  blog(LOG_WARNING, "onCanceledCallEX");
  if (IsAnchor() || KivoMgr::instance()->GetLinkMicStatus() == LinkMicStatus::InCall) return;
  if (auto notify = Notify()) notify->NtfCancelCall();
}
