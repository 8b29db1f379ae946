// The Audio and Hotkeys pages' operations. Their controls are in the form
// and hooked by the window; their lists, loaders and savers are filled in
// with those pages and do nothing yet.
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

void OBSBasicSettings::LoadAudioSettings() {}
void OBSBasicSettings::LoadHotkeySettings(obs_hotkey_id) {}
void OBSBasicSettings::SaveAudioSettings() {}
void OBSBasicSettings::SaveHotkeySettings() {}


void OBSBasicSettings::ReloadAudioSources() {}
void OBSBasicSettings::HotkeysChanged() {}
void OBSBasicSettings::ReloadHotkeys(obs_hotkey_id) {}
