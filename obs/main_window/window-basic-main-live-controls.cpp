// sorvi-live's bottom bar and the controls around its preview: the preview
// overlay and its placement, the push-device switch with the scan-code,
// stream-address and share buttons, the camera, screen-share and more-menu
// buttons, the microphone and network pop-ups, the comment panel toggle, the
// application-state hook and the new-user guide. UI thread only; tasks posted
// for later reach the main window only through the application's guarded
// pointer.
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QWidgetAction>

#include <cstring>
#include <functional>

#include "CPreviewControlsWidget.h"
#include "HoverMixerWidget.h"
#include "HoverMsgWidget.h"
#include "HoverNetworkWidget.h"
#include "HoverRemoteWidget.h"
#include "HoverTipsExWidget.h"
#include "HoverToastWidget.h"
#include "IconFontHelper.h"
#include "OBSApp.h"
#include "OBSBasicStatusBar.h"
#include "OBSEventFilter.h"
#include "ScanCodeWindow.h"
#include "StreamAddressWindow.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "obs/base/switches.h"
#include "obs/base/task_pool.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "SourceSettings.h"
#include "window-basic-main.h"
#include "window_share/CWindowsSelectorDialog.h"

namespace {

// Runs `call` on the application's main window, when it still has one.
void WithMainWindow(const std::function<void(OBSBasic*)>& call) {
  // The window is looked up at call time, so a callback queued earlier never touches a destroyed
  // window.
  OBSApp* app = App();
  auto* window = app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr;
  if (window) call(window);
}

// The closure holds the callback but no window pointer; WithMainWindow resolves the window when
// the UI task runs, delayMs milliseconds later.
void PostToMainWindow(int delayMs, std::function<void(OBSBasic*)> call) {
  task_pool::PostDelayedUITask(base::Closure([call] { WithMainWindow(call); }),
                               base::TimeDelta::FromMilliseconds(delayMs));
}

// Accepts null, so cleared QPointer members can be passed straight in.
void HideIfShown(QWidget* widget) {
  if (widget && widget->isVisible()) widget->hide();
}

}  // namespace

// Changes the hover background to #575757 on a press and to #8B8B8B on mouse enter. Returning
// false lets the button still receive every event. The caller owns the filter; InitMoreActionMenu
// parents it to the button.
OBSEventFilter* CreateHoverColourFilter(QPushButton* button) {
  return new OBSEventFilter([button](QObject*, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress)
      button->setStyleSheet("QPushButton:hover{background-color: #575757;}");
    else if (event->type() == QEvent::Enter)
      button->setStyleSheet("QPushButton:hover{background-color: #8B8B8B;}");
    return false;
  });
}

// previewControls is only ever set to a CPreviewControlsWidget in InitNewUI, which is what makes
// the static_cast hold; the result is null once the overlay is gone.
CPreviewControlsWidget* OBSBasic::PreviewControls() const {
  return static_cast<CPreviewControlsWidget*>(previewControls.data());
}

HoverToastWidget* OBSBasic::SuccessToast() const { return successToast.data(); }
QMenu* OBSBasic::MoreActionMenu() const { return moreActionMenu.data(); }
HoverTipsExWidget* OBSBasic::GuideTips() const { return guideTips.data(); }

// The overlay is a child of previewWidget and stays hidden until AdjustPreviewControls places and
// shows it.
void OBSBasic::InitNewUI() {
  auto* overlay = new CPreviewControlsWidget(form->previewWidget);
  previewControls = overlay;
  overlay->hide();
  connect(overlay, &CPreviewControlsWidget::BeautifyRequested, this, &OBSBasic::on_beautifyBtn_clicked);
  connect(overlay, &CPreviewControlsWidget::ToggleMsgPanelRequested, this, &OBSBasic::ToggleShowMsgPanel);
  connect(overlay, &CPreviewControlsWidget::RefreshRequested, this, &OBSBasic::PrepareExternalPush);
  // Each time the overlay becomes the top window, the registered dialogs are lifted above it
  // again.
  connect(overlay, &CPreviewControlsWidget::BecameTopWindow, this, &OBSBasic::ProcessTopLevelControls);
  // The on-air badge follows the stream.
  connect(this, &OBSBasic::StreamingStateChanged, overlay, [overlay](bool active) {
    if (active)
      overlay->OnStreamingStart();
    else
      overlay->OnStreamingStop();
  });
  // The status bar shows its session time in the overlay's duration label.
  if (basicStatusBar) basicStatusBar->SetSessionTimeLabel(overlay->GetLiveDurationLabel());

  InitMoreActionMenu();

  IconFontHelper& icons = IconFontHelper::instance();
  icons.SetIcon(form->cameraBtn, QChar(0xE628), 20);
  icons.SetIcon(form->screenShareBtn, QChar(0xE62A), 20);
  icons.SetIcon(form->moreActionBtn, QChar(0xE62C), 20);
  icons.SetIcon(form->shareLiveBtn, QChar(0xE62B), 20);
  icons.SetIcon(form->scanCodeBtn, QChar(0xE626), 20);
  icons.SetIcon(form->streamAddressBtn, QChar(0xE629), 20);
  icons.SetIcon(form->switchPushDeviceBtn, QChar(0xE63A), 20);
  icons.SetIcon(form->voice_btn, QChar(0xE633), 16);
  icons.SetIcon(form->add_scene_icon, QChar(0xEAF3), 12);

  // The share button is shown only when LiveType() is 2.
  form->shareBtn->setVisible(switches::LiveType() == 2);
}

