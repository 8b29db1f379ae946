// Time to capture and symbolicate the whole stacks of every thread of a
// process with 50 threads (DWARF walks down to the thread start):
// libZOLThreadTraceMac in-process against `eu-stack -p` on the same process.
// Prints both times and their ratio.
#include <cxxabi.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZOLThreadTraceMac/ZOLThreadTraceMac.h"

namespace {

constexpr int kThreads = 50;
std::mutex g_mutex;
std::condition_variable g_cv;
// g_stop is guarded by g_mutex for the blocked threads. The spinning threads never block, so they
// poll the separate atomic g_spinStop.
bool g_stop = false;
std::atomic<bool> g_spinStop{false};

// noinline and the volatile keep touched after the recursive call give each level its own frame. A
// thread started with depth 5 therefore shows six waitDeep frames.
__attribute__((noinline)) void waitDeep(int depth) {
  volatile int keep = depth;
  if (depth > 0) {
    waitDeep(depth - 1);
  } else {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_cv.wait(lock, [] { return g_stop; });
  }
  keep = keep + 1;
}

// This builds the same stack shape on a thread that keeps running, so the capture must stop a busy
// thread and not only a blocked one. A relaxed load is enough because only the flag's value
// matters.
__attribute__((noinline)) void spinDeep(int depth) {
  volatile int keep = depth;
  if (depth > 0) {
    spinDeep(depth - 1);
  } else {
    while (!g_spinStop.load(std::memory_order_relaxed)) keep = keep + 1;
  }
  keep = keep + 1;
}

// The "." and ".." entries are skipped. Sorting keeps thread order stable across rounds. If the
// directory cannot be opened, the result is empty.
std::vector<pid_t> threadIds() {
  std::vector<pid_t> tids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') tids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
    closedir(dir);
  }
  std::sort(tids.begin(), tids.end());
  return tids;
}

// Parks all other threads together, walks them, releases them, then
// symbolicates and demangles every frame into text; returns the number of
// frame lines.
struct Phases {
  // park is the time spent in zol_suspendThreads. walk runs from then until after the capturing
  // thread's own backtrace, so it includes the resumes.
  double park = 0, walk = 0;
};

size_t captureAll(std::string* text, Phases* phases = nullptr) {
  const pid_t self = zol_currentThread();
  const std::vector<pid_t> tids = threadIds();
  // Each thread gets 100 slots, matching the limit passed to zol_backtraceThread.
  std::vector<std::vector<uintptr_t>> stacks(tids.size(), std::vector<uintptr_t>(100));
  std::vector<int32_t> counts(tids.size(), 0);
  std::vector<pid_t> others;
  // others keeps the order of tids without the caller, so results[j] belongs to the j-th non-self
  // entry.
  for (pid_t tid : tids)
    if (tid != self) others.push_back(tid);
  std::vector<int> results(others.size());
  const auto parkStart = std::chrono::steady_clock::now();
  zol_suspendThreads(others.data(), static_cast<int>(others.size()), 1000, results.data());
  const auto walkStart = std::chrono::steady_clock::now();
  // j advances only on non-self entries. For example, with tids {100,101,102} and self 101: i=0
  // uses j=0, i=1 is skipped, and i=2 uses j=1.
  for (size_t i = 0, j = 0; i < tids.size(); ++i) {
    if (tids[i] == self) continue;
    if (results[j] == 0) counts[i] = zol_backtraceThread(tids[i], stacks[i].data(), 100);
    ++j;
  }
  // Only threads whose result was 0 are walked and then resumed.
  for (size_t j = 0; j < others.size(); ++j)
    if (results[j] == 0) zol_resumeThread(others[j]);
  // The caller's own stack is walked after the others are released.
  for (size_t i = 0; i < tids.size(); ++i)
    if (tids[i] == self) counts[i] = zol_backtraceThread(self, stacks[i].data(), 100);
  if (phases) {
    phases->park = std::chrono::duration<double>(walkStart - parkStart).count();
    phases->walk = std::chrono::duration<double>(std::chrono::steady_clock::now() - walkStart).count();
  }

  size_t lines = 0;
  text->clear();
  // A thread with zero frames still gets its "TID" header line.
  for (size_t i = 0; i < tids.size(); ++i) {
    *text += "TID " + std::to_string(tids[i]) + ":\n";
    for (int32_t k = 0; k < counts[i]; ++k) {
      zol_address_info info;
      zol_symbolicateAddress(stacks[i][k], &info);
      char line[128];
      std::snprintf(line, sizeof(line), "#%-2d 0x%016lx ", k, static_cast<unsigned long>(stacks[i][k]));
      *text += line;
      if (info.dli_sname) {
        int status = 0;
        // status 0 means success. Names that fail to demangle, such as C symbols, are printed raw.
        // The returned buffer is freed, and free(nullptr) does nothing.
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        *text += status == 0 && demangled ? demangled : info.dli_sname;
        std::free(demangled);
      }
      *text += " - ";
      *text += info.dli_fname ? info.dli_fname : "??";
      *text += "\n";
      ++lines;
    }
  }
  return lines;
}

