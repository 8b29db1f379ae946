// Application id of a process on a Linux desktop: the desktop file GIO
// launched it from (GIO_LAUNCHED_DESKTOP_FILE in /proc/<pid>/environ, which
// child processes inherit), else the installed desktop file whose Exec
// program is the process's executable. Only processes of our own user can
// be read.
// Thread use: any thread (the desktop-file index is built once under a lock).
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "IAppIdentity.h"

class PLProcAppIdentity : public IAppIdentity {
 public:
  PLProcAppIdentity() = default;
  PLProcAppIdentity(const PLProcAppIdentity&) = delete;
  PLProcAppIdentity& operator=(const PLProcAppIdentity&) = delete;

  std::string appIdForPid(pid_t pid) override;

  // "…/com.orvane.PellumMac.desktop" -> "com.orvane.PellumMac".
  static std::string idFromDesktopPath(const std::string& path);

 private:
  void buildIndexLocked();

  std::mutex mutex_;
  bool indexed_ = false;
  std::map<std::string, std::string> exec_to_id_;  // real executable path -> id
};
