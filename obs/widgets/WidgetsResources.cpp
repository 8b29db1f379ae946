/*
 * Registers the widgets' resource bundle at most once per process, then calls InitStudioImages on
 * every call.
 */
#include "WidgetsResources.h"

#include <QtGlobal>

#include <mutex>

#include "StudioImages.h"

static void InitWidgetsResourcesOnce() { Q_INIT_RESOURCE(widgets); }

void EnsureWidgetsResources() {
  static std::once_flag once;
  std::call_once(once, InitWidgetsResourcesOnce);
  InitStudioImages();
}
