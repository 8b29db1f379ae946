#include "OBSFrameRatePropertyWidget.h"

// A function-local static runs the registration only on the first call; later calls do nothing.
void RegisterFrameRateMetaTypes() {
  static const bool done = [] {
    qRegisterMetaType<frame_rate_tag>("frame_rate_tag");
    qRegisterMetaType<media_frames_per_second>("media_frames_per_second");
    return true;
  }();
  (void)done;
}
