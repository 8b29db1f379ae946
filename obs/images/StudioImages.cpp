/*
 * Registers the studio_images resources with Qt on the first call only.
 */
#include "StudioImages.h"

#include <QtCore/qglobal.h>

static void InitStudioImagesQrc() { Q_INIT_RESOURCE(studio_images); }

void InitStudioImages() {
  static const bool done = [] {
    InitStudioImagesQrc();
    return true;
  }();
  (void)done;
}
