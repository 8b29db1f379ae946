// Tells when an application of a given id ends: finds its processes by a
// /proc scan (repeated so late starts are seen), pins each with a pidfd and
// watches it on the event loop (a pidfd becomes readable when the process
// exits).
// Thread use: the thread whose event loop runs it (the main thread).
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <string>

#include "IAppIdentity.h"

class QSocketNotifier;

class PLAppLifecycle : public QObject {
 public:
  using Terminated = std::function<void(const std::string& app_id)>;

  PLAppLifecycle(IAppIdentity& identity, std::string app_id, Terminated on_terminated,
                 std::chrono::milliseconds rescan_interval = std::chrono::seconds(3));
  ~PLAppLifecycle() override;
  PLAppLifecycle(const PLAppLifecycle&) = delete;
  PLAppLifecycle& operator=(const PLAppLifecycle&) = delete;

  void start();
  void stop();
  // Scans /proc now for processes of the application.
  void rescan();
  size_t watchedCount() const { return watched_.size(); }

 private:
  struct Watch {
    int pidfd;
    QSocketNotifier* notifier;
  };
  void onExited(pid_t pid);

  IAppIdentity& identity_;
  const std::string app_id_;
  Terminated on_terminated_;
  QTimer rescan_timer_;
  std::map<pid_t, Watch> watched_;
};
