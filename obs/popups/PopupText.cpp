/*
 * Gives the pop-ups their localized text, falling back to the key without an application, and
 * registers their pictures once.
 */
#include "PopupText.h"

#include "OBSApp.h"
#include "StudioImages.h"

QString PopupText(const char* key) {
  if (OBSApp* app = App()) return QString::fromUtf8(app->GetString(key));
  return QString::fromUtf8(key);
}

static void InitPopupResourcesOnce() {
  Q_INIT_RESOURCE(popups);
  InitStudioImages();
}

void EnsurePopupResources() {
  static const bool done = (InitPopupResourcesOnce(), true);
  (void)done;
}
