// The Output, Audio and Hotkeys pages' operations. Their controls are in
// the form and hooked by the window; their lists, loaders and savers are
// filled in with those pages and do nothing yet.
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

void OBSBasicSettings::LoadEncoderTypes() {}
void OBSBasicSettings::LoadFormats() {}
void OBSBasicSettings::FillSimpleRecordingValues() {}
void OBSBasicSettings::LoadOutputSettings() {}
void OBSBasicSettings::LoadAudioSettings() {}
void OBSBasicSettings::LoadHotkeySettings(obs_hotkey_id) {}
void OBSBasicSettings::SaveOutputSettings() {}
void OBSBasicSettings::SaveAudioSettings() {}
void OBSBasicSettings::SaveHotkeySettings() {}

void OBSBasicSettings::on_simpleOutputBrowse_clicked() {}
void OBSBasicSettings::on_advOutRecPathBrowse_clicked() {}
void OBSBasicSettings::on_advOutFFPathBrowse_clicked() {}
void OBSBasicSettings::on_advOutEncoder_currentIndexChanged(int) {}
void OBSBasicSettings::on_advOutRecEncoder_currentIndexChanged(int) {}
void OBSBasicSettings::on_advOutFFFormat_currentIndexChanged(int) {}
void OBSBasicSettings::on_advOutFFAEncoder_currentIndexChanged(int) {}
void OBSBasicSettings::on_advOutFFVEncoder_currentIndexChanged(int) {}
void OBSBasicSettings::on_advOutFFType_currentIndexChanged(int) {}

void OBSBasicSettings::ReloadAudioSources() {}
void OBSBasicSettings::HotkeysChanged() {}
void OBSBasicSettings::ReloadHotkeys(obs_hotkey_id) {}
void OBSBasicSettings::UpdateStreamDelayEstimate() {}
void OBSBasicSettings::AdvOutRecCheckWarnings() {}
void OBSBasicSettings::SimpleRecordingQualityChanged() {}
void OBSBasicSettings::SimpleRecordingEncoderChanged() {}
void OBSBasicSettings::SimpleRecordingQualityLosslessWarning(int) {}
