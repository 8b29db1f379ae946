// The performance check of a running stream (timer slot of the main window)
// and the notice that the machine is too slow.
#include <QTimer>

#include <cstdlib>

#include "ErrorNotifyDialog.h"
#include "OBSApp.h"
#include "PerformanceManager.h"
#include "window-basic-main.h"


namespace {
// Read only when the tick starts, so a value set while the timer runs takes effect at the next
// StartPerformanceTick.
int tickIntervalMs = PerformanceCheck::kTickIntervalMs;
}  // namespace

bool OBSBasic::SetPerformanceTickForTesting(int ms) {
  // Accepts 10 up to kTickIntervalMs inclusive; a refused value, such as 5, leaves the current
  // interval as it was.
  if (ms < 10 || ms > PerformanceCheck::kTickIntervalMs) {
    blog(LOG_WARNING, "performance tick of %d ms refused (10 to %d)", ms, PerformanceCheck::kTickIntervalMs);
    return false;
  }
  tickIntervalMs = ms;
  return true;
}

void OBSBasic::StartPerformanceTick() {
  // Without both the timer and the check, nothing is reset or started; otherwise the manager is
  // reset before the timer and the check restart.
  if (!performanceTimer || !performanceCheck) return;
  PerformanceManager::Instance()->Reset();
  performanceTimer->start(tickIntervalMs);
  performanceCheck->Restart();
}

void OBSBasic::StopPerformanceTick() {
  if (performanceTimer) performanceTimer->stop();
}

void OBSBasic::DoCheckPerformance() {
  if (performanceCheck) performanceCheck->Tick();
}

void OBSBasic::ShowPerformaceNotEnoughWnd() {
  // The window is the dialog's parent only while it is shown and not minimized; otherwise the
  // dialog opens without a parent.
  QWidget* parent = isVisible() && !isMinimized() ? this : nullptr;
  ErrorNotifyDialog dialog(parent);
  dialog.SetTitle(GetString("Sorvi.PerformanceNotEnoughTips"));
  dialog.SetCopyContent({});
  dialog.SetInfoContent(GetString("Sorvi.PerformanceNotEnough"));
  dialog.SetWndHeight(210);
  dialog.SingleBtnMode(0, GetString("Sorvi.PerformanceNotEnoughOK"));
  dialog.raise();
  dialog.exec();
}