// ---- Push device --------------------------------------------------------------------

void OBSBasic::on_switchPushDeviceBtn_clicked() {
  // toOtherDevice is the value before the flip. Starting from this computer (true), it is true:
  // the label then names the computer, the scan-code and stream-address controls appear, and the
  // camera, screen-share and more controls hide.
  const bool toOtherDevice = pushFromThisComputer;
  pushFromThisComputer = !pushFromThisComputer;
  form->labelSwitchPushDevice->setText(GetString(toOtherDevice ? "Sorvi.PushDevice.Self" : "Sorvi.PushDevice.Other"));
  for (QWidget* w : std::initializer_list<QWidget*>{form->scanCodeBtn, form->streamAddressBtn, form->labelScanCode,
                                                    form->labelStreamAddress})
    w->setVisible(toOtherDevice);
  for (QWidget* w : std::initializer_list<QWidget*>{form->cameraBtn, form->screenShareBtn, form->moreActionBtn,
                                                    form->labelCamera, form->labelShareScreen, form->labelMore})
    w->setVisible(!toOtherDevice);
  // On another device the overlay swaps beautify for volume. Both refresh parts and the push tips
  // are hidden, and the push icon is shown in both directions.
  if (previewControls) {
    PreviewControls()->SetControlVisible(PREVIEW_BEAUTIFY, !toOtherDevice);
    PreviewControls()->SetControlVisible(PREVIEW_VOLUME, toOtherDevice);
    PreviewControls()->SetControlVisible(PREVIEW_REFRESH_ICON, false);
    PreviewControls()->SetControlVisible(PREVIEW_REFRESH_TIPS, false);
    PreviewControls()->SetControlVisible(PREVIEW_PUSH_ICON, true);
    PreviewControls()->SetControlVisible(PREVIEW_PUSH_TIPS, false);
  }
  form->voice_btn->setVisible(!toOtherDevice);
  form->label_6->setVisible(!toOtherDevice);
  blog(LOG_INFO, "push device: %s", toOtherDevice ? "another device" : "this computer");
  // The microphone tips are hidden before their button disappears, and the external push is
  // prepared before its monitors start.
  if (toOtherDevice) {
    HideMultiMicTips();
    HideNoMicHintTipsInMain();
    PrepareExternalPush();
    StartMonitorExternalPush();
    StartMonitorRefresh();
    // Another device pushes one picture: no scene column.
    if (multiSceneMode) on_multi_scene_action();
  } else {
    // The monitors stop before the internal push is prepared.
    StopMonitorExternalPush();
    StopMonitorRefresh();
    PrepareInternalPush();
  }
}

// One usage event of the live controls for the host's statistics.
namespace {
// Does nothing when the host link has no notify manager; the second key is always empty.
void SendBarEvent(const char* key) {
  auto notify = IPCClientManager::instance()->GetNotifyMgr();
  if (!notify) return;
  NtfBILogReq bi;
  bi.gm_key = key;
  bi.go_key = "";
  notify->ReqBILog(bi);
}
}  // namespace

