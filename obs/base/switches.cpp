/*
 * Defines the studio's switch names and wraps the process command line. A missing command line
 * counts as an empty one: HasSwitch answers false, GetSwitchValue returns an empty string, and
 * AppendSwitch does nothing.
 */
#include "switches.h"

#include "base/command_line.h"
#include "base/string_number_conversions.h"

namespace switches {

const char kType[] = "type";
const char kStandAlone[] = "stand-alone";
const char kIPCChannel[] = "channel";
const char kLocale[] = "locale";
const char kLiveMode[] = "live-mode";
const char kLargeLive[] = "large-live";
const char kAutoStart[] = "auto-start";
// Unlike most names here, this one and kLivePushParam use underscores, so lookups must use exactly
// this spelling.
const char kRtmpUrl[] = "rtmp_url";
const char kTitle[] = "title";
const char kExportMp4[] = "export-mp4";
const char kExportMp4Src[] = "export-mp4-src";
const char kExportMp4Target[] = "export-mp4-target";
const char kExportCanFallback[] = "export-mp4-can-fallback";
const char kLinkMic[] = "link-mic";
const char kAsFans[] = "as-fans";
const char kDegrade[] = "degrade";
const char kOBSScene[] = "obs-scene";
const char kCrashInfo[] = "crash-info";
const char kGraySwitchShareWindow[] = "share-window-gray-switch";
const char kUnifiedLiveType[] = "live-type";
const char kLivePushParam[] = "live_push_param";
const char kConfAsCaller[] = "as-caller";
const char kConfId[] = "conference-id";
const char kConfStartTime[] = "start-time";
const char kConfMuteAll[] = "mute-all";

// Looks up the process command line on every call rather than caching it, so switches appended
// later are seen too.
bool HasSwitch(const std::string& name) {
  CommandLine* cl = CommandLine::ForCurrentProcess();
  return cl && cl->HasSwitch(name);
}

std::string GetSwitchValue(const std::string& name) {
  CommandLine* cl = CommandLine::ForCurrentProcess();
  // Uses the ASCII form of the value, which is the same form AppendSwitch writes.
  return cl ? cl->GetSwitchValueASCII(name) : std::string();
}

void AppendSwitch(const std::string& name, const std::string& value) {
  if (CommandLine* cl = CommandLine::ForCurrentProcess()) cl->AppendSwitchASCII(name, value);
}

int LiveType() {
  // Starts at -1, so a missing switch or a value with no leading digits leaves -1 as the result.
  int value = -1;
  base::StringToInt(GetSwitchValue(kUnifiedLiveType), &value);  // a partial number still counts
  return value;
}

}  // namespace switches
