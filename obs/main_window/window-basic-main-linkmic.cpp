// Link-mic state of the main window (start, stop and pause of the anchor's
// RTC channel), the audio-desync and link-mic-delay notices, the broken host
// channel, the remote-guest window kept at the picture's corner and its
// layout switch, the start and stop of the anchor and of the guest, the
// guest's fans-call flag, and host notifications 12 and 13.
#include <QFocusEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "HoverMsgWidget.h"
#include "HoverRemoteWidget.h"
#include "LinkLivePush.h"
#include "LinkMicNotices.h"
#include "UiTask.h"
#include "base/time.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "KivoMgr.h"
#include "OBSApp.h"
#include "OBSBasicStatusBar.h"
#include "RemoteWindowGeometry.h"
#include "StreamingStatusStyle.h"
#include "base/bind.h"
#include "base/message_loop.h"
#include "obs/base/switches.h"
#include "obs/base/task_pool.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "HoverBarWidget.h"
#include "window-basic-main.h"

namespace {
void HideIfVisible(QWidget* widget) {
  if (widget && widget->isVisible()) widget->hide();
}
}  // namespace

void OBSBasic::LinkMicStart() {
  blog(LOG_WARNING, "LinkMicStart");
  channelJoined = true;
#ifndef SORVI_LIVE_BUILD
  form->streamingStatusLabel->setText(GetString("Sorvi.InStreaming"));
  form->streamingStatusLabel->setStyleSheet(kLiveStyleSheet);
#endif
  OBSScene scene = GetCurrentScene();
  streamedSceneSource = scene ? obs_scene_get_source(scene) : nullptr;
  SetTabStreamingStatus(streamedSceneSource ? QString::fromUtf8(obs_source_get_name(streamedSceneSource)) : QString());
  liveStartedOnce = true;
  form->startStreamBtn->setEnabled(true);
  form->startStreamBtn->hide();
  form->stopStreamBtn->show();
  if (!switches::HasSwitch(switches::kAsFans)) form->pauseStreamBtn->show();
  if (basicStatusBar && outputHandler) basicStatusBar->KivoStarted(outputHandler->kivoOutput);
  form->restartStreamBtn->hide();
  RefreshHoverBarStatus();
}

void OBSBasic::LinkMicStop() {
  if (livePaused) return;
  blog(LOG_WARNING, "LinkMicStop");
  channelJoined = false;
  liveRecoverable = true;
  form->startStreamBtn->setEnabled(true);
  form->startStreamBtn->show();
  form->pauseStreamBtn->setEnabled(true);
  form->pauseStreamBtn->hide();
  form->stopStreamBtn->hide();
  LinkMicOutputEnded();
}

void OBSBasic::LinkMicPause() {
  blog(LOG_WARNING, "LinkMicPause");
  channelJoined = false;
  liveRecoverable = true;
  form->startStreamBtn->setEnabled(false);
  form->startStreamBtn->hide();
  form->pauseStreamBtn->setEnabled(true);
  form->pauseStreamBtn->hide();
  form->restartStreamBtn->show();
  LinkMicOutputEnded();
}

void OBSBasic::LinkMicOutputEnded() {
  if (basicStatusBar) basicStatusBar->KivoStopped();
  if (outputHandler && outputHandler->LinkMicActive()) outputHandler->StopLinkMicStreaming();
#ifndef SORVI_LIVE_BUILD
  form->streamingStatusLabel->setText(GetString("Sorvi.NotStreaming"));
  form->streamingStatusLabel->setStyleSheet(kIdleStyleSheet);
#endif
  RefreshHoverBarStatus();
}

void OBSBasic::NotifyAudioDesyncError() {
  blog(LOG_WARNING, "NotifyAudioDesyncError");
  audioDesyncSeen = true;
  const bool anchorLinkMic = switches::HasSwitch(switches::kLinkMic) && !switches::HasSwitch(switches::kAsFans);
  if (anchorLinkMic) {
    if (outputHandler && outputHandler->LinkMicActive()) {
      KivoMgr::instance()->StopRemoteView();
      KivoMgr::instance()->QuitLinkMic();
      LinkMicStop();
      // The restart runs after this notice has returned.
      QPointer<OBSBasic> self(this);
      auto restart = [self] {
        if (self) self->RestartLinkMicWhenStopped(0);
      };
      if (base::MessageLoop* ui = base::GetUIMessageLoop())
        ui->PostTask(FROM_HERE, base::Closure(restart));
      else
        QMetaObject::invokeMethod(this, restart, Qt::QueuedConnection);
    } else {
      ResetAudioForDesync();
    }
    return;
  }
  if (DesyncResetEcho()) return;
  if (outputHandler && outputHandler->StreamingActive()) {
    audioDesyncRestart = true;
    StopStreaming();
  } else {
    ResetAudioForDesync();
  }
}

