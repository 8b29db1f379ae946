// The link-mic settings of global.ini (section "LinkMic").
// Thread: UI thread (the application's configuration is not locked).
#pragma once

#include <string>

#include <util/config-file.h>

namespace linkmic_settings {

// The shipped defaults; the application sets them on its global.ini.
void SetDefaults(config_t* global);
// The communication service's application key ("LinkMic" / "AppKey") of the
// running application's global.ini; empty when there is none.
std::string AppKey();
// Tests: read the settings from `global` instead of the application's.
void UseConfigForTesting(config_t* global);

}  // namespace linkmic_settings
