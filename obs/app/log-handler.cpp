/*
 * Implements the libobs log handler that writes masked lines into the daily log, together with the
 * log files' naming and pruning. do_log masks each message and passes it to the previous handler.
 * Then, under g_log_mutex, it applies a repeat filter before writing timestamped lines; error
 * lines may add a monitoring record, and certain warnings post UI hooks. OpenDailyLogFile picks
 * the names, opens the stream and prunes old files, and only then installs do_log and the crash
 * handler's descriptor.
 */
#include "log-handler.h"

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>

#include <QCoreApplication>
#include <util/platform.h>

#include "DailyLogStream.h"
#include "ICommonApp.h"
#include "base/bind.h"
#include "base/json_writer.h"
#include "base/message_loop.h"
#include "base/values.h"
#include "crash-handler.h"
#include "obs/hostlink/JsonRecord.h"
#include "SecretMask.h"
#include "paths.h"

namespace {

// Matching messages beyond this many repeats are dropped and later summarised.
constexpr size_t kMessageBufferSize = 4096;
constexpr int kRepeatLimit = 30;

// Set by SetDefaultLogHandler; every masked message and every record is also passed to it.
log_handler_t g_default_handler = nullptr;
void* g_default_param = nullptr;

std::mutex g_hooks_mutex;
LogHandlerHooks g_hooks;

// The repeat filter; the same lock keeps whole lines from interleaving.
std::mutex g_log_mutex;
// The last message is identified by its format pointer and a byte-sum checksum of its text.
const char* g_last_format = nullptr;
char g_last_text[kMessageBufferSize];
int g_last_checksum = 0;
int g_repeat_count = 0;

// Makes the link-mic hook fire once per process, until reset for tests.
std::atomic<bool> g_linkmic_delay_reported{false};

std::mutex g_names_mutex;
std::string g_current_log;
std::string g_last_log;

void CallDefault(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (g_default_handler) g_default_handler(level, format, args, g_default_param);
  va_end(args);
}

int Checksum(const char* text) {
  int sum = 0;
  // Sums the bytes as signed chars, so non-ASCII bytes lower the sum.
  for (const char* p = text; *p; ++p) sum += static_cast<signed char>(*p);
  return sum;
}

const char* LevelWord(int level) {
  switch (level) {
    case LOG_ERROR: return "error:";
    case LOG_WARNING: return "warning:";
    case LOG_INFO: return "info:";
    default: return "default:";
  }
}

// Writes the text as lines, each with the prefix. Caller holds g_log_mutex.
void WriteLines(DailyLogStream* stream, int level, const std::string& text) {
  if (!stream) return;
  // One prefix for every line of the message: time, colon, level word.
  const std::string prefix = CurrentTimeString() + ":" + LevelWord(level);
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      stream->WriteLine(prefix + text.substr(start));
      return;
    }
    size_t end = nl;
    // A \r before \n is dropped, so "a\r\nb" gives lines "a" and "b". Text ending in a newline
    // also writes a last line holding only the prefix.
    if (end > start && text[end - 1] == '\r') --end;
    stream->WriteLine(prefix + text.substr(start, end - start));
    start = nl + 1;
  }
}

template <typename Hook>
Hook CopyHook(Hook LogHandlerHooks::*member) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_hooks.*member;
}

void PostToUI(std::function<void()> hook) {
  // An unset hook, or a missing UI message loop, drops the notice.
  if (!hook) return;
  if (base::MessageLoop* ui = base::GetUIMessageLoop()) ui->PostTask(FROM_HERE, base::Closure(hook));
}

std::string LocalDateName(const char* format_prefix, const char* extension, bool with_time, char separator) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char buf[128];
  // The timed form is date, separator, dashed time, then extension. The prefix is used only in the
  // date-only form.
  if (with_time)
    std::snprintf(buf, sizeof(buf), "%d-%02d-%02d%c%02d-%02d-%02d.%s", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, separator, local.tm_hour, local.tm_min, local.tm_sec, extension ? extension : "");
  else
    std::snprintf(buf, sizeof(buf), "%s%d-%02d-%02d.%s", format_prefix, local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, extension ? extension : "");
  return buf;
}