// A fresh audio output whose sources run ahead of its clock reaches its
// buffering limit at once: libobs logs the desync line again, and a reset
// for that line brings the next one, without end (each reset racing the start
// of libobs's new audio thread). The output a desync reset made gets no
// second reset for a line that comes right after that reset; a desync later
// on is answered as any other.
bool OBSBasic::DesyncResetEcho() const {
  if (desyncResetAt != audioResets) return false;
  const std::chrono::duration<double, std::milli> echoWindow(kDesyncEchoMs * task_pool::TimeScale());
  if (std::chrono::steady_clock::now() - desyncResetTime >= echoWindow) return false;
  blog(LOG_WARNING, "audio desync right after a desync reset: no further reset");
  return true;
}

void OBSBasic::ResetAudioForDesync() {
  if (DesyncResetEcho()) return;
  if (!ResetAudio()) return;
  desyncResetAt = audioResets;
  desyncResetTime = std::chrono::steady_clock::now();
}

// libobs stops an output on its own thread: a start while the stop is still
// under way would find the output active and do nothing, so the restart
// waits for the stop before it starts the link-mic output again. A loaded
// machine can take seconds to stop; the bound only keeps a stop that never
// ends from polling forever.
void OBSBasic::RestartLinkMicWhenStopped(int attempt) {
  if (outputHandler && outputHandler->LinkMicActive()) {
    if (attempt < kOutputStopPolls) {
      QTimer::singleShot(kOutputStopPollMs, this, [this, attempt] { RestartLinkMicWhenStopped(attempt + 1); });
      return;
    }
    blog(LOG_ERROR, "link-mic output still active %d ms after its stop", kOutputStopPolls * kOutputStopPollMs);
  }
  blog(LOG_WARNING, "link-mic restart after audio desync");
  StartLinkMic();
}

void OBSBasic::NotifyLinkmicMaxDelay() {
  if (switches::HasSwitch(switches::kLinkMic)) blog(LOG_WARNING, "NotifyLinkmicMaxDelay");
}

void OBSBasic::OnChannelError() { ipcChannelBroken = true; }

void OBSBasic::HideNoMicHintTips() {
  HideIfVisible(noMicTips);
  if (hoverBar) hoverBar->HideNoMicTips();
}

// ---- Remote-guest window ---------------------------------------------------------

void OBSBasic::ShowLinkliveWnd() {
  if (!remoteWindow) {
    remoteWindow = new HoverRemoteWidget(this, &previewSnapshot);
    // The partner's frames reach the remote source through the facade's own
    // reference, off the UI thread.
    KivoMgr::instance()->PublishRemoteSource(remoteWindow->GetRemoteSource());
    // A layout switched before the window existed (the guest's start) now has its source.
    if (remoteLayoutOn) SetPreviewRemoteLayout(true, OBSSource(GetRemoteSource()));
  }
  remoteWindow->SetRemoteWindowValid(true);
  if (isMinimized()) showNormal();
  if (isVisible()) {
    remoteWindow->ShowLinkliveWnd();
    AdjustRemoteWindow(false);
  }
}

void OBSBasic::CloseLinkliveWnd() {
  if (!remoteWindow) return;
  remoteWindow->CloseLinkliveWnd();
  remoteWindow->SetRemoteWindowValid(false);
}

void OBSBasic::SwitchRemoteLayout(bool on) {
  remoteLayoutOn = on;
  SetPreviewRemoteLayout(on, OBSSource(GetRemoteSource()));
  if (currentLiveMode != LIVE_MODE_SCREEN) return;
#ifdef SORVI_LIVE_BUILD
  // The live-only studio keeps its picture when the layout goes back.
  if (on) ShowPreviewImageLabel(false);
#else
  ShowPreviewImageLabel(!on);
#endif
}

obs_source_t* OBSBasic::GetRemoteSource() const { return remoteWindow ? remoteWindow->GetRemoteSource() : nullptr; }

void OBSBasic::focusInEvent(QFocusEvent* event) {
  OBSMainWindow::focusInEvent(event);
  AdjustRemoteWindow(false);
#ifdef SORVI_LIVE_BUILD
  AdjustPreviewControls();
#endif
}

void OBSBasic::AdjustRemoteWindow(bool force) {
  if (!remoteWindow || !remoteWindow->IsVaild() || !isVisible()) return;
  const bool minimized = isMinimized();
  if (!minimized) raise();
  QWidget* reference = form->previewWidget;
  if (currentLiveMode == LIVE_MODE_SCREEN && form->previewWidget->isHidden()) reference = form->screenLabel;
  QRect global = reference->geometry();
  if (QWidget* parent = reference->parentWidget()) global.moveTopLeft(parent->mapToGlobal(global.topLeft()));
  const std::optional<QPoint> at = remote_window::Place(global, remoteWindow->size(), force, minimized);
  if (!at) return;
  remoteWindow->move(*at);
  remoteWindow->ShowLinkliveWnd();
  if (!remoteWindow->IsTopWindow()) {
    remoteWindow->SetTopWindow(true);
    remoteWindow->show();
  }
  remoteWindow->clearFocus();
  remoteWindow->HideSwitchWindow();
  if (hoverMessages && hoverMessages->isVisible()) hoverMessages->raise();
  HideIfVisible(multiMicTips);
  HideIfVisible(noMicTips);
  HideIfVisible(shareStartGuide);
}

