/*
 * Holds the table of edited files as path/entry pairs in insertion order, guarded by one mutex,
 * plus the idle count-down. updateFile replaces the entry of an existing path or appends one, and
 * every lookup scans linearly. When releaseFiles leaves the table empty it resets the counter and
 * restarts the timer, whose ticks run countDownToQuit. That quits once the counter has reached 3,
 * or stops the timer when files are back. setCountdown must run first, or no timer starts.
 */
#include "PLDFileStatus.h"

#include <algorithm>

#include "pllog/pllog.h"

PLDFileStatus& PLDFileStatus::sharedInstance() {
  // Never deleted, so it outlives every user.
  static PLDFileStatus* instance = new PLDFileStatus;
  return *instance;
}

void PLDFileStatus::setCountdown(std::unique_ptr<IRepeatingTimer> timer, std::function<void()> quit,
                                 std::chrono::milliseconds interval) {
  timer_ = std::move(timer);
  quit_ = std::move(quit);
  interval_ = interval;
}

void PLDFileStatus::updateFile(const std::string& path, const std::string& status, const std::string& bundle_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  PLLogDebug("UTIL", "Update file:[%s] to [%s] [%s]", path.c_str(), status.c_str(), bundle_id.c_str());
  // An existing path keeps its position; only its status and bundle id change.
  for (auto& [p, e] : files_) {
    if (p == path) {
      e = Entry{status, bundle_id};
      return;
    }
  }
  files_.emplace_back(path, Entry{status, bundle_id});
}

std::optional<PLDFileStatus::Entry> PLDFileStatus::statusForFile(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto find = [&](const std::string& key) -> std::optional<Entry> {
    for (auto& [p, e] : files_)
      if (p == key) return e;
    return std::nullopt;
  };
  if (auto e = find(path)) return e;
  // Paths under /private/var and /private/tmp may come back without their
  // leading "/private"; only a leading one is stripped.
  static const std::string kPrivate = "/private/";
  // Example: "/private/var/x" is not found, so substr(8) keeps the slash and "/var/x" is looked
  // up.
  if (path.compare(0, kPrivate.size(), kPrivate) == 0) return find(path.substr(kPrivate.size() - 1));
  return std::nullopt;
}

PLDFileStatus::Snapshot PLDFileStatus::editingFilesAndApps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Snapshot out;
  for (auto& [p, e] : files_) out.emplace_back(p, e.bundleId);
  return out;
}

void PLDFileStatus::releaseFiles(const std::vector<std::string>& paths) {
  bool empty;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty list removes nothing but still checks for an empty table, so it can start the
    // count-down.
    if (!paths.empty())
      files_.erase(std::remove_if(files_.begin(), files_.end(),
                                  [&](auto& f) { return std::find(paths.begin(), paths.end(), f.first) != paths.end(); }),
                   files_.end());
    empty = files_.empty();
    if (empty) idle_countdown_ = 0;
  }
  // Stop then start, so each release that leaves the table empty begins a fresh full interval.
  if (!empty || !timer_) return;
  timer_->stop();
  timer_->start(interval_, [this] { countDownToQuit(); });
}

void PLDFileStatus::countDownToQuit() {
  bool quit = false, stop = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a 10 s interval, ticks at 10, 20 and 30 s raise the counter to 1, 2 and 3, and the tick
    // at 40 s quits; this check comes before the table check.
    if (idle_countdown_ == 3) {
      quit = true;
    } else if (!files_.empty()) {
      // Files are back: the counter resets and the timer stays stopped until a release empties the
      // table again.
      idle_countdown_ = 0;
      stop = true;
    } else {
      ++idle_countdown_;
    }
  }
  // Timer and quit callbacks run outside the lock, so they can call back into the table without
  // deadlocking on the non-recursive mutex.
  if (quit) {
    PLLogInfo("PL-UTIL", "Count down finished, quit");
    if (timer_) timer_->stop();
    if (quit_) quit_();
  } else if (stop && timer_) {
    timer_->stop();
  }
}

void PLDFileStatus::deleteStatusForFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removes the path's pair without starting the count-down, even when the table becomes empty.
  files_.erase(std::remove_if(files_.begin(), files_.end(), [&](auto& f) { return f.first == path; }), files_.end());
}

bool PLDFileStatus::isAppInUse(const std::string& bundle_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(files_.begin(), files_.end(), [&](auto& f) { return f.second.bundleId == bundle_id; });
}

std::vector<std::string> PLDFileStatus::filesEditingByApp(const std::string& bundle_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  // Paths come out in table order.
  for (auto& [p, e] : files_)
    if (e.bundleId == bundle_id) out.push_back(p);
  return out;
}

int PLDFileStatus::idleCountdown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_countdown_;
}

size_t PLDFileStatus::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.size();
}
