/*
 * Builds the thin top-of-screen bar from its form and trims it for the run's switches: large live,
 * fan mode and live type. Each Update method then pulls one state from the main window through
 * Main(), and each button slot calls back into it. FitTexts refits the button widths after any
 * text change, always starting from the widths recorded from the form. Two tips hang off the bar,
 * the no-mic tip and the share and start guide. Both are held by guarded pointers and are first
 * shown from a task posted 500 ms after InitHoverWnd.
 */
#include "HoverBarWidget.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <obs.h>

#include <algorithm>
#include <cstdlib>

#include "FloatingWindows.h"
#include "HoverTipsWidget.h"
#include "KivoMgr.h"
#include "OBSApp.h"
#include "OBSEventFilter.h"
#include "TextRoom.h"
#include "obs/base/switches.h"
#include "obs/base/task_pool.h"
#include "platform.h"
#include "ui_HoverBar.h"
#include "window-basic-main.h"

const char* const HoverBarWidget::kStartStyle =
    "QPushButton#startStopBtn {\nborder-radius: 4px;\nbackground-color: #3296FA;\ncolor: #FFFFFF;\n}\n"
    "QPushButton#startStopBtn:hover {\nbackground-color: #65AAFD;\n}";
const char* const HoverBarWidget::kStopStyle =
    "QPushButton#startStopBtn {\nborder-radius: 4px;\nborder: 1px solid #F25643;\nbackground-color: #ffffff;\n"
    "color: #F25643;\n}\nQPushButton#startStopBtn:hover {\nborder: 1px solid #CCF25643;\ncolor: #CCF25643;\n}";
const char* const HoverBarWidget::kIdleStatusStyle =
    "background-color: #e9e9e9; \ncolor: #B3191F25;\nfont-size:10px;\nborder-radius: 3px;\npadding-left: 3px;\n"
    "padding-right: 3px;";
const char* const HoverBarWidget::kLiveStatusStyle =
    "background-color: #f25643; \ncolor: white;\nfont-size:10px;\nborder-radius: 3px;\npadding-left: 3px;\n"
    "padding-right: 3px;";
const char* const HoverBarWidget::kLevelBarStyle =
    "QProgressBar {border: 1px solid #00ffffff;border-radius: 3px;background-color: #ffffff;}"
    "QProgressBar::chunk:vertical {background-color: #15BC83;margin-top:0.5px;height:2px;}";

namespace {

// The main window while it exists (the application's guarded pointer).
OBSBasic* Main() {
  // Returns null when there is no application or when its main window is not an OBSBasic, so every
  // caller checks the result.
  OBSApp* app = App();
  return app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr;
}

QString Text(const char* key) {
  OBSApp* app = App();
  // Without an application, the key itself is shown as the text.
  return QString::fromUtf8(app ? app->GetString(key) : key);
}

bool Has(const char* name) { return switches::HasSwitch(name); }

}  // namespace

