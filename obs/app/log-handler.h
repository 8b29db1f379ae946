// The studio's libobs log handler and the daily log files.
// Thread: do_log runs on any logging thread; the other functions run on the
// main thread (the name and key helpers anywhere).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

#include <util/base.h>

#include "ConsoleLog.h"  // the system-log line (obs/base)

class DailyLogStream;

// What the log handler reports to the application (set by the application
// object; empty functions do nothing).
struct LogHandlerHooks {
  // Asked on the logging thread for every error line (level <= 100): while
  // it answers true (a live-mode main window exists) the line is followed by
  // its monitoring record, written under the same lock so no other line
  // comes between them.
  std::function<bool()> main_window_exists;
  // Called on the main thread (posted to the UI loop).
  std::function<void()> audio_desync;
  std::function<void()> linkmic_max_delay;
};
void SetLogHandlerHooks(LogHandlerHooks hooks);

// The handler that was installed before the studio's; every message is also
// handed to it.
void SetDefaultLogHandler(log_handler_t handler, void* param);
void do_log(int level, const char* format, va_list args, void* param);

// Opens "brisko/logs/live-YYYY-MM-DD.txt" (appending) and installs do_log.
void OpenDailyLogFile(DailyLogStream& stream);
// Closes the stream under the handler's lock: a line being written on
// another thread ends first, later ones find the stream closed.
void CloseDailyLogFile(DailyLogStream& stream);
// Removes the oldest dated file of the per-user folder when there are more
// than General.MaxLogs. `date_time_form` picks LogNameKey, else LiveNameKey.
void DeleteOldLogs(const char* folder, bool date_time_form);
// The same on an absolute folder with an explicit limit; never deletes
// `keep` (a file name). Returns the deleted name or an empty text.
std::string DeleteOldestDatedFile(const std::string& folder_path, bool date_time_form, uint32_t max_logs,
                                  const std::string& keep = std::string());

uint64_t LogNameKey(const std::string& name);
uint64_t LiveNameKey(const std::string& name);

std::string CurrentTimeString();
std::string CurrentDateTimeString();
std::string GenerateTimeDateFilename(const char* extension, bool no_space = false);
std::string GenerateLiveDateFilename(const char* extension);
const char* GetCurrentLogName();
const char* GetLastLogName();

// The monitoring record {"success", "errMsg", "errCode", "method"} as
// compact JSON, and the same written as one warning line.
std::string MonitoringRecordJson(bool success, const std::string& err_msg, int err_code, const std::string& method);
void WriteMonitoringRecord(bool success, const std::string& err_msg, int err_code, const std::string& method);

// Tests: forget the repeat-filter state and the one-time warning flag.
void ResetLogHandlerStateForTesting();
