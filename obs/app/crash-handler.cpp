/*
 * Logs a crashing thread's stack from the signal and terminate handlers without allocating in the
 * signal path. PrepareOnce gathers at install time what the handler needs: the executable path and
 * load range, the UTC offset, a pipe for backtrace_symbols_fd and an alternate stack. On a crash,
 * LogStack writes the raw frames through that pipe, then runs a cloned addr2line for the frames
 * inside the executable. The collected text is matched against known tear-down names to choose
 * between a quiet exit with status 0 and re-raising the signal.
 */
#include "crash-handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

// Frames captured per crash, and the capacity of each text buffer; longer text is cut.
constexpr int kMaxFrames = 128;
constexpr size_t kTextSize = 64 * 1024;

// Atomic so the handler can read it while another thread sets it.
std::atomic<int> g_log_fd{STDERR_FILENO};
std::atomic<bool> g_opengl_crashed{false};
// Set on the first handler entry and never cleared.
std::atomic<bool> g_in_handler{false};

// Everything below is prepared at install time so the handler only uses
// async-signal-safe calls.
char g_exe_path[PATH_MAX];
// The executable's load address and the end of its highest loaded segment, filled by
// FindExecutable; only frames in this range are symbolised.
uintptr_t g_exe_begin = 0;
uintptr_t g_exe_end = 0;
long g_utc_offset = 0;  // seconds east of UTC at install time
// The write end takes backtrace_symbols_fd output; the read end, made non-blocking, is drained
// into g_symbols.
int g_symbols_pipe[2] = {-1, -1};
void* g_frames[kMaxFrames];
char g_symbols[kTextSize];
char g_resolved[kTextSize];
const char kAddr2line[] = "/usr/bin/addr2line";

// ---- async-signal-safe text helpers

void WriteAll(int fd, const char* data, size_t size) {
  // Retries on EINTR and after partial writes; any other error silently drops the rest.
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Copies s at pos and stops at cap - 1, so the buffer stays NUL-terminated; returns the new end.
size_t AppendStr(char* buf, size_t pos, size_t cap, const char* s) {
  while (*s && pos + 1 < cap) buf[pos++] = *s++;
  buf[pos] = 0;
  return pos;
}

// Writes v in the given base with lowercase letters, zero-padded to min_digits: 255 in base 16
// gives ff, and 5 in base 10 with 2 digits gives 05. Digits are collected backwards, then copied
// reversed.
size_t AppendUnsigned(char* buf, size_t pos, size_t cap, unsigned long long v, int base, int min_digits) {
  char digits[32];
  int n = 0;
  do {
    int d = static_cast<int>(v % static_cast<unsigned>(base));
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    v /= static_cast<unsigned>(base);
  } while (v && n < 32);
  while (n < min_digits && n < 32) digits[n++] = '0';
  while (n > 0 && pos + 1 < cap) buf[pos++] = digits[--n];
  buf[pos] = 0;
  return pos;
}

// "HH:MM:SS.mmm:warning:" in local time (offset taken at install).
size_t Prefix(char* buf, size_t cap) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  long long local = static_cast<long long>(ts.tv_sec) + g_utc_offset;
  // Adds 86400 before the second modulo so times before the epoch still land in 0 to 86399; 3725
  // seconds gives 01:02:05.
  long long day_seconds = ((local % 86400) + 86400) % 86400;
  size_t pos = 0;
  buf[0] = 0;
  pos = AppendUnsigned(buf, pos, cap, static_cast<unsigned long long>(day_seconds / 3600), 10, 2);
  pos = AppendStr(buf, pos, cap, ":");
  pos = AppendUnsigned(buf, pos, cap, static_cast<unsigned long long>(day_seconds / 60 % 60), 10, 2);
  pos = AppendStr(buf, pos, cap, ":");
  pos = AppendUnsigned(buf, pos, cap, static_cast<unsigned long long>(day_seconds % 60), 10, 2);
  pos = AppendStr(buf, pos, cap, ".");
  // Nanoseconds to milliseconds, padded to three digits.
  pos = AppendUnsigned(buf, pos, cap, static_cast<unsigned long long>(ts.tv_nsec / 1000000), 10, 3);
  return AppendStr(buf, pos, cap, ":warning:");
}

// Writes each line of `text` as a log line.
void WriteLogLines(int fd, const char* text, size_t len) {
  char prefix[64];
  size_t plen = Prefix(prefix, sizeof(prefix));
  size_t start = 0;
  while (start < len) {
    size_t end = start;
    while (end < len && text[end] != '\n') ++end;
    // Empty lines, including those from consecutive newlines, are skipped.
    if (end > start) {
      WriteAll(fd, prefix, plen);
      WriteAll(fd, text + start, end - start);
      WriteAll(fd, "\n", 1);
    }
    start = end + 1;
  }
}

