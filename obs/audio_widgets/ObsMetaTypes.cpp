/*
 * Registers the libobs wrapper types with Qt's meta-type system; the static lambda runs once, on
 * the first call.
 */
#include "ObsMetaTypes.h"

void RegisterObsMetaTypes() {
  static const bool done = [] {
    qRegisterMetaType<OBSSource>("OBSSource");
    qRegisterMetaType<OBSScene>("OBSScene");
    qRegisterMetaType<OBSSceneItem>("OBSSceneItem");
    // libobs hotkey ids in queued invocations (Q_ARG(obs_hotkey_id, ...)).
    qRegisterMetaType<obs_hotkey_id>("obs_hotkey_id");
    return true;
  }();
  (void)done;
}
