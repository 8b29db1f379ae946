/*
 * Detects stalls of the main thread by a ping and check cycle. ping posts a tiny task through the
 * installed main-thread poster; that task sets doneOnMain and advances runloopId. A repeating
 * timer on monitorQ_ calls check every threshold interval. If the posted task has not run by then,
 * the main thread counts as stalled and captureCallstacks writes a full trace report to a per-user
 * cache directory. Timers are tracked by name in timerDict_ so they can be cancelled on the queue
 * that holds them; start and end are serialised by lifecycleMutex_, and poster, delegate and
 * timerDict_ are guarded by mutex_.
 */
#include "ZOLThreadTraceMac/ZOLJitterMonitor.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ZOLThreadTraceMac/ZOLThreadTracer.h"

namespace {

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
constexpr double kReferenceDateOffset = 978307200.0;

// Writes to a sibling temp file named with the process id, then renames it over the target, so
// readers never see a half-written log. On any failure the temp file is removed and error receives
// the errno text.
bool writeAtomically(const std::string& path, const std::string& text, std::string* error) {
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    *error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

ZOLJitterMonitor& ZOLJitterMonitor::defaultMonitor() {
  // Allocated once and never deleted, so the monitor outlives static destruction.
  static ZOLJitterMonitor* monitor = new ZOLJitterMonitor();  // made once, thread-safe
  return *monitor;
}

ZOLJitterMonitor::ZOLJitterMonitor() = default;

ZOLJitterMonitor::~ZOLJitterMonitor() { end(); }

void ZOLJitterMonitor::setMainThreadPoster(ZOLMainThreadPoster poster) {
  std::lock_guard<std::mutex> lock(mutex_);
  poster_ = std::move(poster);
}

void ZOLJitterMonitor::setDelegate(std::weak_ptr<ZOLJitterMonitorDelegate> delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<ZOLJitterMonitorDelegate> ZOLJitterMonitor::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_.lock();
}

uint64_t ZOLJitterMonitor::runloopId() const { return pingState_->runloopId.load(); }

const char* ZOLJitterMonitor::nameForMonitorMethod(unsigned method) {
  switch (method) {
    case kMethodTinyTaskOnMain: return "ZOLJitterMonitorMethodViaTinyTaskOnMain";
    case kMethodRunloopObserver: return "ZOLJitterMonitorMethodViaRunloopObserver";
    default: return nullptr;
  }
}

void ZOLJitterMonitor::log(const char* format, ...) {
  if (!logEnabled_.load()) return;
  va_list args;
  va_start(args, format);
  vsyslog(LOG_INFO, format, args);
  va_end(args);
}

void ZOLJitterMonitor::start() {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  // exchange makes a second start a no-op while running.
  if (isRunning_.exchange(true)) return;
  // The run-loop observer method has a name but nothing to install.
  if (currentMonitorMethod_.load() == kMethodRunloopObserver) return;
  monitorViaTinyTaskOnMain(jitterTimeInterval_.load());
}

void ZOLJitterMonitor::end() {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  if (!isRunning_.exchange(false)) return;
  // The timer is found by the method's name, the same key that monitorViaTinyTaskOnMain scheduled
  // it under.
  if (const char* name = nameForMonitorMethod(currentMonitorMethod_.load())) cancelDispatchSourceTimerWithName(name);
}

void ZOLJitterMonitor::setThresholdJitterTime(double seconds) {
  // Rejects zero, negative and NaN values.
  if (!(seconds > 0)) return;
  jitterTimeInterval_.store(seconds);
  // end then start applies the new interval; it also starts the monitor if it was not running.
  end();
  start();
}

void ZOLJitterMonitor::ping() {
  // The poster is copied under the lock and called outside it, so a poster that runs the task at
  // once cannot deadlock on mutex_.
  ZOLMainThreadPoster poster;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    poster = poster_;
  }
  // Cleared before posting: with no poster the flag stays false, and the next check reports a
  // stall.
  pingState_->doneOnMain.store(false);
  if (!poster) return;
  // The task holds only a weak reference, so a task run after the state is gone does nothing.
  std::weak_ptr<PingState> weak = pingState_;
  poster([weak] {
    if (auto state = weak.lock()) {
      state->doneOnMain.store(true);
      state->runloopId.fetch_add(1);
    }
  });
}

void ZOLJitterMonitor::check() {
  const uint64_t id = pingState_->runloopId.load();
  log("RunloopId : %lu, 进入DispatchSourceTimer\n", static_cast<unsigned long>(id));
  // The main thread ran the last ping in time, so a new ping starts the next interval.
  if (pingState_->doneOnMain.load()) {
    ping();
    return;
  }
  log("RunloopId : %lu, 发生卡顿，进行捕获\n", static_cast<unsigned long>(id));
  // No new ping is sent during a stall, so runloopId stays put until the main thread recovers;
  // comparing it with the last captured id gives one capture per stall.
  if (lastJitterRunloopId_.load() != id) {
    lastJitterRunloopId_.store(id);
    captureCallstacks();
  } else {
    log("同一次卡顿，不进行捕获。RunloopId : %lu\n", static_cast<unsigned long>(id));
  }
}

void ZOLJitterMonitor::monitorViaTinyTaskOnMain(double seconds) {
  ping();
  const char* name = nameForMonitorMethod(currentMonitorMethod_.load());
  if (!name) return;
  // The repeating timer is keyed by the method name, so rescheduling replaces the earlier timer
  // instead of adding a second one.
  scheduleDispatchSourceTimerWithName(name, seconds, &monitorQ_, [this] { check(); }, true);
}

void ZOLJitterMonitor::scheduleDispatchSourceTimerWithName(const std::string& name, double seconds,
                                                           ZOLSerialQueue* queue, std::function<void()> action,
                                                           bool repeats) {
  if (name.empty() || !queue) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = timerDict_.find(name);
    // A timer of the same name on a different queue is cancelled there first; on the same queue
    // scheduleTimer overwrites it.
    if (it != timerDict_.end() && it->second != queue) it->second->cancelTimer(name);
    timerDict_[name] = queue;
  }
  // Fractional seconds become whole nanoseconds, e.g. 0.25 gives 250000000 ns.
  const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  queue->scheduleTimer(name, interval, std::move(action), repeats);
}

