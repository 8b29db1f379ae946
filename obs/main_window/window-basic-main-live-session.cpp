// The live session's road: the start, pause, restart and stop buttons, and the
// host's notifications about the live (meta info, created, create failed,
// resumed, stopped, stop failed, start-and-share answer, the ordered exit).
// The host owns the live: the studio asks before it creates or ends one and
// pushes only when the host has answered.
// Thread: UI thread only.
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <obs-additions.h>
#include <obs.h>
#include <util/text-lookup.h>

#include "ErrorNotifyDialog.h"
#include "HoverBarWidget.h"
#include "HoverToastWidget.h"
#include "KivoMgr.h"
#include "hostlink/HostLinkReceivers.h"
#include "OBSApp.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/IpcRecords.h"
#include "hostlink/JsonRecord.h"
#include "hostlink/LivePushConfigMgr.h"
#include "hostlink/SorviSdk.h"
#include "base/bind.h"
#include "obs/base/switches.h"
#include "obs/base/task_pool.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

#include "LiveCommentRequests.h"
#ifdef SORVI_LIVE_BUILD
#include "FinishInfoWindow.h"
#endif

namespace {

// Notifications 0 and 3.
struct LiveMetaJson {
  // Each field is bound to a JSON key through JsonMembers. The defaults are the values of a fresh
  // struct before JsonValueToClass fills it.
  std::string cid, user, title, coverUrl;
  int32_t isLandscape = 1, recordSeenLevel = 0;
  std::string did, uid, token, liveUuid, liveUrl;
  int32_t status = 0, liveType = -1;
  int64_t orgId = -1;
  int32_t startByPreview = 0;
  std::vector<std::string> shareToCids;
  std::string inputStreamUrl, playUrl, H5PlayUrl;
  // Returns the member-to-key bindings that JsonValueToClass uses to fill the struct.
  static auto JsonMembers() {
    using T = LiveMetaJson;
    return std::make_tuple(JSON_MEMBER(T, cid), JSON_MEMBER(T, user), JSON_MEMBER(T, title), JSON_MEMBER(T, coverUrl),
                           JSON_MEMBER(T, isLandscape), JSON_MEMBER(T, recordSeenLevel), JSON_MEMBER(T, did),
                           JSON_MEMBER(T, uid), JSON_MEMBER(T, token), JSON_MEMBER(T, liveUuid),
                           JSON_MEMBER(T, liveUrl), JSON_MEMBER(T, status), JSON_MEMBER(T, liveType),
                           JSON_MEMBER(T, orgId), JSON_MEMBER(T, startByPreview), JSON_MEMBER(T, shareToCids),
                           JSON_MEMBER(T, inputStreamUrl), JSON_MEMBER(T, playUrl), JSON_MEMBER(T, H5PlayUrl));
  }
};

// Parses the payload into the JSON struct, then copies every bound field into a LiveMetaInfo. The
// caller replaces its whole liveMetaInfo with the result.
LiveMetaInfo ReadLiveMetaInfo(const std::string& payload) {
  LiveMetaJson r;
  JsonValueToClass(payload, &r);
  LiveMetaInfo info;
  info.cid = r.cid;
  info.user = r.user;
  info.title = r.title;
  info.coverUrl = r.coverUrl;
  info.isLandscape = r.isLandscape;
  info.recordSeenLevel = r.recordSeenLevel;
  info.did = r.did;
  info.uid = r.uid;
  info.token = r.token;
  info.liveUuid = r.liveUuid;
  info.liveUrl = r.liveUrl;
  info.inputStreamUrl = r.inputStreamUrl;
  info.playUrl = r.playUrl;
  info.H5PlayUrl = r.H5PlayUrl;
  info.status = r.status;
  info.liveType = r.liveType;
  info.orgId = r.orgId;
  info.startByPreview = r.startByPreview;
  info.shareToCids = r.shareToCids;
  return info;
}

// Notification 1.
struct LiveCreateSuccessData {
  // SetLiveCreateSuccess uses only status, liveUuid and liveUrl from this record.
  std::string cid, liveUuid, liveUrl;
  int32_t status = 0, liveType = -1;
  int64_t orgId = -1;
  static auto JsonMembers() {
    using T = LiveCreateSuccessData;
    return std::make_tuple(JSON_MEMBER(T, cid), JSON_MEMBER(T, liveUuid), JSON_MEMBER(T, liveUrl),
                           JSON_MEMBER(T, status), JSON_MEMBER(T, liveType), JSON_MEMBER(T, orgId));
  }
};

// Notification 15.
struct LinkMicInfoData {
  std::string did, uid;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(LinkMicInfoData, did), JSON_MEMBER(LinkMicInfoData, uid)); }
};

