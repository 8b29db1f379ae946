#include "ObsMetaTypes.h"

void RegisterObsMetaTypes() {
  static const bool done = [] {
    qRegisterMetaType<OBSSource>("OBSSource");
    qRegisterMetaType<OBSScene>("OBSScene");
    qRegisterMetaType<OBSSceneItem>("OBSSceneItem");
    return true;
  }();
  (void)done;
}