// The modal dialog lives on the stack. It is registered only while exec runs, so
// ProcessTopLevelControls can lift it above the overlay. Unregistering before the object goes out
// of scope also shows the overlay again.
void OBSBasic::on_scanCodeBtn_clicked() {
  SendBarEvent("im_sorvi_scan_code_action");
  ScanCodeWindow window(this);
  window.SetTitle(liveMetaInfo.title);
  window.SetStreamAddress(liveMetaInfo.inputStreamUrl);
  AddTopLevelControl(&window);
  window.exec();
  RemoveTopLevelControl(&window);
}

// Same register, exec and unregister pattern as the scan-code dialog.
void OBSBasic::on_streamAddressBtn_clicked() {
  SendBarEvent("im_sorvi_get_stream_address_action");
  StreamAddressWindow window(this);
  window.SetStreamAddress(QString::fromStdString(liveMetaInfo.inputStreamUrl));
  AddTopLevelControl(&window);
  window.exec();
  RemoveTopLevelControl(&window);
}

// The host's records are UTF-8: a play address with an unescaped Chinese path
// or query reaches the clipboard whole.
void OBSBasic::on_shareBtn_clicked() {
  // QString::fromStdString decodes the bytes as UTF-8.
  QGuiApplication::clipboard()->setText(QString::fromStdString(liveMetaInfo.H5PlayUrl), QClipboard::Clipboard);
  ShowSuccessToast(GetString("Sorvi.CopySuccess"));
}

// Created once with no parent and deleted when the window is destroyed. The text is set and the
// toast resized before centring, so the new width is used. For example, a 1920 px screen and a 200
// px toast give x 860, 50 px from the top; outside screen mode it is centred on the window, 25 px
// below its top.
void OBSBasic::ShowSuccessToast(const QString& text) {
  if (!successToast) {
    successToast = new HoverToastWidget(nullptr);
    successToast->SetSuccessMode();
    connect(this, &QObject::destroyed, successToast.data(), &QObject::deleteLater);
  }
  successToast->SetText(text);
  successToast->adjustSize();
  if (currentLiveMode == LIVE_MODE_SCREEN) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    successToast->ShowAt((screen.width() - successToast->width()) / 2, 50);
  } else {
    const QRect frame = geometry();
    successToast->ShowAt(frame.x() + (frame.width() - successToast->width()) / 2, frame.y() + 25);
  }
}

// ---- Overlay placement and the application's state ------------------------------

void OBSBasic::AdjustPreviewControls() {
  // Skipped while the window is minimised or hidden. In screen mode with the preview hidden,
  // screenLabel is the reference. pos() is relative to the parent, so mapping through the parent
  // gives the global top-left corner. The comment panel is raised above the overlay, and the tips
  // are hidden rather than moved.
  if (isMinimized() || !previewControls || !isVisible()) return;
  raise();
  QWidget* reference = form->previewWidget;
  if (currentLiveMode == LIVE_MODE_SCREEN && form->previewWidget->isHidden()) reference = form->screenLabel;
  const QPoint at = reference->parentWidget() ? reference->parentWidget()->mapToGlobal(reference->pos())
                                              : reference->mapToGlobal(QPoint(0, 0));
  PreviewControls()->resize(reference->width(), reference->height());
  PreviewControls()->move(at);
  if (!PreviewControls()->IsTopWindow()) {
    PreviewControls()->SetTopWindow(true);
    PreviewControls()->show();
  }
  if (hoverMessages && hoverMessages->isVisible()) hoverMessages->raise();
  HideIfShown(multiMicTips);
  HideIfShown(noMicTips);
  HideIfShown(shareStartGuide);
}

// The overlay loses its top-window flag. If it was showing, it is stacked just above this window
// and shown again; otherwise it stays hidden. The next AdjustPreviewControls sees the cleared flag
// and restores it.
void OBSBasic::OnAppInactive() {
  // The remote window leaves the top level and the tips go.
  SetRemoteWindowNotTop();
  if (previewControls && isVisible()) {
    const bool wasVisible = PreviewControls()->isVisible();
    PreviewControls()->SetTopWindow(false);
    if (wasVisible) {
      SetWindowAboveAnotner(PreviewControls(), this);
      PreviewControls()->show();
    } else {
      PreviewControls()->hide();
    }
  }
}

void OBSBasic::OnAppActive() {
  // Passes whether the window is not minimised.
  AdjustRemoteWindow(!isMinimized());
  AdjustPreviewControls();
}

