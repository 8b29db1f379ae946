/*
 * Starts the studio as a child process and watches it. Start builds the child's environment from
 * this process's own, adds the preload list and leak options, applies the caller's variables over
 * both, and spawns the child with posix_spawn. Ended polls waitpid without blocking and records
 * the exit code or terminating signal once. Wait repeats that every 20 ms and prints Report when
 * the child failed or outlived its timeout. Report joins the end state with parts of the studio
 * log picked out by CrashReportOf, LastTestActionOf and TailOf.
 */
#include "studio_process.h"

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

StudioProcess::StudioProcess(std::string exe, std::vector<std::string> args, std::map<std::string, std::string> env)
    : exe_(std::move(exe)), args_(std::move(args)), env_(std::move(env)) {}

// A child still running is killed and reaped, so it cannot outlive the test; Wait prints its
// report because it ended by a signal.
StudioProcess::~StudioProcess() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
}

namespace {

// The studio's test driver goes into every process a test starts, through
// the preload library (which loads it only into the studio). A sanitizer
// runtime must come first in the list of loaded libraries, so the runtimes
// this test program runs with are preloaded before it.
std::string TestDriverPreload() {
  // The build folder comes from PELLUM_BUILD_DIR, or from two folders above this program:
  // /b/tests/x gives /b/tests and then /b.
  const char* build = getenv("PELLUM_BUILD_DIR");
  std::string dir = build && *build ? std::string(build) : std::string();
  if (dir.empty()) {
    char self[4096];
    // readlink does not add a terminating NUL, so the string is built from the returned length;
    // failure gives an empty preload list.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "";
    std::string exe(self, size_t(n));
    dir = exe.substr(0, exe.rfind('/'));
    dir = dir.substr(0, dir.rfind('/'));
  }
  std::string preload;
  // Each loaded object is visited, and the callback returns 0 to go on to the end. Every sanitizer
  // runtime found in this process is added, joined with ':'.
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        for (const char* runtime : {"/libasan.so", "/libtsan.so", "/libubsan.so"})
          if (name.find(runtime) != std::string::npos) {
            auto* list = static_cast<std::string*>(data);
            *list += (list->empty() ? "" : ":") + name;
          }
        return 0;
      },
      &preload);
  std::string libs = preload + (preload.empty() ? "" : ":") + dir + "/testlib/libsorvi_test_preload.so";
  // Under a leak check, modules stay loaded until the report at exit.
  if (preload.find("/libasan.so") != std::string::npos) libs += ":" + dir + "/testlib/libsorvi_keep_modules.so";
  return libs;
}

// A leak-checking child reports what it leaks, except what the system's
// libraries keep for the process lifetime (by name, in lsan.supp).
std::string LeakOptions() {
  const char* source = getenv("PELLUM_SOURCE_DIR");
  // Without PELLUM_SOURCE_DIR the result is empty, and Start still sets LSAN_OPTIONS to that empty
  // string.
  return source && *source ? std::string("suppressions=") + source + "/tests/studio_app/lsan.supp" : std::string();
}

}  // namespace

namespace {
// The stacks of every thread of a process that outlived its time-out (what
// it waits for), at most a few hundred lines.
std::string ThreadStacks(pid_t pid) {
  // eu-stack is stopped after 20 s and cut to 400 lines, with its errors merged in; if popen
  // fails, only the heading comes back.
  const std::string command = "timeout 20 eu-stack -p " + std::to_string(pid) + " 2>&1 | head -400";
  std::string out = "---- thread stacks:\n";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof(buf), pipe)) out += buf;
    pclose(pipe);
  }
  return out;
}
}  // namespace

