// The main window's side of the screen mode's hover bar: creating it, the
// bar's start and stop, and what the status bar and the output handlers
// forward to it. Thread: UI thread.
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <obs.h>

#include "HoverBarWidget.h"
#include "KivoMgr.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/IpcRecords.h"
#include "obs/base/switches.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

HoverBarWidget* OBSBasic::EnsureHoverBar() {
  if (!hoverBar) hoverBar = new HoverBarWidget(nullptr);
  return hoverBar.data();
}

HoverBarWidget* OBSBasic::HoverBar() const { return hoverBar.data(); }

void OBSBasic::RefreshHoverBarStatus() {
  // Only the screen mode shows the bar. In other modes, or before the bar exists, nothing is
  // refreshed.
  if (currentLiveMode == LIVE_MODE_SCREEN && hoverBar) hoverBar->UpdateStatus();
}

// Polls every 50 ms while the stream is still active, for at most 100 retries (about 5 s), then
// refreshes anyway. For example, a stream that ends 120 ms after the first call is refreshed on
// attempt 3. Retries are scheduled on `this`, so they stop if the window is deleted.
void OBSBasic::RefreshHoverBarWhenStopped(int attempt) {
  constexpr int kAttempts = 100;
  constexpr int kIntervalMs = 50;
  if (!hoverBar) return;
  if (StreamingActive() && attempt < kAttempts) {
    QTimer::singleShot(kIntervalMs, this, [this, attempt] { RefreshHoverBarWhenStopped(attempt + 1); });
    return;
  }
  RefreshHoverBarStatus();
}

void OBSBasic::HoverStartLive() { on_startStreamBtn_clicked(); }

void OBSBasic::HoverStopLive() {
  blog(LOG_WARNING, "HoverStopLive");
  auto notify = IPCClientManager::instance()->GetNotifyMgr();
  NtfBILogReq bi;
  bi.gm_key = "im_sorvi_stop_btn";
  if (notify) notify->ReqBILog(bi);

  // In standalone and large-live modes the stream is stopped locally, with no question and no host
  // request.
  if (switches::HasSwitch(switches::kStandAlone) || switches::HasSwitch(switches::kLargeLive)) {
    if (StreamingActive()) StopStreaming();
    return;
  }
  // Tracks the window across the modal boxes below, whose event loop runs while they are open. The
  // `self` checks stop the work if the window was deleted meanwhile.
  QPointer<OBSBasic> self(this);
  if (ipcChannelBroken) {
    if (IsYesByQMessageBox(this, GetString("Sorvi.CloseAfterChannelErr"), GetString("ConfirmStop.Title")) && self)
      SetLiveStopSuccess();
    return;
  }
  // The link-mic output counts here whether or not its channel was joined.
  const bool active = outputHandler && (outputHandler->StreamingActive() || outputHandler->LinkMicActive());
  if (active) {
    if (!IsYesByQMessageBox(this, GetString("ConfirmStop.Text"), GetString("ConfirmStop.Title")) || !self) return;
    // The averages are reported and reset only when an output ran and the user confirmed.
    UploadAvProfileNow();
    ResetAVProfile();
  }
  // Disabled before the stop request is sent, so the button cannot send a second one.
  form->stopStreamBtn->setEnabled(false);
  if (notify)
    notify->ReqStopLive(liveMetaInfo.liveType, liveMetaInfo.cid, liveMetaInfo.orgId, liveMetaInfo.liveUuid);
}

void OBSBasic::SetSessionTimeString(const QString& text) {
  if (currentLiveMode == LIVE_MODE_SCREEN && hoverBar) hoverBar->SetSessionTimeString(text);
}

void OBSBasic::SetHoverbarActiveTick(bool active) {
  if (hoverBar) hoverBar->SetHoverbarActiveTick(active);
}