// Mouse presses, releases and double clicks go to the overlay. A Show event re-shows and raises
// it, and minimising hides it; all other events are ignored.
void OBSBasic::ForwardOverlayMouse(QEvent* event) {
  if (!previewControls) return;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      PreviewControls()->OnPreviewCtrlMouseEvent(event);
      break;
    case QEvent::Show:
      PreviewControls()->show();
      PreviewControls()->raise();
      break;
    case QEvent::WindowStateChange:
      if (isMinimized()) PreviewControls()->hide();
      break;
    default:
      break;
  }
}

// ---- Source buttons -------------------------------------------------------------

void OBSBasic::on_cameraBtn_clicked() {
  ShowPreviewImageLabel(false);
  AddSourceWithProperty("av_capture_input", true);
}

void OBSBasic::on_screenShareBtn_clicked() {
  // The picker lives in an inner scope, so it is destroyed before any source is added. The overlay
  // is hidden while the picker runs; RemoveTopLevelControl makes the overlay window visible again
  // whether or not the picker was registered.
  int result = 0;
  WindowInfo chosen;
  {
    CWindowsSelectorDialog picker(this);
    if (previewControls) PreviewControls()->hide();
    result = picker.exec();
    if (result == QDialog::Accepted) chosen = picker.GetSelectWindow();
    RemoveTopLevelControl(&picker);
    if (previewControls) {
      PreviewControls()->show();
      PreviewControls()->raise();
    }
  }
  if (result == QDialog::Accepted) {
    // A screen choice adds a display capture. A window choice adds a window capture and points it
    // at the chosen window; if no current item follows, a display capture is added instead.
    if (chosen.is_screen) {
      AddSourceWithProperty("display_capture", false);
    } else {
      ShowPreviewImageLabel(false);
      AddSourceWithProperty("window_capture", false);
      OBSSceneItem item = GetCurrentSceneItem();
      obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
      if (source) {
        // OBSDataAutoRelease releases the settings object at the end of this block.
        OBSDataAutoRelease changes = obs_data_create();
        obs_data_set_int(changes, "window", chosen.window_id);
        obs_data_set_string(changes, "window_name", chosen.window_name.c_str());
        obs_data_set_string(changes, "owner_name", chosen.owner_name.c_str());
        UpdateSourceSettings(source, changes);
        BringPidToTop(chosen.owner_pid);
      } else {
        AddSourceWithProperty("display_capture", false);
      }
    }
  }
  // The scene preview refreshes 50 ms later through the guarded lookup. Moving items is allowed
  // only with more than one video input, and the camera button stays enabled only while cameras
  // remain.
  PostToMainWindow(50, [](OBSBasic* window) { window->UpdateScenePreview(); });
  SetPreviewAllowModify(GetInputVideoCount() > 1);
  form->cameraBtn->setEnabled(HasRemainingCameras());
}

// ---- More menu --------------------------------------------------------------------

void OBSBasic::InitMoreActionMenu() {
  // The menu has no parent. The destroyed hook deletes it through a QPointer, so a menu that has
  // already gone is not deleted twice, since deleting null does nothing.
  auto* menu = new QMenu(nullptr);
  menu->setFocusPolicy(Qt::NoFocus);
  menu->setStyleSheet(
      "QMenu {background: #2C2D2F;border: 1px solid rgba(255,255,255,0.08);border-radius: 3px;}QMenu::separator "
      "{height: 1px;background: rgba(255,255,255,0.08);margin-left: 0px;margin-right: 0px;}");
  // No parent: it goes with the window.
  QPointer<QMenu> guarded(menu);
  connect(this, &QObject::destroyed, [guarded] { delete guarded.data(); });
  moreActionMenu = menu;

  // Only this item passes true, so its text label is the one stored in multiSceneMenuLabel.
  QWidgetAction* multi = AddMoreMenuItem(menu, QChar(0xE62D), GetString("Sorvi.MoreAction.MultiScene"), true);
  connect(multi, &QAction::triggered, this, &OBSBasic::on_multi_scene_action);
  menu->addSeparator();
  QWidgetAction* video = AddMoreMenuItem(menu, QChar(0xE627), GetString("Sorvi.MoreAction.PlayVideo"), false);
  connect(video, &QAction::triggered, this, &OBSBasic::on_add_video_action);
  QWidgetAction* picture = AddMoreMenuItem(menu, QChar(0xE625), GetString("Sorvi.MoreAction.AddPicture"), false);
  connect(picture, &QAction::triggered, this, &OBSBasic::on_add_image_action);

  // The filter is parented to the button, so it is deleted with it.
  form->moreActionBtn->setMenu(menu);
  auto* filter = CreateHoverColourFilter(form->moreActionBtn);
  filter->setParent(form->moreActionBtn);
  form->moreActionBtn->installEventFilter(filter);
}

