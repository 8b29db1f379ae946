/*
 * Formats and emits library log lines. KivoWriteLog drops levels below the atomic threshold and
 * builds a prefix of date, time, level, tag, process and thread around the message. It does this
 * in one set of shared buffers under a recursive mutex. The message is passed through
 * KivoRedactSecrets, then the line is printed to stdout and, when hand-over is on, passed to
 * KivoSendLogData. The threshold and hand-over flags are atomics, so their setters take no lock.
 */
#include "kivo_log.h"

#include "kivo_delegate_sink.h"
#include "kivo_log_redactor.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace kivo {
namespace {

std::atomic<int32_t> g_threshold{KIVO_INFO};
std::atomic<bool> g_handOver{false};

// A line logged from inside the host's onKivoLog on the same thread is written to
// standard output but not handed over again, so a host that logs from its callback
// cannot recurse without end.
thread_local int t_handOverDepth = 0;

struct LogState {
  // Recursive so that a log call from the hand-over callback on the same thread re-enters instead
  // of deadlocking.
  std::recursive_mutex lock;
  char date[16];
  char time[32];
  char message[kKivoLogBufferSize];
  char line[kKivoLogBufferSize];
};

LogState& State() {
  static LogState* state = new LogState();  // lives until process exit; loggers may run during teardown
  return *state;
}

const char* BaseName(const char* path) {
  if (!path) return "";
  const char* base = path;
  // Both separators count, so "a/b\\c.cpp" gives "c.cpp".
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// Keeps a finished line inside its buffer and ending with its single line break.
void TerminateLine(char* line, int written) {
  // A negative result means formatting failed, and the line is emptied.
  if (written < 0) {
    line[0] = '\0';
    return;
  }
  // When snprintf truncated the line, its final line break was cut off, so it is put back in the
  // last two bytes.
  if (static_cast<size_t>(written) >= kKivoLogBufferSize) {
    line[kKivoLogBufferSize - 2] = '\n';
    line[kKivoLogBufferSize - 1] = '\0';
  }
}

}  // namespace

const char* KivoLogLevelName(int32_t level) {
  switch (level) {
    case KIVO_TRACE: return "TRACE";
    case KIVO_DEBUG: return "DEBUG";
    case KIVO_INFO: return "INFO ";
    case KIVO_WARN: return "WARN ";
    case KIVO_ERROR: return "ERROR";
    case KIVO_OFF: return "OFF";
    default: return "UNKNOWN";
  }
}

void KivoSetLogLevel(int32_t level) { g_threshold.store(level); }
int32_t KivoGetLogLevel() { return g_threshold.load(); }
void KivoSetLogCallback(bool on) { g_handOver.store(on); }
bool KivoGetLogCallback() { return g_handOver.load(); }

void KivoWriteLog(const char* file, uint64_t /*line*/, const char* function, const char* tag, int32_t level,
                  const char* format, ...) {
  LogState& st = State();
  const unsigned pid = static_cast<unsigned>(getpid());
  const unsigned long thread = static_cast<unsigned long>(pthread_self());

  std::lock_guard<std::recursive_mutex> guard(st.lock);
  if (!format || level < g_threshold.load()) return;

  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  struct tm cal {};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &cal);
  snprintf(st.date, sizeof st.date, "%04d-%02d-%02d", cal.tm_year + 1900, cal.tm_mon + 1, cal.tm_mday);
  snprintf(st.time, sizeof st.time, "%02d:%02d:%02d.%03d", cal.tm_hour, cal.tm_min, cal.tm_sec,
           static_cast<int>(tv.tv_usec / 1000));

  // Clearing the buffer guarantees that strnlen below finds a terminator.
  std::memset(st.message, 0, sizeof st.message);
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(st.message, sizeof st.message, format, args);
  va_end(args);
  if (n < 0) st.message[sizeof st.message - 1] = '\0';

  size_t msgLen = strnlen(st.message, sizeof st.message);
  // Redaction happens before the line is built, so stdout and the host both receive the redacted
  // text.
  KivoRedactSecrets(st.message, msgLen);

  const char* levelName = KivoLogLevelName(level);
  const char* tagText = tag ? tag : "";
  int written;
  if (function && std::strcmp(function, "printWebRTCLog") == 0) {
    // WebRTC messages lose their last character, and the format then supplies the line break.
    if (msgLen > 0) st.message[msgLen - 1] = '\0';
    written = snprintf(st.line, sizeof st.line, "%s %s %s [%s %u:%lu]: [WebRTC] %s\n", st.date, st.time, levelName,
                       tagText, pid, thread, st.message);
  } else {
    written = snprintf(st.line, sizeof st.line, "%s %s %s [%s %u:%lu]: [KIVO] [%s %s] %s\n", st.date, st.time,
                       levelName, tagText, pid, thread, BaseName(file), function ? function : "", st.message);
  }
  TerminateLine(st.line, written);

  fprintf(stdout, "%s\n", st.line);
  fflush(stdout);

  if (g_handOver.load() && t_handOverDepth == 0) {
    struct DepthGuard {
      DepthGuard() { ++t_handOverDepth; }
      ~DepthGuard() { --t_handOverDepth; }
    } depth;
    // The line is copied before the hand-over, so a nested log call that reuses the shared buffers
    // cannot change what the host receives.
    KivoSendLogData(std::string(st.line));
  }
}

}  // namespace kivo
