// Which desktop application a process belongs to.
// Thread use: implementations are safe from any thread.
#pragma once

#include <sys/types.h>

#include <string>

class IAppIdentity {
 public:
  virtual ~IAppIdentity() = default;
  // Desktop-file id without ".desktop" ("com.orvane.PellumMac"), or "" when
  // the process is no application.
  virtual std::string appIdForPid(pid_t pid) = 0;
};