bool Contains(const char* text, size_t len, const char* needle) {
  return memmem(text, len, needle, strlen(needle)) != nullptr;
}

// Matches the stack text against names tied to tear-down; only SIGSEGV and SIGABRT can match.
bool KnownTeardown(int sig, const char* text, size_t len) {
  if (sig == SIGSEGV) return Contains(text, len, "destory") && Contains(text, len, "BeautifyFilterOutput");
  if (sig == SIGABRT)
    return Contains(text, len, "gpusGenerateCrashLog") || Contains(text, len, "gleFreeOrphan") ||
           Contains(text, len, "gliDestroyContext");
  return false;
}

// Reads whatever is in the (non-blocking) pipe into `out`.
size_t DrainPipe(int fd, char* out, size_t cap) {
  size_t len = 0;
  // Stops at cap - 1, at end of file, or when the non-blocking read finds the pipe empty.
  while (len + 1 < cap) {
    ssize_t n = read(fd, out + len, cap - 1 - len);
    if (n > 0) {
      len += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  out[len] = 0;
  return len;
}

// Frames inside the executable, resolved to function, file and line by a
// forked addr2line. Returns the length of the text in `out`.
size_t Symbolise(int frames, char* out, size_t cap) {
  // Nothing is resolved without the executable path or a runnable addr2line.
  if (!g_exe_path[0] || access(kAddr2line, X_OK) != 0) return 0;
  static char offsets[kMaxFrames][24];
  static char* argv[kMaxFrames + 8];
  int argc = 0;
  argv[argc++] = const_cast<char*>(kAddr2line);
  argv[argc++] = const_cast<char*>("-C");
  argv[argc++] = const_cast<char*>("-f");
  argv[argc++] = const_cast<char*>("-p");
  argv[argc++] = const_cast<char*>("-e");
  argv[argc++] = g_exe_path;
  int used = 0;
  for (int i = 0; i < frames; ++i) {
    auto pc = reinterpret_cast<uintptr_t>(g_frames[i]);
    // Frames in shared libraries are left to the raw backtrace.
    if (pc < g_exe_begin || pc >= g_exe_end) continue;
    size_t pos = AppendStr(offsets[used], 0, sizeof(offsets[used]), "0x");
    // The offset is taken from the load address minus one, so a return address points into its
    // call instruction rather than the next line.
    AppendUnsigned(offsets[used], pos, sizeof(offsets[used]), pc - g_exe_begin - 1, 16, 1);
    argv[argc++] = offsets[used++];
  }
  argv[argc] = nullptr;
  // When no frame lies in the executable, no process is started.
  if (used == 0) return 0;
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return 0;
  static char* envp[] = {nullptr};
  // A plain clone with fork semantics: no atfork handlers run (glibc's fork
  // is not async-signal-safe) and the child only dup2s and execs.
  pid_t pid = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
  // In the child, stdout becomes the pipe and stderr goes to /dev/null; the child ends with
  // _exit(127) if exec fails.
  if (pid == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    execve(kAddr2line, argv, envp);
    _exit(127);
  }
  // Closing the parent's write end lets read see end of file when addr2line exits. On a failed
  // clone nothing is read and the output stays empty.
  close(out_pipe[1]);
  size_t len = 0;
  if (pid > 0) {
    while (len + 1 < cap) {
      ssize_t n = read(out_pipe[0], out + len, cap - 1 - len);
      if (n > 0) {
        len += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    int status;
    // Reaps the child so it does not linger as a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }
  out[len] = 0;
  close(out_pipe[0]);
  return len;
}

// Logs the current thread's stack under `title`; returns the text used for
// matching (symbols and resolved lines) through the static buffers.
void LogStack(int fd, const char* title) {
  WriteLogLines(fd, title, strlen(title));
  WriteLogLines(fd, "Stack:", 6);
  // backtrace_symbols_fd writes without allocating; its text is read back so it can be logged and
  // matched later.
  int frames = backtrace(g_frames, kMaxFrames);
  size_t symbols_len = 0;
  if (g_symbols_pipe[1] >= 0) {
    backtrace_symbols_fd(g_frames, frames, g_symbols_pipe[1]);
    symbols_len = DrainPipe(g_symbols_pipe[0], g_symbols, sizeof(g_symbols));
  }
  WriteLogLines(fd, g_symbols, symbols_len);
  size_t resolved_len = Symbolise(frames, g_resolved, sizeof(g_resolved));
  if (resolved_len > 0) {
    WriteLogLines(fd, "Resolved:", 9);
    WriteLogLines(fd, g_resolved, resolved_len);
  }
}

int FindExecutable(struct dl_phdr_info* info, size_t, void*) {
  // The first object is the executable itself.
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  // Spans all PT_LOAD segments to find where the executable's mapping ends.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    uintptr_t end = begin + ph.p_memsz;
    if (begin < lo) lo = begin;
    if (end > hi) hi = end;
  }
  g_exe_begin = info->dlpi_addr;
  g_exe_end = hi;
  (void)lo;
  // Returning 1 stops dl_iterate_phdr after the first object.
  return 1;
}

void PrepareOnce() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  // readlink does not terminate the path. A failure (-1) leaves an empty path, which turns
  // Symbolise off.
  ssize_t n = readlink("/proc/self/exe", g_exe_path, sizeof(g_exe_path) - 1);
  g_exe_path[n > 0 ? n : 0] = 0;
  dl_iterate_phdr(FindExecutable, nullptr);
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // The offset is fixed here, so Prefix does not follow clock changes made after install.
  g_utc_offset = local.tm_gmtoff;
  if (pipe2(g_symbols_pipe, O_CLOEXEC) == 0) fcntl(g_symbols_pipe[0], F_SETFL, O_NONBLOCK);
  void* warm[1];
  backtrace(warm, 1);  // loads the unwinder now, not inside a handler
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof(alt_stack);
  // The alternate stack lets the SA_ONSTACK handlers run even when the crash is a stack overflow.
  sigaltstack(&ss, nullptr);
}

void OnTerminate() {
  std::string what = "unknown";
  // Recovers the message of the active exception, if any: std::exception's what, a thrown C
  // string, or else unknown.
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (const char* text) {
      what = text ? text : "";
    } catch (...) {
    }
  }
  std::string title = "handleTerminate uncaught exception: " + what;
  const int fd = g_log_fd.load();
  LogStack(fd, title.c_str());
  // These names in the stack set the OpenGL flag; once the flag is set, the process ends quietly
  // with status 0.
  if (Contains(g_symbols, strlen(g_symbols), "NSVibrantSplitDividerView dealloc") ||
      Contains(g_symbols, strlen(g_symbols), "FIFinderViewAppCentricGutsController dealloc"))
    g_opengl_crashed = true;
  if (g_opengl_crashed) _exit(0);
  signal(SIGABRT, SIG_DFL);  // the stack is logged already
  abort();
}

}  // namespace

void handleSignalException(int sig) {
  const int saved_errno = errno;
  if (g_in_handler.exchange(true)) {
    // A second crash while logging the first: end at once.
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  const int fd = g_log_fd.load();
  char title[64];
  // Builds "handleSignalException signal:N" without printf, for example signal:11.
  size_t pos = AppendStr(title, 0, sizeof(title), "handleSignalException signal:");
  AppendUnsigned(title, pos, sizeof(title), static_cast<unsigned>(sig), 10, 1);
  LogStack(fd, title);
  // Both the raw symbols and the addr2line lines are checked, since either may carry the matching
  // name.
  if (KnownTeardown(sig, g_symbols, strlen(g_symbols)) || KnownTeardown(sig, g_resolved, strlen(g_resolved)))
    _exit(0);
  // The handler was reset to the default action on entry: raising again ends
  // the process by that action once the handler returns.
  errno = saved_errno;
  raise(sig);
}

void InstallSignalHandler() {
  PrepareOnce();
  struct sigaction sa {};
  sa.sa_handler = handleSignalException;
  sigemptyset(&sa.sa_mask);
  // SA_RESETHAND restores the default action on entry; SA_ONSTACK uses the stack set up by
  // PrepareOnce.
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) sigaction(sig, &sa, nullptr);
}

void EnableExceptionHandle() {
  // Installs the signal handlers first, then the terminate handler, which also writes through
  // LogStack.
  InstallSignalHandler();
  std::set_terminate(OnTerminate);
}

// A negative descriptor falls back to standard error.
void CrashHandlerSetLogFd(int fd) { g_log_fd = fd >= 0 ? fd : STDERR_FILENO; }

bool IsKnownTeardownCrash(int sig, const std::string& stack) {
  return KnownTeardown(sig, stack.data(), stack.size());
}

bool IsOpenGLCrashed() { return g_opengl_crashed; }