// Appends the digit run at `*p` to `joined`; false without digits.
bool TakeDigits(const char** p, std::string* joined) {
  const char* start = *p;
  while (**p >= '0' && **p <= '9') ++*p;
  if (*p == start) return false;
  joined->append(start, static_cast<size_t>(*p - start));
  return true;
}

void SkipSpaces(const char** p) {
  while (**p == ' ' || **p == '\t' || **p == '\n' || **p == '\r' || **p == '\f' || **p == '\v') ++*p;
}

// The concatenated digits read as a number; 0 means "not dated" to the callers.
uint64_t JoinedKey(const std::string& digits) {
  uint64_t key = 0;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (key > (std::numeric_limits<uint64_t>::max() - d) / 10) return 0;  // too long: not dated
    key = key * 10 + d;
  }
  return key;
}

}  // namespace

void SetLogHandlerHooks(LogHandlerHooks hooks) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks = std::move(hooks);
}

void SetDefaultLogHandler(log_handler_t handler, void* param) {
  g_default_handler = handler;
  g_default_param = param;
}

void do_log(int level, const char* format, va_list args, void* param) {
  char text[kMessageBufferSize];
  va_list copy;
  va_copy(copy, args);
  // vsnprintf works on a copy and leaves args untouched; messages over 4095 bytes are cut.
  std::vsnprintf(text, sizeof(text), format, copy);
  va_end(copy);

  // Secrets never reach a log line in the clear, neither the file nor the
  // default handler.
  const std::string masked = SecretMask::LogText(text);
  // The default handler sees every message, before the repeat filter and including debug ones.
  CallDefault(level, "%s", masked.c_str());

  auto* stream = static_cast<DailyLogStream*>(param);
  const int checksum = Checksum(text);
  const std::string first_line = masked.substr(0, masked.find_first_of("\r\n"));
  std::string record;
  if (level <= LOG_ERROR) {
    auto exists = CopyHook(&LogHandlerHooks::main_window_exists);
    // Once the main window exists, an error also yields a monitoring record with code 100 that
    // carries the message's first line.
    if (exists && exists()) record = MonitoringRecordJson(false, first_line, 100, "sorvi.default.error");
  }
  {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    // A repeat is the same format pointer with a checksum within 765 of the last one. For 36
    // identical info messages, the first resets the count to 0 and the next 35 raise it to 35.
    // Repeats with seen from 0 to 29 are written, and the last 5 are dropped.
    if (format == g_last_format && std::abs(checksum - g_last_checksum) < 765) {
      const int seen = g_repeat_count++;
      // Levels above LOG_INFO (debug) are counted but never written.
      if (level > LOG_INFO || seen >= kRepeatLimit) return;
    } else {
      // Continuing the example, the next different message writes "repeated for 5 more lines" (35
      // - 30).
      if (g_repeat_count > kRepeatLimit && stream) {
        stream->WriteLine(CurrentTimeString() + ": Last log entry repeated for " +
                          std::to_string(g_repeat_count - kRepeatLimit) + " more lines");
      }
      g_last_format = format;
      std::memcpy(g_last_text, text, sizeof(text));
      g_last_checksum = checksum;
      g_repeat_count = 0;
      if (level > LOG_INFO) return;
    }
    WriteLines(stream, level, masked);
    // The record is written as a warning under the same lock, so it directly follows its error
    // line.
    if (!record.empty()) WriteLines(stream, LOG_WARNING, record);
  }
  if (!record.empty()) CallDefault(LOG_WARNING, "%s", record.c_str());

  // Dropped repeats and debug messages returned above, so they never send a record or post hooks.
  if (level == LOG_WARNING) {
    // The audio hook is posted for every matching warning; the link-mic hook only the first time.
    if (first_line.find("Max audio buffering reached!") != std::string::npos)
      PostToUI(CopyHook(&LogHandlerHooks::audio_desync));
    if (first_line.find("Link mic max delay!") != std::string::npos &&
        !g_linkmic_delay_reported.exchange(true))
      PostToUI(CopyHook(&LogHandlerHooks::linkmic_max_delay));
  }
}

