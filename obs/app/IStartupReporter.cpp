/*
 * Holds the registered startup reporter in an atomic pointer and hands out either it or a built-in
 * fallback whose launch and resolution events only write a debug line and whose crash event does
 * nothing.
 */
#include "IStartupReporter.h"

#include <atomic>

#include <util/base.h>

namespace {

class NoReporter : public IStartupReporter {
 public:
  void CommitSorviLaunchConsume() override { blog(LOG_DEBUG, "usage reporter not connected: launch"); }
  void CommitScreenResolution() override { blog(LOG_DEBUG, "usage reporter not connected: screen_resolution"); }
  void CommitCrash(bool, const std::string&) override {}
};

NoReporter g_none;
std::atomic<IStartupReporter*> g_reporter{nullptr};

}  // namespace

void SetStartupReporter(IStartupReporter* reporter) { g_reporter = reporter; }

IStartupReporter& StartupReporter() {
  IStartupReporter* r = g_reporter.load();
  // A null pointer falls back to g_none, so callers always get a reference they can call.
  return r ? *r : g_none;
}
