// The studio's command-line switches and their accessors over the process
// command line. Thread: the accessors may be called from any thread once
// main() has called CommandLine::Init; reads are safe against an append.
#pragma once

#include <string>

namespace switches {

extern const char kType[];
extern const char kStandAlone[];
extern const char kIPCChannel[];
extern const char kLocale[];
extern const char kLiveMode[];
extern const char kLargeLive[];
extern const char kAutoStart[];
extern const char kRtmpUrl[];
extern const char kTitle[];
extern const char kExportMp4[];
extern const char kExportMp4Src[];
extern const char kExportMp4Target[];
extern const char kExportCanFallback[];
extern const char kLinkMic[];
extern const char kAsFans[];
extern const char kDegrade[];
extern const char kOBSScene[];
extern const char kCrashInfo[];
extern const char kGraySwitchShareWindow[];
extern const char kUnifiedLiveType[];
extern const char kLivePushParam[];
extern const char kConfAsCaller[];
extern const char kConfId[];
extern const char kConfStartTime[];
extern const char kConfMuteAll[];

// False when there is no process command line.
bool HasSwitch(const std::string& name);
// The raw (still percent-encoded) value; empty when absent.
std::string GetSwitchValue(const std::string& name);
// Adds the switch to the process command line (not to the process
// arguments); does nothing without a process command line.
void AppendSwitch(const std::string& name, const std::string& value);

// The kind of live ("live-type") as a number: the leading integer of its
// value, -1 when the switch is absent or its value does not start with one.
// Every reader of the switch goes through this.
int LiveType();

}  // namespace switches