void ZOLJitterMonitor::cancelDispatchSourceTimerWithName(const std::string& name) {
  if (name.empty()) return;
  ZOLSerialQueue* queue = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = timerDict_.find(name);
    if (it == timerDict_.end()) return;
    queue = it->second;
    timerDict_.erase(it);
  }
  // Cancelled outside mutex_ because cancelTimer takes the queue's own lock.
  queue->cancelTimer(name);
}

std::optional<std::string> ZOLJitterMonitor::logDir() {
  std::string base;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // XDG_CACHE_HOME is used only when it is an absolute path; otherwise HOME/.cache is used.
  if (cache && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    base = std::string(home) + "/.cache";
  }
  const std::string dir = base + "/zolJitterMonitor";
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::optional<std::string>(dir) : std::nullopt;
  // Only the last directory level is created, with owner-only permissions; EEXIST covers a race
  // with another creator.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  return dir;
}

// When the directory holds more than count entries, the whole directory is removed, including the
// directory itself, not just the oldest files; e.g. count 100 with 101 entries deletes everything.
void ZOLJitterMonitor::clearDir(const std::string& path, size_t count) {
  if (path.empty()) return;
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  size_t entries = 0;
  while (dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++entries;
  closedir(dir);
  if (entries <= count) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::optional<std::string> ZOLJitterMonitor::captureCallstacks() {
  const std::string report = ZOLThreadTracer::generateTraceReport(ZOLThreadTracer::kReportAll, true);
  char line[128];
  std::snprintf(line, sizeof(line), "RunLoop Id:     \t%ld (last jitter id %ld)",
                static_cast<long>(pingState_->runloopId.load()), static_cast<long>(lastJitterRunloopId_.load()));
  std::string info = line;
  std::shared_ptr<ZOLJitterMonitorDelegate> target = delegate();
  if (target) {
    if (std::optional<std::string> extra = target->additionalInfoToCaptureForJitterMonitor(*this))
      info = info + "\n" + *extra + "\n";
  }
  const std::string text = info + "\n" + report;
  // The file name is whole seconds since 2001-01-01 UTC, e.g. "/700000000.log".
  const double since2001 =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
      kReferenceDateOffset;
  std::string error = "no log folder";
  if (std::optional<std::string> dir = logDir()) {
    char name[64];
    std::snprintf(name, sizeof(name), "/%.0f.log", since2001);
    const std::string path = *dir + name;
    if (writeAtomically(path, text, &error)) {
      // The delegate is told only after the file was written.
      if (target) target->jitterMonitorDidCaptureJitterInfo(*this, text);
      return path;
    }
  }
  log("captureCallstacks : failed to save jitter log %s.\n", error.c_str());
  return std::nullopt;
}