// Notification 5.
struct LiveStopFailedData {
  // Only reason is used; SetLiveStopFailed puts it into the notice text.
  std::string cid, liveUuid, reason;
  int32_t liveType = -1;
  int64_t orgId = -1;
  static auto JsonMembers() {
    using T = LiveStopFailedData;
    return std::make_tuple(JSON_MEMBER(T, cid), JSON_MEMBER(T, liveUuid), JSON_MEMBER(T, reason),
                           JSON_MEMBER(T, liveType), JSON_MEMBER(T, orgId));
  }
};

// May give a null manager; every caller checks before sending.
std::shared_ptr<IpcNotifyMgr> Notify() { return IPCClientManager::instance()->GetNotifyMgr(); }

void SendBI(const char* key) {
  NtfBILogReq req;
  req.gm_key = key;
  if (auto notify = Notify()) notify->ReqBILog(req);
}

// In these modes the studio pushes on its own and never asks the host to create or stop the live.
bool LocalPush() {
  return switches::HasSwitch(switches::kStandAlone) || switches::HasSwitch(switches::kLargeLive);
}
// The degrade switch turns link-mic pushing off for the rest of the run; HandleLinkMicError
// appends it when the channel cannot be joined.
bool LinkMicPush() { return switches::HasSwitch(switches::kLinkMic) && !switches::HasSwitch(switches::kDegrade); }

}  // namespace

// ---- Questions and notices ---------------------------------------------------

// The box lives on the heap: a host notice that deletes the window while the
// question is open takes the box with it, and the answer is then "no".
bool OBSBasic::IsYesByQMessageBox(QWidget* parent, const QString& text, const QString& title) {
  // With testDialogs set, the preset answer is returned and no box is built.
  if (testDialogs) return testConfirmAnswer;
  QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  QPushButton* yes = box->addButton(GetString("Yes"), QMessageBox::YesRole);
  box->addButton(GetString("No"), QMessageBox::NoRole);
  box->setDefaultButton(yes);
  box->exec();
  // The box was deleted with its parent while exec ran, so the answer counts as "no".
  if (!box) return false;
  const bool accepted = box->clickedButton() == yes;
  delete box.data();
  return accepted;
}

void OBSBasic::ShowLiveNotice(const QString& text, const char* titleKey, const char* buttonKey) {
  blog(LOG_INFO, "live notice: %s", titleKey);
  // The notice is logged even when tests suppress the box.
  if (testDialogs) return;
  QPointer<QMessageBox> box = new QMessageBox(QMessageBox::NoIcon, GetString(titleKey), text, QMessageBox::NoButton,
                                              this);
  box->setTextFormat(Qt::PlainText);
  QPushButton* button = box->addButton(GetString(buttonKey), QMessageBox::AcceptRole);
  box->setDefaultButton(button);
  box->exec();
  if (box) delete box.data();
}

void OBSBasic::ShowLiveTitle(const std::string& title) {
  // An empty title leaves the title that is already shown.
  if (title.empty()) return;
#ifdef SORVI_LIVE_BUILD
  SetLiveTitle(title);
#else
  form->liveTitle->setTextFormat(Qt::PlainText);
  form->liveTitle->ensurePolished();
  // The title is cut at the label's maximum width and ends in an ellipsis when it does not fit.
  QFontMetrics metrics(form->liveTitle->font());
  form->liveTitle->setText(
      metrics.elidedText(QString::fromStdString(title), Qt::ElideRight, form->liveTitle->maximumWidth()));
#endif
}

// ---- Buttons -------------------------------------------------------------------