bool StudioProcess::Start() {
  std::map<std::string, std::string> env;
  // Entries without '=' are skipped; for a repeated name, the later entry wins.
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // The inherited LD_PRELOAD is replaced, while an inherited LSAN_OPTIONS is kept. The caller's
  // env_ is applied last and overrides both.
  env["LD_PRELOAD"] = TestDriverPreload();
  if (!env.count("LSAN_OPTIONS")) env["LSAN_OPTIONS"] = LeakOptions();
  for (const auto& [k, v] : env_) env[k] = v;
  std::vector<std::string> env_strings;
  // envp points into these strings, so they have to live until posix_spawn returns; the map's
  // iteration orders them by name.
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  argv.push_back(exe_.data());
  for (auto& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions open the output files in the child before it runs the program, with mode
  // 0600.
  if (!stdout_path_.empty())
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!stderr_path_.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // exe_ is used as a path, with no PATH search, and true means only that posix_spawn returned 0.
  const bool started = posix_spawn(&pid_, exe_.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

bool StudioProcess::Ended() {
  if (exited_) return true;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child runs, and any result other than the pid counts
  // as not ended. exited_ keeps a reaped pid from being waited on again.
  if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exited_ = true;
  // exit_code_ stays -1 after an end by a signal, and term_signal_ stays 0 after a normal exit.
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
  return true;
}

bool StudioProcess::Wait(std::chrono::milliseconds timeout) {
  // An already recorded end returns at once, without printing the report again.
  if (exited_) return true;
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The end is checked before the deadline, so a child that ends on the last poll still counts;
    // a time-out leaves the child running.
    if (Ended()) {
      if (term_signal_ != 0 || exit_code_ != 0) fprintf(stderr, "%s\n", Report().c_str());
      return true;
    }
    if (std::chrono::steady_clock::now() > end) {
      fprintf(stderr, "%s\n", Report().c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string StudioProcess::Report() const {
  std::string out = "---- " + exe_ + " (pid " + std::to_string(pid_) + ") ";
  if (!exited_)
    out += "is still running\n" + ThreadStacks(pid_);
  else if (term_signal_ != 0)
    out += "ended by signal " + std::to_string(term_signal_) + " (" + strsignal(term_signal_) + ")";
  else
    out += "exited with code " + std::to_string(exit_code_);
  out += "\n";
  // The log sections are added only when a log reader was set.
  if (!log_reader_) return out;
  const std::string log = log_reader_();
  const std::string crash = CrashReportOf(log);
  out += crash.empty() ? "---- no crash report in the log\n" : "---- crash report:\n" + crash;
  const std::string action = LastTestActionOf(log);
  out += "---- last test action: " + (action.empty() ? std::string("(none)") : action) + "\n";
  out += "---- log tail:\n" + TailOf(log, 40);
  return out;
}

std::string CrashReportOf(const std::string& log, size_t max_lines) {
  // The signal handler's title is preferred over the terminate handler's.
  size_t at = log.find("handleSignalException signal:");
  if (at == std::string::npos) at = log.find("handleTerminate ");
  if (at == std::string::npos) return "";
  at = log.rfind('\n', at);
  // The start moves back to the beginning of its line so the timestamp is included. Each loop step
  // then takes one more line: max_lines 2 over "a\nb\nc" gives "a\nb\n".
  at = at == std::string::npos ? 0 : at + 1;
  size_t end = at;
  for (size_t n = 0; n < max_lines && end < log.size(); ++n) {
    const size_t next = log.find('\n', end);
    end = next == std::string::npos ? log.size() : next + 1;
  }
  return log.substr(at, end - at);
}

std::string LastTestActionOf(const std::string& log) {
  const size_t at = log.rfind("test action: ");
  if (at == std::string::npos) return "";
  const size_t start = log.rfind('\n', at);
  const size_t end = log.find('\n', at);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  // The whole line holding the last "test action: " is returned, without its newline.
  return log.substr(from, (end == std::string::npos ? log.size() : end) - from);
}

std::string TailOf(const std::string& text, size_t lines) {
  size_t at = text.size();
  // A final newline is skipped so it does not count as an empty last line. For "a\nb\nc\n" with 2
  // lines, at goes 5, 3, 1 and the result is "b\nc\n". Text with fewer lines is returned whole.
  if (at > 0 && text[at - 1] == '\n') --at;
  for (size_t n = 0; n < lines && at > 0; ++n) {
    const size_t prev = text.rfind('\n', at - 1);
    if (prev == std::string::npos) return text;
    at = prev;
  }
  return text.substr(at == 0 ? 0 : at + 1);
}

void StudioProcess::Signal(int sig) {
  // After the end is recorded the pid may belong to another process, so no signal is sent.
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

void StudioProcess::SignalMainThread(int sig) {
  // A thread id equal to the pid names the main thread.
  if (pid_ > 0 && !exited_) syscall(SYS_tgkill, pid_, pid_, sig);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string WindowTree() {
  std::string out;
  // Errors are discarded, and the output is empty when xwininfo cannot be started.
  FILE* p = popen("xwininfo -root -tree 2>/dev/null", "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// done is checked before any sleep, so a condition already met returns true at once; after that it
// is polled every 50 ms.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}
