// The main window's share button, the first-use guides at the start and share
// buttons, the push-failure notice and the window's move handling.
// Thread: UI thread.
#include <QCursor>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>

#include <obs.h>

#include <vector>

#include "ErrorNotifyDialog.h"
#include "HoverBarWidget.h"
#include "HoverTipsWidget.h"
#include "HoverToastWidget.h"
#include "OBSApp.h"
#include "platform.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "obs/base/switches.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
// The share guide's "seen" flag lives in the global config under this section and key, so it lasts
// beyond the current run.
constexpr const char* kGuideSection = "BasicWindow";
constexpr const char* kGuideKey = "ShareStartGuide";

bool GuideSeen() { return config_get_bool(App()->GlobalConfig(), kGuideSection, kGuideKey); }

void RememberGuideSeen() {
  config_set_bool(App()->GlobalConfig(), kGuideSection, kGuideKey, true);
  // Written to disk at once, through a temporary file, so the flag is kept even if the program
  // exits right after.
  config_save_safe(App()->GlobalConfig(), "tmp", nullptr);
}
}  // namespace

// ---- Share button -----------------------------------------------------------

void OBSBasic::on_shareLiveBtn_released() {
  // With the channel to the host broken, no share request can be sent: only a notice is shown, and
  // the guide is neither hidden nor marked seen.
  if (ipcChannelBroken) {
    // Guarded: the host's exit order may delete the window and the box meanwhile.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::NoIcon, GetString("Sorvi.NotifyTitle"),
                                                GetString("Sorvi.ShareAfterChannelErr"), QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    QPushButton* yes = box->addButton(GetString("Yes"), QMessageBox::YesRole);
    box->setDefaultButton(yes);
    box->exec();
    // The QPointer turns null if the box was deleted during exec(), so it is deleted here only
    // while it still exists.
    if (box) delete box.data();
    return;
  }
  if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) {
    // Once the live has been created, only a share is requested, at the cursor position; otherwise
    // a start-and-share request carries the stored live details.
    if (liveCreateConfirmed) {
      const QPoint at = QCursor::pos();
      notify->ReqLiveShare(at.x(), at.y());
    } else {
      notify->ReqLiveStartAndShare(liveMetaInfo.cid, liveMetaInfo.title, liveMetaInfo.coverUrl,
                                   liveMetaInfo.recordSeenLevel);
    }
  }
  if (shareStartGuide) shareStartGuide->hide();
  if (hoverBar) hoverBar->HideShareAndStartGuide();
  // Marking the guide seen makes every later ShowShareAndStartGuide return early.
  RememberGuideSeen();
}

void OBSBasic::ClickShareLive() { on_shareLiveBtn_released(); }

// ---- Guides -----------------------------------------------------------------

void OBSBasic::ShowShareAndStartGuide() {
  // Not shown in fans mode, while the share button is hidden, or once the guide has been marked
  // seen.
  if (switches::HasSwitch(switches::kAsFans) || !form->shareLiveBtn->isVisible() || GuideSeen()) return;
  if (!shareStartGuide) {
    auto* guide = new HoverTipsWidget();
    guide->SetStype(4);
    guide->SetOBSBasic(this);
    SetAlwaysOnTop(guide, true);
    shareStartGuide = guide;
  }
  // The guide widget is created once and then reused; the member holds it as a generic widget, so
  // it is cast back here.
  auto* guide = static_cast<HoverTipsWidget*>(shareStartGuide.data());
  QPushButton* button = form->shareLiveBtn;
  const QPoint at = button->mapToGlobal(QPoint(0, 0));
  // The widget may be created while the window is hidden or minimized; only showing it is skipped.
  if (!isVisible() || isMinimized()) return;
  // For example, a button at x=500 and 100 wide with a 300-wide guide gives 500+50-200-40 = 310,
  // and the guide sits 30 px below the button's top.
  guide->ShowAt(at.x() + button->width() / 2 - (2 * guide->width()) / 3 - 40, at.y() + 30);
  guide->raise();
}