void OBSBasic::on_startStreamBtn_clicked() {
  blog(LOG_WARNING, "on_startStreamBtn_clicked");
  SendBI("im_sorvi_start_btn");
  // With a broken host channel, the start is refused with a notice only.
  if (ipcChannelBroken) {
    ShowLiveNotice(GetString("Sorvi.ShareAfterChannelErr"), "Sorvi.NotifyTitle", "Yes");
    return;
  }
  livePaused = false;
  const auto* pushConfig = sorvi_sdk::LivePushConfigMgr::Instance();
  if (pushConfig->IsValid()) {
    const auto& config = pushConfig->GetConfig();
    // Screen mode uses the desktop frame rate and other modes use the default one. A non-positive
    // value keeps the current rate.
    const int fps = currentLiveMode == LIVE_MODE_SCREEN ? config.fps_desktop : config.fps_default;
    if (fps > 0) ChangeFPS(fps);
  }
  // The dismissal is stored in the global config, so the tip stays hidden on later runs; each
  // build uses its own key.
  if (currentLiveMode != LIVE_MODE_SCREEN && IsStartBtnTipsVisible()) {
#ifdef SORVI_LIVE_BUILD
    config_set_bool(App()->GlobalConfig(), "BasicWindow", "ProfessionStartTips2", false);
#else
    config_set_bool(App()->GlobalConfig(), "BasicWindow", "ProfessionStartTips", false);
#endif
    HideStartBtnTips();
  }
  // A local push starts at once. Disabling the button first keeps a second click from starting the
  // stream twice.
  if (LocalPush()) {
    if (StreamingActive()) return;
    form->startStreamBtn->setEnabled(false);
    StartStreaming();
    return;
  }
  const bool linkMic = LinkMicPush();
  // A recoverable live resumes pushing with the meta info the host gave earlier, without asking
  // the host again.
  if (liveRecoverable) {
    if (linkMic ? (outputHandler && outputHandler->LinkMicActive()) : StreamingActive()) return;
    form->startStreamBtn->setEnabled(false);
    if (linkMic)
      StartLinkMic();
    else
      StartStreaming();
    return;
  }
  // The button stays disabled until the host answers; SetLiveCreateFailed enables it again.
  form->startStreamBtn->setEnabled(false);
  if (auto notify = Notify()) notify->ReqCheckStartOrShare();
}

void OBSBasic::on_switchSceneBtn_clicked() {
  blog(LOG_WARNING, "on_switchSceneBtn_clicked");
  SwitchScene();
}

void OBSBasic::on_pauseStreamBtn_clicked() {
  blog(LOG_WARNING, "on_pauseStreamBtn_clicked");
  SendBI("im_sorvi_pause_btn");
  // The confirmation box runs its own event loop, during which the window may be deleted, so self
  // is checked after each question.
  QPointer<OBSBasic> self(this);
  // After a failed link-mic join the live is a plain push, and so is its pause.
  if (LinkMicPush()) {
    if (!(outputHandler && outputHandler->LinkMicActive())) return;
    if (!IsYesByQMessageBox(this, GetString("ConfirmPause.Text"), GetString("ConfirmPause.Title")) || !self) return;
    // The profile is uploaded before it is reset, so the figures of the ended stretch are sent.
    UploadAvProfileNow();
    ResetAVProfile();
    livePaused = true;
    form->pauseStreamBtn->setEnabled(false);
    if (IHostLinkMic* linkMic = HostLinkMic()) linkMic->StopLinkMic(true);
    KivoMgr::instance()->StopRemoteView();
    KivoMgr::instance()->QuitLinkMic();
    LinkMicPause();
    return;
  }
  // Without an active stream there is nothing to pause and no question is asked.
  if (!StreamingActive()) return;
  if (!IsYesByQMessageBox(this, GetString("ConfirmPause.Text"), GetString("ConfirmPause.Title")) || !self) return;
  UploadAvProfileNow();
  ResetAVProfile();
  livePaused = true;
  form->pauseStreamBtn->setEnabled(false);
  ForceStopStreaming();
}

void OBSBasic::HoverRestart() { on_restartStreamBtn_clicked(); }

void OBSBasic::on_restartStreamBtn_clicked() {
  blog(LOG_WARNING, "on_restartStreamBtn_clicked");
  livePaused = false;
  if (LinkMicPush()) {
    liveRestarting = true;
    form->startStreamBtn->setEnabled(false);
    form->restartStreamBtn->setEnabled(false);
    // If the link-mic output already runs, only the flags and the buttons change.
    if (!(outputHandler && outputHandler->LinkMicActive())) StartLinkMic();
    return;
  }
  if (StreamingActive()) return;
  liveRestarting = true;
  form->restartStreamBtn->setEnabled(false);
  StartStreaming();
}