// For an even count this takes the upper middle, e.g. {1,2,3,4} gives 3. The vector is taken by
// value, so the caller's copy stays unsorted.
double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs eu-stack on this process; returns seconds, or a negative value when it
// failed (for instance because ptrace is refused).
double runEuStack(std::string* error) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  // The clock starts before fork, so eu-stack's process start-up is part of its time.
  const auto start = std::chrono::steady_clock::now();
  // pid is read before fork, so the child aims eu-stack at this benchmark process.
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // stderr is sent into the pipe as well, so eu-stack's error messages end up in out.
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    const std::string pid = std::to_string(parent);
    execlp("eu-stack", "eu-stack", "-p", pid.c_str(), static_cast<char*>(nullptr));
    // This is reached only if exec failed; exit code 127 makes the status check fail.
    _exit(127);
  }
  // The parent closes its write end so read sees end-of-file once the child's copies are closed.
  close(pipefd[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Success needs a normal exit with code 0 and at least one "TID " in the output. Otherwise the
  // first 400 characters are kept as the error.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.find("TID ") == std::string::npos) {
    *error = out.substr(0, 400);
    return -1;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives atoi 0, which is raised to 1.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::vector<std::thread> threads;
  // i = 0, 10, 20, 30 and 40 spin, which is 5 threads; the other 45 wait. Depth 3 + i % 7 ranges
  // from 3 to 9.
  for (int i = 0; i < kThreads; ++i) {
    if (i % 10 == 0)
      threads.emplace_back([i] { spinDeep(3 + i % 7); });
    else
      threads.emplace_back([i] { waitDeep(3 + i % 7); });
  }
  // The sleep gives threads time to reach the bottom of their recursion before the first capture.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  std::string text;
  captureAll(&text);  // warm-up: maps the images' symbol tables once
  std::vector<double> ours, parks, walks;
  size_t lines = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    Phases phases;
    lines = captureAll(&text, &phases);
    ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    parks.push_back(phases.park);
    walks.push_back(phases.walk);
  }
  const double oursMedian = medianOf(ours);
  // The count read from /proc also includes the main thread.
  std::printf("threads: %zu, frames: %zu\n", threadIds().size(), lines);
  std::printf("ours (park all, walk, symbolicate all threads): %.3f ms (median of %d)\n", oursMedian * 1e3, rounds);
  std::printf("  of which parking: %.3f ms, walking (DWARF) and releasing: %.3f ms\n", medianOf(parks) * 1e3,
              medianOf(walks) * 1e3);
  // The whole trace report of all threads (also reads every thread's CPU
  // use and name from /proc and formats the text).
  std::vector<double> reports;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    // Only the time is kept; the report text is discarded.
    const std::string report = ZOLThreadTracer::generateTraceReport(ZOLThreadTracer::kReportAll, true);
    reports.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const double reportMedian = medianOf(reports);
  std::printf("ours (full symbolicated trace report): %.3f ms (median of %d)\n", reportMedian * 1e3, rounds);

  std::vector<double> theirs;
  std::string error;
  // eu-stack runs at most 5 times. The first failure stops the loop, and error then holds that
  // run's output.
  for (int r = 0; r < std::min(rounds, 5); ++r) {
    const double s = runEuStack(&error);
    if (s < 0) break;
    theirs.push_back(s);
  }
  if (theirs.empty()) {
    std::printf("eu-stack -p: not measured (ptrace refused or eu-stack failed): %s\n", error.c_str());
  } else {
    const double theirsMedian = medianOf(theirs);
    std::printf("eu-stack -p: %.3f ms (median of %zu)\n", theirsMedian * 1e3, theirs.size());
    // For example, eu-stack at 150 ms against ours at 5 ms prints 30.0x.
    std::printf("ratio eu-stack / ours: %.1fx (target >= 10x); eu-stack / full report: %.1fx\n",
                theirsMedian / oursMedian, theirsMedian / reportMedian);
  }

  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // g_stop is set under the mutex so a waiter between its predicate check and its sleep cannot
    // miss notify_all.
    g_stop = true;
  }
  g_cv.notify_all();
  g_spinStop.store(true);
  // Every join needs both flags set: the condition for the waiters and g_spinStop for the
  // spinners.
  for (std::thread& t : threads) t.join();
  return 0;
}
