// The external push and the scene list operations of sorvi-live in their
// smallest form: each says it ran and does nothing else. UI thread only.
#include <obs.h>

#include "window-basic-main.h"

void OBSBasic::PrepareExternalPush() { blog(LOG_INFO, "PrepareExternalPush"); }
void OBSBasic::PrepareInternalPush() { blog(LOG_INFO, "PrepareInternalPush"); }
void OBSBasic::StartMonitorExternalPush() { blog(LOG_INFO, "StartMonitorExternalPush"); }
void OBSBasic::StartMonitorRefresh() { blog(LOG_INFO, "StartMonitorRefresh"); }
void OBSBasic::StopMonitorExternalPush() { blog(LOG_INFO, "StopMonitorExternalPush"); }
void OBSBasic::StopMonitorRefresh() { blog(LOG_INFO, "StopMonitorRefresh"); }
void OBSBasic::on_multi_scene_action() { blog(LOG_INFO, "on_multi_scene_action"); }
void OBSBasic::UpdateScenePreview() { blog(LOG_INFO, "UpdateScenePreview"); }