void OBSBasic::on_stopStreamBtn_clicked() {
  blog(LOG_WARNING, "on_stopStreamBtn_clicked");
  SendBI("im_sorvi_stop_btn");
  QPointer<OBSBasic> self(this);
  // The answer is false when the window was deleted while the box was open.
  auto ask = [this, &self](const char* text, const char* title) {
    return IsYesByQMessageBox(this, GetString(text), GetString(title)) && self;
  };
  if (LocalPush()) {
    if (StreamingActive() && ask("ConfirmStop.Text", "ConfirmStop.Title")) StopStreaming();
    return;
  }
  // A link-mic guest only leaves its own call; the live itself is not stopped.
  if (switches::HasSwitch(switches::kAsFans)) {
    if (ask("ConfirmStopLinkMic.Text", "ConfirmStopLinkMic.Title"))
      if (IHostLinkMic* linkMic = HostLinkMic()) linkMic->StopLinkMic(true);
    return;
  }
  if (ipcChannelBroken) {
    // With a broken host channel the live is ended locally, without a request to the host.
    if (ask("Sorvi.CloseAfterChannelErr", "ConfirmStop.Title")) SetLiveStopSuccess();
    return;
  }
  // In link-mic mode the question is always asked, whether or not the link-mic output is active.
  const bool outputRuns = LinkMicPush() || StreamingActive();
  if (outputRuns) {
    if (!ask("ConfirmStop.Text", "ConfirmStop.Title")) return;
    UploadAvProfileNow();
    ResetAVProfile();
  }
  // SetLiveStopFailed enables the button again when the host refuses.
  form->stopStreamBtn->setEnabled(false);
  if (auto notify = Notify())
    notify->ReqStopLive(liveMetaInfo.liveType, liveMetaInfo.cid, liveMetaInfo.orgId, liveMetaInfo.liveUuid);
}

// ---- End of a live -------------------------------------------------------------

void OBSBasic::SetLiveStopSuccess(const std::string& payload) {
  blog(LOG_WARNING, "SetLiveStopSuccess");
  DoUpdoadQM();
  // For a link-mic push the window hides and the studio ends later, through the stop-streaming
  // notice.
  if (LinkMicPush()) {
    hide();
    if (hoverMessages) hoverMessages->hide();
    // Ends with the stop-streaming notice.
    StopLinkMic();
    return;
  }
#ifdef SORVI_LIVE_BUILD
  if (IsPublicLive()) {
    // The end of a public live: the summary, then the studio ends however
    // the summary is closed.
    if (StreamingActive())
      StopStreaming();
    // The summary's view, visitor and like counts come from the stop notification's payload.
    const live_comment::FinishCounts counts = live_comment::ReadFinishCounts(payload);
    QPointer<OBSBasic> self(this);
    {
      // The summary window lives in its own scope, so it is destroyed before ForceExit runs.
      FinishInfoWindow finish(this);
      finish.SetLiveInfo(liveMetaInfo.title, counts.pv, counts.uv, counts.likes);
      blog(LOG_INFO, "FinishInfoWindow pv=%d uv=%d likes=%d", counts.pv, counts.uv, counts.likes);
      finish.exec();
    }
    // The studio exits only if the window survived the summary's modal loop.
    if (self) ForceExit();
    return;
  }
#endif
  if (StreamingActive()) {
    StopStreaming();
    return;
  }
  StopStreamingNotify();
}

void OBSBasic::StopStreamingNotify() {
  blog(LOG_WARNING, "StopStreamingNotify");
  // A normal stop ends the studio, except in a public live, which ends through its summary window.
  if (!audioDesyncRestart) {
#ifdef SORVI_LIVE_BUILD
    // A public live ends through its summary window.
    if (IsPublicLive()) return;
#endif
    ForceExit();
    return;
  }
  // A stream stopped for an audio desync starts again, in a public live too.
  audioDesyncRestart = false;
  // The restart starts its polling at attempt 0.
  RestartStreamingWhenStopped(0);
}

// libobs reports the stop before the output is inactive; the audio reset and
// the new start wait for that, as the link-mic restart does (an audio reset
// or a start while the output is still active would fail and the live would
// stay down).
void OBSBasic::RestartStreamingWhenStopped(int attempt) {
  // Checks again every kOutputStopPollMs. After kOutputStopPolls checks it logs an error and
  // restarts anyway.
  if (StreamingActive()) {
    if (attempt < kOutputStopPolls) {
      QTimer::singleShot(kOutputStopPollMs, this, [this, attempt] { RestartStreamingWhenStopped(attempt + 1); });
      return;
    }
    blog(LOG_ERROR, "stream output still active %d ms after its stop", kOutputStopPolls * kOutputStopPollMs);
  }
  blog(LOG_WARNING, "stream restart after audio desync");
  ResetAudioForDesync();
  RestorePullToPush();
  StartStreaming();
}