void OBSBasic::HideShareAndStartGuide(bool remember) {
  if (shareStartGuide) shareStartGuide->hide();
  if (hoverBar) hoverBar->HideShareAndStartGuide();
  if (remember) {
    // Counts only the closes that also mark the guide seen.
    shareGuideCloseCount++;
    RememberGuideSeen();
  }
}

bool OBSBasic::IsShareScreenModeGuideVisiable() const {
  // True only in screen mode, with a hover bar whose own share guide is showing.
  return currentLiveMode == LIVE_MODE_SCREEN && hoverBar && hoverBar->IsShareAndStartGuideVisisable();
}

void OBSBasic::ShowStartBtnTips() {
  if (!startButtonTips) {
    // Unlike the share guide, these tips have the window as their parent.
    auto* tips = new HoverTipsWidget(this);
    tips->SetStype(0);
    tips->SetOBSBasic(this);
    startButtonTips = tips;
  }
  auto* tips = static_cast<HoverTipsWidget*>(startButtonTips.data());
  QPushButton* button = form->startStreamBtn;
  const QPoint at = button->mapToGlobal(QPoint(0, 0));
  // Placed 6 px below the button, using the same horizontal offset as the share guide.
  tips->ShowAt(at.x() + button->width() / 2 - (2 * tips->width()) / 3 - 40, at.y() + button->height() + 6);
}

// The tips and guides were placed in global coordinates when shown, so a move hides them rather
// than leaving them where the window used to be.
void OBSBasic::moveEvent(QMoveEvent*) {
  if (startButtonTips) startButtonTips->hide();
  if (multiMicTips && multiMicTips->isVisible()) multiMicTips->hide();
  if (noMicTips && noMicTips->isVisible()) noMicTips->hide();
  if (toastWidget) toastWidget->hide();
  if (shareStartGuide) shareStartGuide->hide();
  if (hoverBar) hoverBar->HideShareAndStartGuide();
  AdjustRemoteWindow(false);
#ifdef SORVI_LIVE_BUILD
  AdjustPreviewControls();
#endif
}

// ---- Push-failure notice ----------------------------------------------------

// Shown window-modal without a nested event loop: this runs as a task posted
// by the output's connect callback, and a modal loop here would hold back
// every other posted task. The pointer is cleared when the notice finishes,
// so nothing refers to it after the window or the notice is gone.
void OBSBasic::ShowTransmissionFailedDialog() {
  // At most one notice is open at a time.
  if (errorNotifyDialog && errorNotifyDialog->isVisible()) return;
  // No notice is shown once a push has succeeded before.
  if (rtmpSucceededBefore) return;
  const std::vector<QString> lines = {GetString("Sorvi.ErrorNotifyDomain1"), GetString("Sorvi.ErrorNotifyDomain2"),
                                      GetString("Sorvi.ErrorNotifyDomain3"), GetString("Sorvi.ErrorNotifyDomain4")};
  auto* dialog = new ErrorNotifyDialog(this);
  errorNotifyDialog = dialog;
  dialog->SetTitle(GetString("Sorvi.Title.TransError"));
  dialog->SetCopyContent(lines);
  dialog->SetInfoContent(GetString("Sorvi.ErorrInfoPushStream"));
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    // The pointer is cleared only if it still refers to this dialog, so a dialog finishing late
    // cannot clear a newer one.
    if (errorNotifyDialog == dialog) errorNotifyDialog = nullptr;
    dialog->deleteLater();
  });
  blog(LOG_INFO, "push failure notice opened");
  dialog->open();
}

// Null while no notice is open.
ErrorNotifyDialog* OBSBasic::TransmissionFailedNotice() const { return errorNotifyDialog.data(); }

void OBSBasic::on_switchModeBtn_clicked() { App()->ShowLiveModeSelector(true); }

HoverTipsWidget* OBSBasic::ShareStartGuide() const { return static_cast<HoverTipsWidget*>(shareStartGuide.data()); }
HoverTipsWidget* OBSBasic::StartButtonTips() const { return static_cast<HoverTipsWidget*>(startButtonTips.data()); }