namespace {
// One monitoring record: the host's log collection counts failures by it.
struct NotifyMonitingRecord {
  bool success = false;
  std::string errMsg;
  int32_t errCode = 0;
  std::string method;
  static auto JsonMembers() {
    return std::make_tuple(JSON_MEMBER(NotifyMonitingRecord, success), JSON_MEMBER(NotifyMonitingRecord, errMsg),
                           JSON_MEMBER(NotifyMonitingRecord, errCode), JSON_MEMBER(NotifyMonitingRecord, method));
  }
};
}  // namespace

std::string MonitoringRecordJson(bool success, const std::string& err_msg, int err_code, const std::string& method) {
  NotifyMonitingRecord record;
  record.success = success;
  record.errMsg = err_msg;
  record.errCode = err_code;
  record.method = method;
  std::string json;
  ClassToJsonStr(&json, record, false);
  return json;
}

// Goes through blog, so once do_log is installed the record reaches the file and the default
// handler like any warning.
void WriteMonitoringRecord(bool success, const std::string& err_msg, int err_code, const std::string& method) {
  blog(LOG_WARNING, "%s", MonitoringRecordJson(success, err_msg, err_code, method).c_str());
}

void ResetLogHandlerStateForTesting() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_last_format = nullptr;
  g_last_checksum = 0;
  g_repeat_count = 0;
  g_linkmic_delay_reported = false;
}

std::string CurrentTimeString() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm local;
  time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  char buf[80];
  size_t n = std::strftime(buf, sizeof(buf), "%X", &local);
  // Milliseconds are appended only when strftime produced text and at least six bytes remain.
  if (n > 0 && sizeof(buf) - n >= 6)
    std::snprintf(buf + n, sizeof(buf) - n, ".%03u", static_cast<unsigned>(tv.tv_usec / 1000));
  return buf;
}

std::string CurrentDateTimeString() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char buf[80];
  std::strftime(buf, sizeof(buf), "%Y-%m-%d, %X", &local);
  return buf;
}

std::string GenerateTimeDateFilename(const char* extension, bool no_space) {
  return LocalDateName("", extension, true, no_space ? '_' : ' ');
}

std::string GenerateLiveDateFilename(const char* extension) {
  return LocalDateName("live-", extension, false, ' ');
}

// Reads "Y-M-D h-m-s" with optional whitespace before each field and joins the six digit runs:
// "1-02-03 04-05-06" gives 10203040506. Anything after the seconds, such as an extension, is
// ignored, and any mismatch gives 0.
uint64_t LogNameKey(const std::string& name) {
  const char* p = name.c_str();
  std::string digits;
  // date: digits - digits - digits; time: digits - digits - digits
  for (int part = 0; part < 6; ++part) {
    SkipSpaces(&p);
    if (!TakeDigits(&p, &digits)) return 0;
    if (part == 2 || part == 5) continue;  // date and time groups end without "-"
    SkipSpaces(&p);
    if (*p != '-') return 0;
    ++p;
  }
  return JoinedKey(digits);
}

// Accepts "live-" plus three dash-separated digit runs with no spaces: "live-1-02-03.txt" gives
// 10203, and any other name gives 0.
uint64_t LiveNameKey(const std::string& name) {
  if (name.compare(0, 5, "live-") != 0) return 0;
  const char* p = name.c_str() + 5;
  std::string digits;
  for (int part = 0; part < 3; ++part) {
    if (!TakeDigits(&p, &digits)) return 0;
    if (part < 2) {
      if (*p != '-') return 0;
      ++p;
    }
  }
  return JoinedKey(digits);
}

