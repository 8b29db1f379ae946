/*
 * Watches every process whose identity matches app_id_ and reports each exit through
 * on_terminated_. start runs one /proc scan at once and then repeats it on the timer. Each scan
 * adds newly found processes to watched_ with a pidfd and a QSocketNotifier, whose activation
 * calls onExited to drop that entry and fire the callback. stop, also run by the destructor, stops
 * the timer and frees every remaining notifier and pidfd.
 */
#include "PLAppLifecycle.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdlib>

#include "pllog/pllog.h"

PLAppLifecycle::PLAppLifecycle(IAppIdentity& identity, std::string app_id, Terminated on_terminated,
                               std::chrono::milliseconds rescan_interval)
    : identity_(identity), app_id_(std::move(app_id)), on_terminated_(std::move(on_terminated)) {
  // The interval is cast to int milliseconds for QTimer; the default of three seconds gives 3000.
  rescan_timer_.setInterval(int(rescan_interval.count()));
  connect(&rescan_timer_, &QTimer::timeout, this, &PLAppLifecycle::rescan);
}

PLAppLifecycle::~PLAppLifecycle() { stop(); }

void PLAppLifecycle::start() {
  rescan();
  rescan_timer_.start();
}

void PLAppLifecycle::stop() {
  rescan_timer_.stop();
  for (auto& [pid, w] : watched_) {
    delete w.notifier;
    close(w.pidfd);
  }
  watched_.clear();
}

void PLAppLifecycle::rescan() {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  const pid_t self = getpid();
  while (struct dirent* d = readdir(proc)) {
    char* end;
    const long pid = std::strtol(d->d_name, &end, 10);
    // The helper inherits its launcher's environment, so it may look like
    // the main application itself.
    if (*end || pid <= 0 || pid == self || watched_.count(pid_t(pid))) continue;
    if (identity_.appIdForPid(pid_t(pid)) != app_id_) continue;
    const int pidfd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd < 0) continue;
    // The pid may have been reused between the identity read and pidfd_open.
    if (identity_.appIdForPid(pid_t(pid)) != app_id_) {
      close(pidfd);
      continue;
    }
    auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read, this);
    const pid_t p = pid_t(pid);
    connect(notifier, &QSocketNotifier::activated, this, [this, p] { onExited(p); });
    watched_[p] = Watch{pidfd, notifier};
    PLLogInfo("PL-IPC", "Watching %s pid %d", app_id_.c_str(), int(p));
  }
  closedir(proc);
}

void PLAppLifecycle::onExited(pid_t pid) {
  auto it = watched_.find(pid);
  if (it == watched_.end()) return;
  // Disabling before deleteLater keeps a second activation from firing while the notifier still
  // exists. The callback runs once per exited process, so an application with three watched
  // processes reports three times.
  it->second.notifier->setEnabled(false);
  it->second.notifier->deleteLater();
  close(it->second.pidfd);
  watched_.erase(it);
  if (on_terminated_) on_terminated_(app_id_);
}