// Builds a 32 px row with the glyph and the text, 12 px side margins and 4 px spacing.
// QWidgetAction takes ownership of the row, and the action itself is parented to the menu.
QWidgetAction* OBSBasic::AddMoreMenuItem(QMenu* menu, QChar glyph, const QString& text, bool isMultiScene) {
  auto* row = new QWidget;
  row->setFixedHeight(32);
  row->setStyleSheet(
      "QWidget {background-color: transparent;}QWidget:hover {background-color: rgba(255,255,255,0.04);}");
  auto* layout = new QHBoxLayout(row);
  layout->setSpacing(4);
  layout->setContentsMargins(12, 0, 12, 0);
  auto* icon = new QLabel(row);
  icon->setObjectName("moreMenuGlyph");
  icon->setFixedSize(16, 16);
  icon->setStyleSheet("QLabel {font-size: 16px;color: #CDFFFFFF;background-color: transparent;}");
  IconFontHelper::instance().SetIcon(icon, glyph, 16);
  auto* label = new QLabel(text, row);
  label->setObjectName("moreMenuText");
  label->setStyleSheet("QLabel {font-size: 14px;color: #CDFFFFFF;background-color: transparent;}");
  layout->addWidget(icon);
  layout->addWidget(label);
  if (isMultiScene) multiSceneMenuLabel = label;
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(row);
  menu->addAction(action);
  return action;
}

// The usage event is sent before the source is added.
void OBSBasic::on_add_video_action() {
  SendBarEvent("im_sorvi_add_video_action");
  ShowPreviewImageLabel(false);
  AddSourceWithProperty("ffmpeg_source", true);
}

void OBSBasic::on_add_image_action() {
  SendBarEvent("im_sorvi_add_image_action");
  ShowPreviewImageLabel(false);
  AddSourceWithProperty("image_source", true);
}

// ---- Microphone, network, comment panel -------------------------------------------

void OBSBasic::on_voice_btn_clicked() {
  // The popup's position sums the pos() of the button, the status strip, the central widget and
  // the window, which treats them as nested parents. The popup is then shifted right by half its
  // width and placed half a button height up, plus 10 px.
  HideMultiMicTips();
  HideNoMicHintTipsInMain();
  InitHoverVolWidget();
  const QPoint p = form->voice_btn->pos() + form->statusWidget->pos() + form->centralwidget->pos() + pos();
  hoverMixer->ShowAt(p.x() + hoverMixer->width() / 2, p.y() - form->voice_btn->height() / 2 + 10);
  hoverMixer->raise();
}

void OBSBasic::on_network_icon_label_clicked() {
  InitNetworkWidget();
  const QPoint c = QCursor::pos();
  // The popup is placed from the cursor, not from the network icon; the microphone button's height
  // sets the vertical offset.
  networkWidget->ShowAt(c.x() + networkWidget->width() / 2, c.y() - form->voice_btn->height() / 2);
  networkWidget->raise();
}

void OBSBasic::ToggleShowMsgPanel() {
  // This toggles the message column, not the floating panel. The overlay receives wasVisible,
  // which is true when the column has just been hidden. It is re-placed 100 ms later, after the
  // layout has resized the preview.
  const bool wasVisible = form->msgWidget->isVisible();
  form->msgWidget->setVisible(!wasVisible);
  if (previewControls) PreviewControls()->SetHidMsgPanelBtnStatus(wasVisible);
  PostToMainWindow(100, [](OBSBasic* window) { window->AdjustPreviewControls(); });
}

// ---- New-user guide ---------------------------------------------------------------

HoverTipsExWidget* OBSBasic::EnsureGuideTips() {
  // A single tip, parented to the window, is reused for every guide step.
  if (!guideTips) {
    guideTips = new HoverTipsExWidget(this);
    guideTips->SetOBSBasic(this);
    SetAlwaysOnTop(guideTips, true, false);
  }
  return guideTips;
}

void OBSBasic::ShowNewUserGuide() { ShowGuideStep(1); }

