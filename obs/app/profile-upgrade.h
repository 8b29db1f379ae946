// Upgrades of old settings in every profile's basic.ini, run at live-mode
// start before the application object exists. Main thread only.
#pragma once

#include <util/config-file.h>

// Both return true when they changed the file.
bool UpgradeFileOutputKeys(config_t* basic);
bool UpgradeReconnectKeys(config_t* basic);
// Walks "brisko/basic/profiles" of the per-user folder.
void UpgradeProfileSettings();
