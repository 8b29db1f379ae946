/*
 * Shows a countdown badge. ShowAt shows 3 and starts a one-second timer, and each tick lowers the
 * number. The third tick asks the main window to create the live through OnLiveHoverTimeout and
 * stops the timer.
 */
#include "HoverTimerWidget.h"

#include <QTimer>

#include <util/base.h>

#include "OBSApp.h"
#include "PopupText.h"
#include "ui_HoverTimer.h"
#include "window-basic-main.h"

HoverTimerWidget::HoverTimerWidget(QWidget* parent)
    : QMainWindow(parent, Qt::Tool | Qt::FramelessWindowHint), ui(new Ui_HoverTimer) {
  EnsurePopupResources();
  ui->setupUi(this);
  setWindowModality(Qt::ApplicationModal);
  setAttribute(Qt::WA_TranslucentBackground);
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &HoverTimerWidget::OnSecondTimeOut);
}

HoverTimerWidget::~HoverTimerWidget() { timer->stop(); }

void HoverTimerWidget::ShowAt(int x, int y) {
  show();
  move(x, y);
  activateWindow();
  tickCount = 0;
  ui->timeLabel->setText(QString("%1").arg(3 - tickCount));
  timer->start(1000);
  blog(LOG_INFO, "live countdown started");
}

void HoverTimerWidget::OnSecondTimeOut() {
  if (OBSBasic::IsDestorying()) return;
  // Trace: ticks one and two show 2 and 1. On the third tick, was is 2, so the live is requested
  // and the timer stops.
  const int was = tickCount++;
  if (was > 1) {
    // The application's guarded pointer: the main window may be gone.
    OBSApp* app = App();
    if (auto* main = app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr) main->OnLiveHoverTimeout();
    timer->stop();
    return;
  }
  ui->timeLabel->setText(QString("%1").arg(3 - tickCount));
}
