// The performance check of a running stream (timer slot of the main window)
// and the notice that the machine is too slow.
#include <QTimer>

#include <cstdlib>

#include "ErrorNotifyDialog.h"
#include "OBSApp.h"
#include "PerformanceManager.h"
#include "window-basic-main.h"

#include "envvalue/env_value.h"

namespace {
// Tests shorten the 5-second tick with SORVI_PERFORMANCE_TICK_MS.
int TickIntervalMs() {
  std::string refused;
  const auto ms = pellum::ReadEnvInteger("SORVI_PERFORMANCE_TICK_MS", 10, PerformanceCheck::kTickIntervalMs, &refused);
  if (!refused.empty()) blog(LOG_WARNING, "%s", refused.c_str());
  return ms ? int(*ms) : PerformanceCheck::kTickIntervalMs;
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
