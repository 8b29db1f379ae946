// pellum_test_watch SECONDS COMMAND [ARG...]
//
// Runs a test's command and gives it SECONDS to end; CTest's own time-out
// for the test comes later. A command that outlives its limit is a hang to
// be named: every process the command started (the test program, the
// studio or helper it drives, their servers) gets the stacks of all its
// threads printed, then every one of them is killed and the watch ends with
// code 124. Otherwise the watch ends as the command did.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t g_forward = 0;
void OnSignal(int sig) { g_forward = sig; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // pid (comm) state ppid …; the name may hold spaces and parentheses.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int ppid = -1;
  if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

std::string CommandLineOf(pid_t pid) {
  std::string cmd = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : cmd)
    if (c == '\0') c = ' ';
  while (!cmd.empty() && cmd.back() == ' ') cmd.pop_back();
  return cmd;
}

// `root` and every process below it, parents before their children.
std::vector<pid_t> ProcessTree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      const long pid = strtol(entry->d_name, &end, 10);
      if (!end || *end || pid <= 0) continue;
      const pid_t parent = ParentOf(pid_t(pid));
      if (parent > 0) children.emplace(parent, pid_t(pid));
    }
    closedir(dir);
  }
  std::vector<pid_t> out{root};
  for (size_t i = 0; i < out.size(); ++i) {
    auto range = children.equal_range(out[i]);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  }
  return out;
}

// The stacks of every thread of `pid`. The tool writes into a file: a
// pipe's reader may be a thread of a process the tool holds stopped.
std::string ThreadStacks(pid_t pid) {
  char path[] = "/tmp/pellum-stacks.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "(no file for the stacks)\n";
  close(fd);
  const std::string command = "timeout -s KILL 60 eu-stack -p " + std::to_string(pid) + " >" + path + " 2>&1";
  const int rc = system(command.c_str());
  std::string out = ReadText(path);
  unlink(path);
  if (rc != 0 && out.empty()) out = "(eu-stack failed: " + std::to_string(rc) + ")\n";
  return out;
}

int EndedAs(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    // Ends the same way, so CTest reports the signal (the command's core,
    // if any, was written already; the watch writes none).
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s SECONDS COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  // CTest's ENVIRONMENT may give the limit (cmake/PellumTesting.cmake sets it
  // from the test's final time-out); the command line's is the default. The
  // command it runs does not inherit it.
  const char* given = getenv("PELLUM_TEST_WATCH_LIMIT");
  const char* limit_text = given && *given ? given : argv[1];
  const double limit = atof(limit_text);
  if (limit <= 0) {
    fprintf(stderr, "pellum_test_watch: bad limit %s\n", limit_text);
    return 2;
  }
  unsetenv("PELLUM_TEST_WATCH_LIMIT");
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    fprintf(stderr, "pellum_test_watch: cannot run %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, OnSignal);

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(limit);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) return EndedAs(status);
    if (g_forward) {
      kill(child, g_forward);
      g_forward = 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::vector<pid_t> tree = ProcessTree(child);
  fprintf(stderr,
          "\n==== pellum_test_watch: %s outlived its limit of %g s; the stacks of every thread of its %zu "
          "processes follow, then they are killed\n",
          argv[2], limit, tree.size());
  for (pid_t pid : tree) {
    const std::string cmd = CommandLineOf(pid);
    const std::string stacks = ThreadStacks(pid);
    fprintf(stderr, "\n==== pid %d: %s\n%s", int(pid), cmd.c_str(), stacks.c_str());
    fflush(stderr);
  }
  fprintf(stderr, "==== pellum_test_watch: end of stacks; killing %s and what it started\n", argv[2]);
  // Stopped first, so that none starts another process; what started
  // meanwhile is stopped too; then all are killed.
  std::set<pid_t> stopped;
  for (bool more = true; more;) {
    more = false;
    for (pid_t pid : ProcessTree(child))
      if (stopped.insert(pid).second) {
        kill(pid, SIGSTOP);
        more = true;
      }
  }
  for (pid_t pid : stopped) kill(pid, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return 124;
}
