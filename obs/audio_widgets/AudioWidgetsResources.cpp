#include "AudioWidgetsResources.h"

#include <QtGlobal>

static void InitAudioWidgetsQrc() { Q_INIT_RESOURCE(audio_widgets); }

void EnsureAudioWidgetsResources() {
  static const bool done = (InitAudioWidgetsQrc(), true);
  (void)done;
}