// The host orders the studio to quit: the outputs stop, the window closes
// without a question (the destroying flag is set), the project is saved once
// more, and nothing is saved after the scene data is cleared.
void OBSBasic::ForceExitProcess() {
  blog(LOG_WARNING, "ForceExitProcess");
  // The flag is set first, so close() asks no question and tasks posted earlier return when they
  // run.
  s_bDestorying = true;
  hide();
  if (outputHandler && outputHandler->StreamingActive()) outputHandler->StopStreaming();
  if (outputHandler && outputHandler->LinkMicActive()) outputHandler->StopLinkMicStreaming();
  close();
  while (!globalSignalHandlers.empty()) globalSignalHandlers.pop_back();
  SaveProjectNow();
  // Raising the suspend count stops any save from the clearing below from overwriting the project
  // that was just saved.
  saveSuspendCount++;
  ClearSceneData();
  blog(LOG_WARNING, "All scene data cleared");
}

// ---- Host notifications --------------------------------------------------------

void OBSBasic::InitLiveMetaInfo(const std::string& payload) {
  liveMetaInfo = ReadLiveMetaInfo(payload);
  // The anchor passed to libobs is the live's uid in Base64.
  const QByteArray anchor = QByteArray::fromStdString(liveMetaInfo.uid).toBase64();
  obs_init_anchor(anchor.constData());
  ShowLiveTitle(liveMetaInfo.title);
  InitPublicLiveComment();
}

void OBSBasic::SetLiveRecoveryInfo(const std::string& payload) {
  // The flag makes the next start press resume the push without asking the host.
  liveRecoverable = true;
  liveMetaInfo = ReadLiveMetaInfo(payload);
  ShowLiveTitle(liveMetaInfo.title);
  // The push address is set only when the recovery info carries one.
  if (!liveMetaInfo.liveUrl.empty()) sorvi_sdk::set_rtmp_url(liveMetaInfo.liveUrl);
}

void OBSBasic::SetLiveCreateSuccess(const std::string& payload) {
  // A late notification during shutdown is ignored.
  if (s_bDestorying) return;
  liveCreateConfirmed = true;
  LiveCreateSuccessData data;
  JsonValueToClass(payload, &data);
  liveMetaInfo.status = data.status;
  liveMetaInfo.liveUuid = data.liveUuid;
  liveMetaInfo.liveUrl = data.liveUrl;
  // A missing push address is treated as a failed create, after the status and uuid are already
  // stored.
  if (data.liveUrl.empty()) {
    SetLiveCreateFailed();
    return;
  }
  sorvi_sdk::set_rtmp_url(data.liveUrl);
  if (LinkMicPush()) {
    // Starts only the output that is not already running, so a repeated notification does not
    // start a second push.
    if (!(outputHandler && outputHandler->LinkMicActive())) StartLinkMic();
  } else if (!StreamingActive()) {
    StartStreaming();
  }
}

void OBSBasic::SetLiveCreateFailed() {
  // The start button was disabled while the host was asked; it is enabled again here.
  form->startStreamBtn->setEnabled(true);
  ShowLiveNotice(GetString("Sorvi.LiveCreateFailed"), "Sorvi.MsgTip", "ok");
}

void OBSBasic::SetLiveStopFailed(const std::string& payload) {
  LiveStopFailedData data;
  JsonValueToClass(payload, &data);
  form->stopStreamBtn->setEnabled(true);
  // The host's reason fills the text's first placeholder.
  ShowLiveNotice(GetString("Sorvi.LiveStopFailed").arg(QString::fromStdString(data.reason)), "Sorvi.MsgTip", "ok");
}

void OBSBasic::HandleStartAndShareNtf(bool answer, const std::vector<std::string>& cids) {
  // A "no" from the host shows the hover window without any question.
  if (!answer) {
    ShowLiveHoverWnd();
    return;
  }
  QPointer<OBSBasic> self(this);
  // Kept in startShareDialog so that other code can reach the open dialog. The QPointer makes the
  // dialog's deletion during exec visible here.
  QPointer<ErrorNotifyDialog> dialog = new ErrorNotifyDialog(this);
  dialog->SetTitle(GetString("Sorvi.StartStream"));
  dialog->SetCopyContent({});
  // The text gets the number of conversations the live will be shared to.
  dialog->SetInfoContent(GetString("Sorvi.StartStream.Confirm").arg(int(cids.size())));
  startShareDialog = dialog;
  const int result = dialog->exec();
  // If the window or the dialog went away during exec, nothing more is done.
  if (!self || !dialog) return;
  delete dialog.data();
  if (result == QDialog::Accepted) {
    if (auto notify = Notify()) notify->ReqConfirmStartAndShare();
  } else {
    ShowLiveHoverWnd();
  }
}

