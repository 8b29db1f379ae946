// The usage events the run modes send at start (launch profile, screen
// resolution, crash report). The host-link usage reporter implements this
// and registers itself; without one the events are not sent (and a debug
// line says so). Thread: main thread.
#pragma once

#include <string>

class IStartupReporter {
 public:
  virtual ~IStartupReporter() = default;
  virtual void CommitSorviLaunchConsume() = 0;
  virtual void CommitScreenResolution() = 0;
  virtual void CommitCrash(bool crashed, const std::string& info) = 0;
};

// Not owned; null restores the default (nothing sent).
void SetStartupReporter(IStartupReporter* reporter);
IStartupReporter& StartupReporter();
