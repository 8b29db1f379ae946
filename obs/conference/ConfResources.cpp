/*
 * Registers the conference resource bundle once per process, even when several threads ask at
 * once.
 */
#include "ConfResources.h"

#include <QtGlobal>

#include <mutex>

static void InitConferenceResourcesOnce() { Q_INIT_RESOURCE(conference); }

void EnsureConferenceResources() {
  static std::once_flag once;
  std::call_once(once, InitConferenceResourcesOnce);
}