void OBSBasic::SetLinkMicInfo(const std::string& cid, const std::string& liveUuid, const std::string& title) {
  liveMetaInfo.cid = cid;
  liveMetaInfo.liveUuid = liveUuid;
  liveMetaInfo.title = title;
  ShowLiveTitle(title);
}

// The guest side of a call: a guest whose call is not set up within 5 s ends.
void OBSBasic::InitLinkMicInfo(const std::string& payload) {
  LinkMicInfoData data;
  JsonValueToClass(payload, &data);
  liveMetaInfo.did = data.did;
  liveMetaInfo.uid = data.uid;
  StartLinkMicAsFans();
  QPointer<OBSBasic> self(this);
  // After 5 s, a guest whose call is still not set up makes the studio exit; the QPointer skips
  // the check if the window is already gone.
  task_pool::PostDelayedUITask(base::Closure([self] {
                                 if (!self) return;
                                 if (!self->IsFansCallInited()) {
                                   blog(LOG_WARNING, "link-mic guest call not set up in time");
                                   ForceExit();
                                 }
                               }),
                               base::TimeDelta::FromSeconds(5));
}

void OBSBasic::HandleLinkMicError(const std::string& scene, const std::string&, const std::string&) {
  // Maps an error scene to its toast text key; any other scene is ignored.
  static const std::pair<const char*, const char*> kToasts[] = {
      {"joinChannel", "Sorvi.ToastLinkMicUnusable"},
      {"leaveChannel", "Sorvi.ToastLinkMicLeaveChannelError"},
      {"call", "Sorvi.ToastLinkMicCallError"},
      {"cancelCall", "Sorvi.ToastLinkMicCancelCallError"},
      {"kick", "Sorvi.ToastLinkMicKickError"},
  };
  const char* key = nullptr;
  for (const auto& entry : kToasts)
    if (scene == entry.first) key = entry.second;
  if (!key) return;
  // Only a text the locale has is shown (GetString would give the key itself).
  const char* text = nullptr;
  lookup_t* texts = App()->GetTextLookup();
  // The toast appears only when the locale has a non-empty text for the key. The fallback to a
  // plain push below still happens without it.
  if (texts && text_lookup_getstr(texts, key, &text) && text && *text) ShowToast(QString::fromUtf8(text));
  if (scene != "joinChannel") return;

  // The link-mic channel cannot be joined: the live goes on as a plain push.
  blog(LOG_WARNING, "start degrade living!");
  // The link-mic side is shut down before the plain push starts: live, output, then login.
  KivoMgr::instance()->StopLive();
  if (outputHandler && outputHandler->LinkMicActive()) outputHandler->StopLinkMicStreaming();
  KivoMgr::instance()->Logout();
  // No applicants and no call in a plain push.
  if (hoverMessages) {
    hoverMessages->HideReqLinkWnd();
    hoverMessages->CloseLinkliveWnd();
  }
  // The appended switch makes LinkMicPush false from now on, so later pause, restart and create
  // paths use the plain push.
  switches::AppendSwitch(switches::kDegrade, "");
  StartStreaming();
}

void OBSBasic::HandleShareLiveCountChange(int count) {
  shareLiveCount = count;
  const QString label = GetString("Sorvi.LiveShare");
  // Counts below 1 show the bare label. For example, a count of 3 shows the label followed by
  // "(3)", and the hover bar's font is 13 below 10 and 12 from 10 on.
  if (count < 1) {
    form->shareLiveBtn->setText(label);
    if (hoverBar) hoverBar->SetShareLiveBtnText(label);
    return;
  }
  const QString text = QString("%1(%2)").arg(label).arg(count);
  form->shareLiveBtn->setText(text);
  if (hoverBar) {
    hoverBar->SetLiveBtnFontSize(count < 10 ? 13 : 12);
    hoverBar->SetShareLiveBtnText(text);
  }
}

// Returns null when the toast widget does not exist or has been deleted.
HoverToastWidget* OBSBasic::Toast() const { return toastWidget.data(); }