HoverBarWidget::HoverBarWidget(QWidget* parent)
    : QDialog(parent, Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                          Qt::WindowFullscreenButtonHint),
      ui(std::make_unique<Ui_HoverBar>()) {
  ui->setupUi(this);
  // The widths are recorded before any text fitting. FitTexts therefore always works from the
  // form's widths, and repeated calls do not add up.
  for (QPushButton* button : {ui->faceBtn, ui->micBtn, ui->msgBtn, ui->shareLive, ui->startStopBtn, ui->changeMode})
    formWidths.push_back({button, button->minimumWidth(), button->maximumWidth()});
  micFormWidth = ui->micBtn->minimumWidth();
  resize(662, 34);
  InitHoverWnd();

  // Large live hides the comments and share buttons, and shows start/stop only when the live does
  // not start automatically. The 484 px cap may later be raised by FitTexts.
  if (Has(switches::kLargeLive)) {
    ui->msgBtn->hide();
    ui->shareLive->hide();
    ui->startStopBtn->setVisible(!Has(switches::kAutoStart));
    setMaximumWidth(484);
  }
  const int liveType = switches::LiveType();
  // Live types 1 and 2 hide the same two buttons as large live.
  if (liveType == 1 || liveType == 2) {
    ui->msgBtn->hide();
    ui->shareLive->hide();
    setMaximumWidth(484);
  }
  SetAlwaysOnMainMenuTop(this, true);

  // In fan mode no level bar is built, so volProgress stays null and every level-bar step below is
  // skipped.
  if (Has(switches::kAsFans)) {
    ui->micBtn->hide();
    ui->shareLive->hide();
    ui->startStopBtn->setText(Text("Sorvi.StopLinkBtn"));
  } else {
    auto* layout = new QVBoxLayout(ui->micBtn);
    layout->setObjectName("vol_progress_layout");
    if (switches::GetSwitchValue(switches::kLocale) == "en-US")
      layout->setContentsMargins(18, 7, 48, 12);
    else
      layout->setContentsMargins(17, 7, 49, 12);
    // Read after the locale margins are set (for example 48 for en-US) and used as the base that
    // FitTexts widens from.
    levelRightMargin = layout->contentsMargins().right();
    volProgress = new QProgressBar(ui->micBtn);
    volProgress->setObjectName("vol_progress");
    volProgress->setValue(0);
    volProgress->setOrientation(Qt::Vertical);
    volProgress->setStyleSheet(kLevelBarStyle);
    volProgress->setTextVisible(false);
    layout->addWidget(volProgress);
    volProgress->hide();
  }
  FitTexts();
}

HoverBarWidget::~HoverBarWidget() = default;

HoverTipsWidget* HoverBarWidget::NoMicTips() const { return barNoMicTips.data(); }
HoverTipsWidget* HoverBarWidget::ShareGuide() const { return shareStartGuide.data(); }

void HoverBarWidget::enterEvent(QEvent* event) { QDialog::enterEvent(event); }
void HoverBarWidget::leaveEvent(QEvent* event) { QDialog::leaveEvent(event); }
void HoverBarWidget::moveEvent(QMoveEvent* event) { QDialog::moveEvent(event); }

void HoverBarWidget::InitHoverWnd() {
  UpdateAudio();
  UpdateStatus();
  UpdateCamera();
  UpdateMsgPanel();
  // InitHoverWnd runs again on each ShowTopCenter. The filter is created and installed only the
  // first time, but the delayed tip task is posted every time.
  if (!btnEventFilter) {
    btnEventFilter = std::make_unique<OBSEventFilter>(
        [this](QObject* watched, QEvent* event) { return ButtonEvent(watched, event); });
    for (QWidget* button : {static_cast<QWidget*>(ui->faceBtn), static_cast<QWidget*>(ui->micBtn),
                            static_cast<QWidget*>(ui->msgBtn), static_cast<QWidget*>(ui->startStopBtn),
                            static_cast<QWidget*>(ui->shareLive), static_cast<QWidget*>(ui->changeMode)})
      button->installEventFilter(btnEventFilter.get());
  }
  // Guarded: a task still queued when the bar is gone does nothing.
  QPointer<HoverBarWidget> self(this);
  task_pool::PostDelayedUITask(base::Closure([self] {
                                 if (!self) return;
                                 OBSBasic* main = Main();
                                 // Checked when the task runs. The tip is shown when there is no
                                 // audio input or none is active, and not when it is already
                                 // visible.
                                 if (main && !(self->barNoMicTips && self->barNoMicTips->isVisible()) &&
                                     (main->GetInputAudioCount() < 1 || !main->HasInputAudioActiveEx()))
                                   self->ShowNoMicTips();
                                 // The guide is tried whatever the mic state, because it checks
                                 // its own conditions.
                                 self->ShowShareAndStartGuide();
                               }),
                               base::TimeDelta::FromMilliseconds(500));
}

bool HoverBarWidget::ButtonEvent(QObject*, QEvent* event) {
  if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) && barNoMicTips &&
      barNoMicTips->isVisible())
    barNoMicTips->hide();
  // Returning false lets the button still handle the click; the press only closes the no-mic tip.
  return false;
}

