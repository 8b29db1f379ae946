#include "AudioWidgetsResources.h"

#include <QtGlobal>

#include "StudioImages.h"

// The widgets' pictures are the studio's generated images.
static void InitAudioWidgetsQrc() { InitStudioImages(); }

void EnsureAudioWidgetsResources() {
  static const bool done = (InitAudioWidgetsQrc(), true);
  (void)done;
}
