// The test settings of both studio programs: loaded by the preload library
// into `sorvi` and `sorvi-live`. When the application object is made, before
// any window, it applies what the test's environment asks for:
//   SORVI_TEST_HOST_PORT       the fake host's port (1 to 65535; unset: port 1, no host)
//   SORVI_PERFORMANCE_TICK_MS  the performance tick (10 to 5000 ms)
//   SORVI_TASK_POOL_TIME_SCALE the scale of the worker pool's delays and the
//                              studio's long timers (0.001 to 100)
//   SORVI_TEST_MONITORS        a monitor layout "x,y,w,h;x,y,w,h"
//   SORVI_DIALOG_LOG           start-up boxes logged to this file, not shown
//   QUOREL_STANDIN_TRACE       the conference library's trace appended to this file
// A value out of range is refused with a line on stderr.
#include <dlfcn.h>

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "OBSProjector.h"
#include "TCPClientManager.h"
#include "envvalue/env_value.h"
#include "obs/base/task_pool.h"
#include "startup-dialogs.h"
#include "startup_box_log.h"
#include "window-basic-main.h"

namespace {

void ApplyTestSettings() {
  std::string refused;
  // A studio under test never looks for a host on the real ports (1938,
  // 1939): another test's fake host may listen there. Without a port of its
  // own it tries port 1, where nothing listens.
  if (const auto port = pellum::ReadEnvInteger("SORVI_TEST_HOST_PORT", 1, 65535, &refused))
    TCPClientManager::SetDefaultPortsForTesting({static_cast<uint16_t>(*port)});
  else
    TCPClientManager::SetDefaultPortsForTesting({1});
  if (const auto ms = pellum::ReadEnvInteger("SORVI_PERFORMANCE_TICK_MS", 10, 5000, &refused))
    OBSBasic::SetPerformanceTickForTesting(int(*ms));
  if (const auto scale = pellum::ReadEnvDecimal("SORVI_TASK_POOL_TIME_SCALE", 0.001, 100.0, &refused))
    task_pool::SetTimeScaleForTesting(*scale);
  if (!refused.empty()) fprintf(stderr, "%s\n", refused.c_str());
  OBSProjector::SetMonitorLayoutForTesting(qEnvironmentVariable("SORVI_TEST_MONITORS"));
  SetStartupDialogHook(&LogStartupBoxToFile);
  // The conference library's test control, found in the process (only
  // `sorvi` links the library).
  if (const char* trace = std::getenv("QUOREL_STANDIN_TRACE"); trace && *trace) {
    using SetTraceFile = void (*)(const char*);
    if (auto set = reinterpret_cast<SetTraceFile>(dlsym(RTLD_DEFAULT, "QuorelControlSetTraceFile"))) set(trace);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void sorvi_test_settings_init() {
  // Called before the program's own static objects exist: the settings wait
  // for the application object.
  qAddPreRoutine(&ApplyTestSettings);
}