void HoverBarWidget::ShowTopCenter() {
  // -1 asks for the default screen.
  const QRect screen = QApplication::desktop()->screenGeometry(-1);
  show();
  // Hosted, the bar moves with the floating window that holds it.
  QWidget* frame = window();
  const QRect bar = frame->geometry();
  // Centres the bar using edge differences. For example, a 1920 px screen and a 662 px bar give
  // (1919 - 661) / 2 = 629, at the top edge.
  frame->move(((screen.right() - screen.left()) - (bar.right() - bar.left())) / 2, 0);
  InitHoverWnd();
  ShowShareScreenElement(true);
}

void HoverBarWidget::HideTopCenter() { ShowShareScreenElement(false); }

void HoverBarWidget::UpdateStatus() {
  OBSBasic* main = Main();
  if (!main) return;
  const bool large = Has(switches::kLargeLive);
  // An active link mic counts as live too, so start/stop shows its stop look then.
  if (main->StreamingActive() || main->LinkMicActive()) {
    ui->startStopBtn->setStyleSheet(kStopStyle);
    // The stop text is chosen in this order: large live, then fan mode, then the plain stop text.
    ui->startStopBtn->setText(Text(large                       ? "Sorvi.LargeLiveStopStream"
                                   : Has(switches::kAsFans)     ? "Sorvi.StopLinkBtn"
                                                                : "Sorvi.StopStream"));
    ui->shareScreenStatus->setText(Text(large ? "Sorvi.InLargeStreaming" : "Sorvi.InStreaming"));
    ui->shareScreenStatus->setStyleSheet(kLiveStatusStyle);
    ui->streamActive->setPixmap(QPixmap(":/res/images/reddot.png"));
  } else {
    ui->startStopBtn->setStyleSheet(kStartStyle);
    // Outside large live, once a live has run, the idle button offers a restart rather than a
    // first start.
    ui->startStopBtn->setText(Text(large                           ? "Sorvi.LargeLiveStartStream"
                                   : main->IsStartedOnceBefore()    ? "Sorvi.ReStartStream"
                                                                    : "Sorvi.StartStream"));
    ui->shareScreenStatus->setText(Text("Sorvi.NotStreaming"));
    ui->shareScreenStatus->setStyleSheet(kIdleStatusStyle);
    ui->streamActive->setPixmap(QPixmap(":/res/images/graydot.png"));
  }
  // The new texts may be wider than the old ones, so the widths are refitted.
  FitTexts();
}

// The form's widths are made for the Chinese texts; a longer text (English)
// widens its button by what it lacks, and the bar grows with it. A widened
// button's icon and text just fill it, as a text of the form's width does:
// the level bar keeps its place from the left, only its right margin grows.
void HoverBarWidget::FitTexts() {
  for (const FormWidth& form : formWidths) {
    // For example, a form minimum of 80 with 20 px missing gives a minimum of 100 and a maximum of
    // at least 100.
    const int missing = MissingTextWidth(form.button, form.min);
    form.button->setMinimumWidth(form.min + missing);
    form.button->setMaximumWidth(std::max(form.max, form.min + missing));
  }
  // The bar only grows: its maximum and its width are raised to the layout's minimum width and
  // never lowered.
  const int needed = layout()->minimumSize().width();
  if (needed > maximumWidth()) setMaximumWidth(needed);
  if (needed > width()) resize(needed, height());
  QLayout* level = volProgress ? ui->micBtn->layout() : nullptr;
  if (!level) return;
  QMargins margins = level->contentsMargins();
  // For example, a margin of 48 and a mic button widened from 80 to 100 give 68, so the level bar
  // keeps its width and its place from the left.
  margins.setRight(levelRightMargin + ui->micBtn->minimumWidth() - micFormWidth);
  level->setContentsMargins(margins);
}

void HoverBarWidget::UpdateAudio() {
  OBSBasic* main = Main();
  if (!main) return;
  hasMic = main->HasInputAudioActive();
  ui->micBtn->setIcon(QIcon(hasMic ? ":/res/images/bar_mic_enable.png" : ":/res/images/bar_mic_disable.png"));
  // The level bar shows only while a mic is active.
  if (volProgress) volProgress->setVisible(hasMic);
}