void OBSBasic::SetRemoteWindowNotTop() {
  if (remoteWindow && remoteWindow->IsVaild() && isVisible()) {
    const bool wasVisible = remoteWindow->isVisible();
    remoteWindow->SetTopWindow(false);
    if (wasVisible) {
      SetWindowAboveAnotner(remoteWindow, this);
      remoteWindow->show();
    }
    remoteWindow->HideSwitchWindow();
  }
  HideLiveTips();
}

void OBSBasic::HideLiveTips() {
  for (QWidget* tips : {startButtonTips.data(), multiMicTips.data(), noMicTips.data(), shareStartGuide.data()})
    HideIfVisible(tips);
}


// ---- Start and stop of the two roles ------------------------------------------------

namespace {
std::string TickCountText() { return std::to_string(base::Time::TickCount()); }
}  // namespace

void OBSBasic::StartLinkMic() {
  blog(LOG_INFO, "StartLinkMic");
  sendRateInited = false;
  KivoMgr* mgr = KivoMgr::instance();
  mgr->SetPushRtmpurl(liveMetaInfo.liveUrl);
  mgr->SetDid(liveMetaInfo.did);
  mgr->SetLocalUserId(liveMetaInfo.uid);
  mgr->SetRole(KivoMgr::Anchor);
  mgr->SetBizId(TickCountText());
  mgr->Logon();
  if (outputHandler && outputHandler->StartLinkMicStreaming()) liveStartedOnce = true;
  mgr->StartLive();
}

void OBSBasic::StopLinkMic() {
  blog(LOG_INFO, "StopLinkMic");
  KivoMgr* mgr = KivoMgr::instance();
  mgr->StopLive();
  if (outputHandler && outputHandler->LinkMicActive()) outputHandler->StopLinkMicStreaming();
  livePaused = false;
  mgr->Logout();
  StopStreamingNotify();
}

void OBSBasic::StartLinkMicAsFans() {
  blog(LOG_WARNING, "StartLinkMicAsFans");
  // The anchor's picture is drawn in the main preview.
  remoteLayoutOn = true;
  SetPreviewRemoteLayout(true, OBSSource(GetRemoteSource()));
  if (currentLiveMode == LIVE_MODE_SCREEN) ShowPreviewImageLabel(false);
  KivoMgr* mgr = KivoMgr::instance();
  mgr->SetDid(liveMetaInfo.did);
  mgr->SetLocalUserId(liveMetaInfo.uid);
  mgr->SetRole(KivoMgr::Guest);
  mgr->SetBizId(TickCountText());
  mgr->Logon();
  if (outputHandler) outputHandler->StartLinkMicStreaming();
  // The channel is joined when the anchor's call has been answered.
  mgr->ShowRemoteView();
}

void OBSBasic::StopLinkMicAsFans(bool byClose) {
  blog(LOG_WARNING, "StopLinkMicAsFans %d", byClose ? 1 : 0);
  DoUpdoadQM();
  if (basicStatusBar) basicStatusBar->KivoStopped();
  hide();
  if (hoverMessages) hoverMessages->hide();
  if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->NtfLinkMicStop(byClose);
  if (outputHandler && outputHandler->LinkMicActive()) outputHandler->StopLinkMicStreaming();
  KivoMgr* mgr = KivoMgr::instance();
  mgr->QuitLinkMic();
  mgr->StopRemoteView();
  mgr->Logout();
  // The close handling ends the process.
  guestLinkMicStopped = true;
  close();
}

// ---- Fans-call flag -------------------------------------------------------------------

bool OBSBasic::IsFansCallInited() const { return fansCallInited && switches::HasSwitch(switches::kAsFans); }

void OBSBasic::SetFansCallInited() {
  if (!hostlink::OnUiThread()) {
    // The window may be gone when the task runs: then the call is dropped.
    QPointer<OBSBasic> self(this);
    hostlink::PostUiTask([self] {
      if (self) self->SetFansCallInited();
    });
    return;
  }
  if (switches::HasSwitch(switches::kAsFans)) fansCallInited = true;
}

// ---- Host notifications 12 and 13 ----------------------------------------------------

void OBSBasic::SetLinkLivePush(const std::string& payload) { PassLinkLivePush(payload); }

void OBSBasic::PassLinkLivePush(const std::string& payload) {
  std::string bytes;
  if (linkmic::DecodeLinkLivePush(payload, &bytes)) KivoMgr::instance()->OnRecvPush(bytes);
}

void OBSBasic::SetReqLinkMic(const std::string& payload) {
  const SetReqLinkMicData data = linkmic::ReadReqLinkMic(payload);
  // A list of another live is dropped.
  if (!linkmic::SameLive(data.uuid, liveMetaInfo.liveUuid)) return;
  if (hoverMessages) hoverMessages->OnRecvReqLinkMic(data);
}
