/*
 * Formats each log line and, under one mutex, writes it to the log file, to stderr or both, and
 * hands it to the observer. State lives in a single heap LogState that is never freed. log_init
 * resets the file, echo flag and size limit, and Write rotates the file once the next line would
 * pass max_bytes.
 */
#include "pllog/pllog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

constexpr long kDefaultMaxBytes = 10L * 1024 * 1024;
const char* const kLevelNames[] = {"ERROR", "WARN", "INFO", "DEBUG"};

struct LogState {
  std::mutex mutex;
  std::string path;
  FILE* file = nullptr;
  long written = 0;
  long max_bytes = kDefaultMaxBytes;
  bool echo = true;
  log_observer_fn observer = nullptr;
  void* observer_ctx = nullptr;
};

LogState& State() {
  static LogState* state = new LogState;  // lives until exit; lines may come from late threads
  return *state;
}

// written starts at the existing file size so an appended file still rotates at the same limit;
// mode "e" opens with close-on-exec under glibc.
void OpenFileLocked(LogState& s) {
  s.file = std::fopen(s.path.c_str(), "ae");
  s.written = 0;
  if (s.file) {
    struct stat st;
    if (fstat(fileno(s.file), &st) == 0) s.written = static_cast<long>(st.st_size);
  }
}

void RotateLocked(LogState& s) {
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  std::string old = s.path + ".1";
  // Only one older copy is kept: the rename replaces any previous ".1" file.
  std::rename(s.path.c_str(), old.c_str());
  OpenFileLocked(s);
}

void Write(int level, const char* tag, const char* file, int line, const char* fmt, va_list ap) {
  char text[4096];
  // Text past 4095 bytes is cut, and line_len below counts only what was kept.
  std::vsnprintf(text, sizeof text, fmt, ap);

  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  localtime_r(&tv.tv_sec, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

  char head[256];
  int head_len = std::snprintf(head, sizeof head, "%s.%03d %s [%s] %s:%d ", stamp,
                               static_cast<int>(tv.tv_usec / 1000), kLevelNames[level],
                               tag ? tag : "", file ? file : "?", line);
  if (head_len < 0) return;
  if (head_len >= static_cast<int>(sizeof head)) head_len = sizeof head - 1;

  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The count includes the newline; a 40-byte head and a 20-byte text give 61.
  long line_len = head_len + static_cast<long>(std::strlen(text)) + 1;
  if (s.file) {
    // A file with nothing written is never rotated, so a single line longer than max_bytes still
    // goes into the empty file.
    if (s.written > 0 && s.written + line_len > s.max_bytes) RotateLocked(s);
    if (s.file) {
      std::fprintf(s.file, "%s%s\n", head, text);
      std::fflush(s.file);
      s.written += line_len;
    }
  }
  // When no file is open, every line reaches stderr whatever echo says.
  if (s.echo || !s.file) std::fprintf(stderr, "%s%s\n", head, text);
  if (s.observer) s.observer(s.observer_ctx, level, tag ? tag : "", text);
}

// Creates `folder` and any missing parent, each new one 0700 (the log may
// hold paths and names of the user's files); existing folders are left as
// they are.
bool MakeFolders(const std::string& folder) {
  std::string prefix;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts at pos + 1, so a leading '/' gives no empty first prefix; for "/a/b" the
    // prefixes are "/a" and "/a/b".
    pos = folder.find('/', pos + 1);
    prefix = folder.substr(0, pos);
    if (prefix.empty()) continue;
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramName() {
  std::string name = program_invocation_short_name ? program_invocation_short_name : "helper";
  for (char& c : name)
    if (c == ' ' || c == '/') c = '_';
  return name;
}

}  // namespace

extern "C" {

void log_init(const char* folder, int echo, long max_bytes) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.echo = echo != 0;
  s.max_bytes = max_bytes > 0 ? max_bytes : kDefaultMaxBytes;
  s.path.clear();
  // A null or empty folder leaves the path empty and logging on stderr only.
  if (!folder || !*folder) return;
  s.path = std::string(folder) + "/" + ProgramName() + ".log";
  if (!MakeFolders(folder)) {
    std::fprintf(stderr, "log_init: cannot create %s: %s\n", folder, std::strerror(errno));
    s.path.clear();
    return;
  }
  OpenFileLocked(s);
  if (!s.file) {
    std::fprintf(stderr, "log_init: cannot open %s: %s\n", s.path.c_str(), std::strerror(errno));
    s.path.clear();
  }
}

#define PLLOG_DEFINE_LEVEL(fn, level)                                          \
  void fn(const char* tag, const char* file, int line, const char* fmt, ...) { \
    va_list ap;                                                                \
    va_start(ap, fmt);                                                         \
    Write(level, tag, file, line, fmt, ap);                                    \
    va_end(ap);                                                                \
  }
PLLOG_DEFINE_LEVEL(log_error, PLLOG_ERROR)
PLLOG_DEFINE_LEVEL(log_warn, PLLOG_WARN)
PLLOG_DEFINE_LEVEL(log_info, PLLOG_INFO)
PLLOG_DEFINE_LEVEL(log_debug, PLLOG_DEBUG)
#undef PLLOG_DEFINE_LEVEL

const char* log_file_path(void) {
  // The path is copied into a per-thread string so the pointer stays valid after the lock is
  // released, until the same thread calls again.
  static thread_local std::string copy;
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  copy = s.path;
  return copy.c_str();
}

void log_set_observer(log_observer_fn fn, void* ctx) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.observer = fn;
  s.observer_ctx = ctx;
}

}  // extern "C"