// The camera button shows whether the floating camera viewer is open.
void HoverBarWidget::UpdateCamera() {
  OBSBasic* main = Main();
  const bool open = main && main->HasCameraView();
  ui->faceBtn->setIcon(QIcon(open ? ":/res/images/bar_face_enable.png" : ":/res/images/bar_face_disable.png"));
}

void HoverBarWidget::UpdateMsgPanel() {
  OBSBasic* main = Main();
  const bool open = main && main->IsMsgPanelVisible();
  ui->msgBtn->setIcon(QIcon(open ? ":/res/images/bar_msg_open.png" : ":/res/images/bar_msg.png"));
}

// The new-message icon stays until UpdateMsgPanel sets the icon again.
void HoverBarWidget::NtfNewMsg() { ui->msgBtn->setIcon(QIcon(":/res/images/bar_msg_new.png")); }

void HoverBarWidget::SetSessionTimeString(const QString& text) { ui->liveTime->setText(text); }

void HoverBarWidget::SetHoverbarActiveTick(bool active) {
  // false clears the dot instead of switching to the gray one.
  ui->streamActive->setPixmap(active ? QPixmap(":/res/images/reddot.png") : QPixmap());
}

void HoverBarWidget::UpdateProgressBar(int level) {
  // Skipped while the bar is hidden or has no level bar. repaint draws the new level at once
  // instead of waiting for the event loop.
  if (!isVisible() || !volProgress) return;
  volProgress->setValue(level);
  volProgress->repaint();
}

void HoverBarWidget::SetShareLiveBtnText(const QString& text) {
  ui->shareLive->setText(text);
  FitTexts();
}

void HoverBarWidget::SetLiveBtnFontSize(int size) {
  ui->shareLive->setStyleSheet(QString("font-size: %1px;").arg(size));
  FitTexts();
}

void HoverBarWidget::EnableShowFace(bool enable) {
  ui->faceBtn->setEnabled(enable);
  OBSBasic* main = Main();
  // Disabling the button also closes a camera viewer that is open.
  if (!enable && main && main->HasCameraView()) main->CloseCameraView();
}

void HoverBarWidget::ShowNoMicTips() {
  if (Has(switches::kAsFans)) return;
  blog(LOG_WARNING, "no mic hint in hover bar");
  if (!barNoMicTips) {
    // The tip is made once, as a child of the bar, and then reused.
    barNoMicTips = new HoverTipsWidget(this);
    barNoMicTips->SetStype(2);
  }
  const QPoint at = ui->micBtn->mapToGlobal(QPoint(0, 0));
  if (at.x() == 0 || at.y() == 0) return;  // the bar is not placed yet
  // For example, a mic button at x 700 and 80 px wide, with a tip 240 px wide, gives 700 + 40 -
  // 160 - 53 = 527, placed just under the button.
  barNoMicTips->ShowAt(at.x() + ui->micBtn->width() / 2 - (2 * barNoMicTips->width()) / 3 - 53,
                       at.y() + ui->micBtn->height());
}

void HoverBarWidget::HideNoMicTips() {
  if (barNoMicTips && barNoMicTips->isVisible()) barNoMicTips->hide();
}

bool HoverBarWidget::IsNoMicTipsVisible() const { return barNoMicTips && barNoMicTips->isVisible(); }

void HoverBarWidget::UpdateNoMitTips() {
  OBSBasic* main = Main();
  if (!main || IsNoMicTipsVisible()) return;
  // Uses the same rule as the delayed start-up check.
  if (main->GetInputAudioCount() < 1 || !main->HasInputAudioActiveEx()) ShowNoMicTips();
}

