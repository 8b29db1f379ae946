// The performance check of a running stream (timer slot of the main window)
// and the notice that the machine is too slow.
#include <QTimer>

#include <cstdlib>

#include "ErrorNotifyDialog.h"
#include "OBSApp.h"
#include "PerformanceManager.h"
#include "window-basic-main.h"

namespace {
// Tests shorten the 5-second tick with SORVI_PERFORMANCE_TICK_MS.
int TickIntervalMs() {
  const char* value = getenv("SORVI_PERFORMANCE_TICK_MS");
  const int ms = value ? atoi(value) : 0;
  return ms > 0 ? ms : PerformanceCheck::kTickIntervalMs;
}
}  // namespace

void OBSBasic::StartPerformanceTick() {
  if (!performanceTimer || !performanceCheck) return;
  PerformanceManager::Instance()->Reset();
  performanceTimer->start(TickIntervalMs());
  performanceCheck->Restart();
}

void OBSBasic::StopPerformanceTick() {
  if (performanceTimer) performanceTimer->stop();
}

void OBSBasic::DoCheckPerformance() {
  if (performanceCheck) performanceCheck->Tick();
}

void OBSBasic::ShowPerformaceNotEnoughWnd() {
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