// Removes at most one file per call: the dated file with the smallest key. It does so only when
// more than max_logs dated files exist and that file is not keep. Returns the removed name, or
// empty.
std::string DeleteOldestDatedFile(const std::string& folder_path, bool date_time_form, uint32_t max_logs,
                                  const std::string& keep) {
  os_dir_t* dir = os_opendir(folder_path.c_str());
  if (!dir) return std::string();
  uint32_t count = 0;
  uint64_t oldest_key = 0;
  std::string oldest;
  while (struct os_dirent* entry = os_readdir(dir)) {
    if (entry->directory || entry->d_name[0] == '.') continue;
    uint64_t key = date_time_form ? LogNameKey(entry->d_name) : LiveNameKey(entry->d_name);
    // Files whose names give no key are neither counted nor removed.
    if (key == 0) continue;
    ++count;
    if (oldest.empty() || key < oldest_key) {
      oldest_key = key;
      oldest = entry->d_name;
    }
  }
  os_closedir(dir);
  if (count <= max_logs || oldest.empty() || oldest == keep) return std::string();
  std::string path = folder_path + "/" + oldest;
  os_unlink(path.c_str());
  return oldest;
}

void DeleteOldLogs(const char* folder, bool date_time_form) {
  std::string path = GetConfigPathString(folder);
  if (path.empty()) return;
  // Stays 100 when there is no ICommonApp or no global config; otherwise General.MaxLogs is used.
  uint32_t max_logs = 100;
  if (auto* app = dynamic_cast<ICommonApp*>(QCoreApplication::instance())) {
    if (config_t* global = app->GlobalConfig())
      max_logs = static_cast<uint32_t>(config_get_uint(global, "General", "MaxLogs"));
  }
  DeleteOldestDatedFile(path, date_time_form, max_logs, GetCurrentLogName());
}

const char* GetCurrentLogName() {
  std::lock_guard<std::mutex> lock(g_names_mutex);
  // The pointer stays valid until OpenDailyLogFile assigns the name again.
  return g_current_log.c_str();
}

const char* GetLastLogName() {
  std::lock_guard<std::mutex> lock(g_names_mutex);
  return g_last_log.c_str();
}

void CloseDailyLogFile(DailyLogStream& stream) {
  // Takes the log mutex, so a line being written is finished before the stream closes.
  std::lock_guard<std::mutex> lock(g_log_mutex);
  stream.Close();
}

void OpenDailyLogFile(DailyLogStream& stream) {
  // The newest date-time-named file becomes the last log; "live-" names give key 0 here and are
  // skipped.
  std::string logs = GetConfigPathString("brisko/logs");
  std::string last;
  uint64_t last_key = 0;
  if (os_dir_t* dir = logs.empty() ? nullptr : os_opendir(logs.c_str())) {
    while (struct os_dirent* entry = os_readdir(dir)) {
      if (entry->directory || entry->d_name[0] == '.') continue;
      uint64_t key = LogNameKey(entry->d_name);
      if (key > last_key) {
        last_key = key;
        last = entry->d_name;
      }
    }
    os_closedir(dir);
  }
  // One name per day: live-<date>.txt.
  std::string current = GenerateLiveDateFilename("txt");
  {
    std::lock_guard<std::mutex> lock(g_names_mutex);
    g_last_log = last;
    g_current_log = current;
  }
  std::string path = GetConfigPathString(("brisko/logs/" + current).c_str());
  // On failure the error goes to whichever handler is set, and do_log is not installed.
  if (path.empty() || !stream.Open(path)) {
    blog(LOG_ERROR, "Failed to open log file");
    return;
  }
  // Prunes the date-time-named logs, keeping the current live name.
  DeleteOldLogs("brisko/logs", true);
  // The daily logs themselves are pruned by General.MaxLogs too.
  DeleteOldLogs("brisko/logs", false);
  // The crash descriptor and do_log are set only after the stream is open, do_log last, so it
  // never gets an unopened stream.
  CrashHandlerSetLogFd(stream.fd());
  base_set_log_handler(do_log, &stream);
}
