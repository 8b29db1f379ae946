/*
 * A pop-up that holds the volume rows handed to it through AddWidget2Layout. It is frameless and
 * always on top, and it hides itself when it is deactivated while another window becomes active.
 * ShowAt places it centred above a point, and ShowAt_topleft places its top-left corner at the
 * point. Both then activate it, so the deactivation rule can close it later.
 */
#include "HoverMixerWidget.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "OBSApp.h"
#include "PopupPlacement.h"
#include "platform.h"
#include "ui_HoverMixer.h"
#include "window-basic-main.h"

HoverMixerWidget::HoverMixerWidget(QWidget* parent) : QDialog(parent), ui(new Ui_HoverMixer) {
  ui->setupUi(this);
  // The live-only program's volume rows are drawn for its dark windows
  // (light captions and glyphs): there the pop-up has the dark ground.
  if (OBSApp::IsLiveOnlyProgram())
    setStyleSheet(QString::fromUtf8(
        "QWidget { background-color: #2C2D2F; font-family: \"微软雅黑\"; color: rgba(255,255,255,0.8); }\n"
        "QWidget#HoverMixer { border: 1px solid rgba(255,255,255,0.08); border-radius: 3px; }\n"
        "QWidget#volumeControlBar { border-bottom: 2px solid rgba(255,255,255,0.08); }\n"
        "QScrollBar:vertical { width: 6px; border-radius: 3px; background: #1F1F1F; }\n"
        "QScrollBar::handle:vertical { background: #333333; min-height: 16px; border-radius: 3px; }"));
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setFocusPolicy(Qt::StrongFocus);
  SetAlwaysOnTop(this, true);
  installEventFilter(this);
  ui->audioMixerBtn->hide();
}

HoverMixerWidget::~HoverMixerWidget() = default;

QVBoxLayout* HoverMixerWidget::ListLayout() const { return ui->verticalLayout_18; }

void HoverMixerWidget::AddWidget2Layout(QWidget* widget) {
  if (!widget) return;
  // A null row is ignored. Any other row is reparented into the list area, added to its layout and
  // shown.
  widget->setParent(ui->volumeWidgets);
  ui->verticalLayout_18->addWidget(widget);
  widget->show();
}

void HoverMixerWidget::ShowAt(int x, int y) {
  show();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const int w = width();
  const int h = height();
  int left = x - w / 2;
  // For example, with width 300 on a 1920 px screen, x 1000 gives a left of 850. An x of 1850
  // would give 1700, which runs past the edge, so the left is pulled in to 1919 - 300 - 1 = 1618.
  if (left + w > screen.width()) left = (screen.right() - screen.left()) - w - 1;
  // The bottom edge sits 6 px above y. For example, y 900 with height 400 gives a top of 900 - 6 -
  // 399 = 495.
  const int top = y - 6 - (h - 1);
  MovePopupOnScreen(this, QPoint(left, top));
  activateWindow();
}

void HoverMixerWidget::ShowAt_topleft(int x, int y) {
  show();
  MovePopupOnScreen(this, QPoint(x, y));
  activateWindow();
}

void HoverMixerWidget::on_audioMixerBtn_clicked() {
  // Acts only when mainWindow still points to an OBSBasic.
  if (auto* main = qobject_cast<OBSBasic*>(mainWindow.data())) main->OnAudioMixerBtn();
}

bool HoverMixerWidget::eventFilter(QObject* object, QEvent* event) {
  // The pop-up stays open while it is still the active window itself. Returning true swallows the
  // event.
  if (object == this && event->type() == QEvent::WindowDeactivate && QApplication::activeWindow() != this) {
    hide();
    return true;
  }
  return QDialog::eventFilter(object, event);
}
