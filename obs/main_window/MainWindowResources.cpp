#include "MainWindowResources.h"

#include <QtGlobal>

#include <mutex>

static void InitMainWindowResourcesOnce() { Q_INIT_RESOURCE(main_window); }

void EnsureMainWindowResources() {
  static std::once_flag once;
  std::call_once(once, InitMainWindowResourcesOnce);
}