void HoverBarWidget::ShowShareAndStartGuide() {
  // The guide needs a visible share button, and the global ShareStartGuide flag must be unset.
  if (Has(switches::kAsFans) || !ui->shareLive->isVisible()) return;
  OBSApp* app = App();
  if (app && config_get_bool(app->GlobalConfig(), "BasicWindow", "ShareStartGuide")) return;
  if (!shareStartGuide) {
    // The guide is a top-level window with no parent, kept always on top.
    shareStartGuide = new HoverTipsWidget();
    shareStartGuide->SetStype(4);
    SetAlwaysOnTop(shareStartGuide, true);
  }
  const QPoint at = ui->shareLive->mapToGlobal(QPoint(0, 0));
  // Nothing is shown while the bar is hidden or minimised, even though the guide may already
  // exist.
  if (!isVisible() || isMinimized()) return;
  // For example, a share button at x 900 and 100 px wide, with a guide 240 px wide, gives 900 + 50
  // - 160 - 40 = 750, placed 30 px below the button's top.
  shareStartGuide->ShowAt(at.x() + ui->shareLive->width() / 2 - (2 * shareStartGuide->width()) / 3 - 40, at.y() + 30);
  shareStartGuide->raise();
}

void HoverBarWidget::HideShareAndStartGuide() {
  if (shareStartGuide) shareStartGuide->hide();
}

bool HoverBarWidget::IsShareAndStartGuideVisisable() const { return shareStartGuide && shareStartGuide->isVisible(); }

// ---- Buttons ------------------------------------------------------------------

void HoverBarWidget::on_startStopBtn_clicked() {
  OBSBasic* main = Main();
  if (!main) return;
  if (!Has(switches::kAsFans)) {
    // Outside fan mode: stop when live or linked, restart after an earlier live, and otherwise
    // make a first start.
    if (main->StreamingActive() || main->LinkMicActive())
      main->HoverStopLive();
    else if (main->IsStartedOnceBefore())
      main->HoverRestart();
    else
      main->HoverStartLive();
    return;
  }
  // In fan mode the button only ends an active link mic, and only after a yes in the confirm box.
  if (!main->LinkMicActive()) return;
  if (main->IsYesByQMessageBox(main, Text("ConfirmStopLinkMic.Text"), Text("ConfirmStopLinkMic.Title")))
    KivoMgr::instance()->StopLinkMic(true);
}

// Opens or closes the floating camera viewer; without a camera it says so.
void HoverBarWidget::on_faceBtn_clicked() {
  OBSBasic* main = Main();
  if (!main) return;
  // The button toggles: an open viewer is closed.
  if (main->HasCameraView()) {
    main->CloseCameraView();
    return;
  }
  if (main->ShowCameraView()) return;
  // No camera: a box centred on the default screen. Held guarded: the bar may
  // go while it runs.
  QPointer<QMessageBox> box = new QMessageBox(this);
  box->setText(Text("Sorvi.NotifyNoCamera"));
  box->addButton(Text("ok"), QMessageBox::AcceptRole);
  box->setWindowTitle(Text("Sorvi.MsgTip"));
  const QRect screen = QApplication::desktop()->screenGeometry(-1);
  // Centres a 199 by 135 box. For example, on a 1920 px screen it sits at (1919 - 199) / 2 = 860
  // across.
  box->move(((screen.right() - screen.left()) - 199) / 2, ((screen.bottom() - screen.top()) - 135) / 2);
  box->exec();
  // If the box was destroyed during exec, data() is null and the delete does nothing.
  delete box.data();
}

void HoverBarWidget::on_micBtn_clicked() {
  OBSBasic* main = Main();
  if (!main) return;
  // The mic tip is hidden before the volume pop-up opens below the button, 2 px lower.
  HideNoMicTips();
  const QPoint global = mapToGlobal(ui->micBtn->geometry().bottomLeft());
  main->ShowHoverVolWidget(global.x(), global.y() + 2);
}

void HoverBarWidget::on_msgBtn_clicked() {
  if (OBSBasic* main = Main()) main->ClickMsgPanel();
}

void HoverBarWidget::on_shareLive_clicked() {
  OBSBasic* main = Main();
  if (!main) return;
  main->ClickShareLive();
  // The share guide is hidden once the share button is used.
  main->HideShareAndStartGuide(true);
}

void HoverBarWidget::on_changeMode_clicked() {
  OBSBasic* main = Main();
  OBSApp* app = App();
  if (!app) return;
  // The selector gets true only when the main window is shown and not minimised.
  if (main && main->isVisible())
    app->ShowLiveModeSelector(!main->isMinimized());
  else
    app->ShowLiveModeSelector(false);
}