// Steps 1 to 3: screen share, microphone, start.
void OBSBasic::ShowGuideStep(int step) {
  // Each entry holds the text key, the page label, the key for the next button, the arrow side and
  // the widget the tip points at.
  struct Step {
    const char* text;
    const char* page;
    const char* next;
    HoverTipsTypeEx arrow;
    QWidget* anchor;
  };
  const Step steps[] = {
      {"Sorvi.ShareLiveGuide.Step1", "1/3", "Sorvi.ShareLiveGuide.NextStep", TIPS_EX_TOP, form->screenShareBtn},
      {"Sorvi.ShareLiveGuide.Step2", "2/3", "Sorvi.ShareLiveGuide.NextStep", TIPS_EX_BOTTOM, form->voice_btn},
      {"Sorvi.ShareLiveGuide.Step3", "3/3", "Sorvi.ShareLiveGuide.Known", TIPS_EX_TOP, form->startStreamBtn},
  };
  // Out-of-range steps are ignored; step 1 maps to steps[0].
  if (step < 1 || step > 3) return;
  const Step& s = steps[step - 1];
  HoverTipsExWidget* tip = EnsureGuideTips();
  tip->SetType(s.arrow, 24);
  tip->SetTitle(QString());
  tip->SetText(GetString(s.text));
  tip->SetPageInfo(QString::fromLatin1(s.page));
  // The actions stored on the tip do nothing once the window is gone.
  QPointer<OBSBasic> self(this);
  // The next step starts after the tip's click has returned: it replaces the
  // very action that is running.
  tip->SetNextAction(GetString(s.next), [self, step] {
    if (!self) return;
    if (self->guideTips) self->guideTips->hide();
    QMetaObject::invokeMethod(
        self.data(),
        [self, step] {
          if (!self) return;
          // After step 3 comes the last step rather than a fourth table entry.
          if (step < 3)
            self->ShowGuideStep(step + 1);
          else
            self->ShowGuideLastStep();
        },
        Qt::QueuedConnection);
  });
  // Closing the tip at any step jumps straight to the last step.
  tip->SetCloseAction([self] {
    if (self) self->ShowGuideLastStep();
  });
  // The tip is configured even when the window is hidden or minimised; only showing it is skipped.
  if (!isVisible() || isMinimized()) return;
  const QPoint g = s.anchor->mapToGlobal(QPoint(0, 0));
  const int h = s.anchor->height();
  QPoint at;
  // Step 1 goes 25 px below the screen-share button and 12 px left; for an anchor at y 600 that is
  // 40 px high, y is 665. Step 2 puts the tip's bottom 18 px below the microphone button's top.
  // Step 3 sits at the start button's bottom, 13 px right.
  if (step == 1) at = QPoint(g.x() - 12, g.y() + h + 25);
  if (step == 2) at = QPoint(g.x() - 25, g.y() - tip->height() + 18);
  if (step == 3) at = QPoint(g.x() + 13, g.y() + h);
  tip->ShowAt(at.x(), at.y());
  tip->raise();
  blog(LOG_INFO, "new-user guide: step %d", step);
}

void OBSBasic::ShowGuideLastStep() {
  HoverTipsExWidget* tip = EnsureGuideTips();
  tip->SetType(TIPS_EX_TOP, 276);
  tip->SetTitle(QString());
  tip->SetText(GetString("Sorvi.ShareLiveGuide.Step4"));
  tip->SetPageInfo(QString());
  // On the last step closing does nothing; only the Known action ends the guide.
  tip->SetCloseAction([] {});
  QPointer<HoverTipsExWidget> guarded(tip);
  tip->SetNextAction(GetString("Sorvi.ShareLiveGuide.Known"), [guarded] {
    if (guarded) guarded->Hide();
    config_t* global = App()->GlobalConfig();
    // Clearing ProfessionStartTips2 and saving through a temporary file keeps the guide from
    // running again.
    config_set_bool(global, "BasicWindow", "ProfessionStartTips2", false);
    config_save_safe(global, "tmp", nullptr);
    blog(LOG_INFO, "new-user guide: known");
  });
  if (!isVisible() || isMinimized()) return;
  const QPoint g = form->goHelpBtn->mapToGlobal(QPoint(0, 0));
  // The tip's right edge sits 42 px right of the help button's left edge, and its top 2 px above
  // the button's bottom.
  tip->ShowAt(g.x() + 42 - tip->width(), g.y() + form->goHelpBtn->height() - 2);
  tip->raise();
  blog(LOG_INFO, "new-user guide: step 4");
}
