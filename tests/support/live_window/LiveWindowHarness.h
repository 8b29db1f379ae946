// In-process harness for the live-session window: the application object and
// its main window run in the test program's own process, with our libobs
// plug-ins in fake-device mode, the switches taken from the test's command
// line, the fake host on an ephemeral port (the host link's test ports) and the
// worker pool's delays scaled by SORVI_TASK_POOL_TIME_SCALE (read here, not by the studio).
//
// The command line, the host link and the audio check are process-wide: a
// test program runs one switch set; register one CTest test per set
// (pellum_add_live_window_test). Link pellum_live_window_harness: it brings
// main(), which builds everything before the tests and tears it down after.
// Thread: tests run on the UI thread; the event loop runs only inside
// RunLoopUntil/RunLoopFor (tests/support/test_loop.h).
#pragma once

#include <chrono>
#include <string>

#include "FakeHost.h"

class OBSApp;
class OBSBasic;
class Ui_OBSBasic;

namespace pellum::live_test {

OBSApp* App();
// The main window while it exists (null once a test deleted it).
OBSBasic* Window();
Ui_OBSBasic* Form();
pellum::test::FakeHost& Host();
// The test's private home folder (HOME and XDG_CONFIG_HOME live below it).
const std::string& Root();

// True when the process command line carries the switch.
bool Has(const char* name);
// Runs the event loop until `done` or the time-out, taken at the test time
// scale (longer under a sanitizer); true when done. The default bound is only
// for a fault: a step on a loaded machine may take many times its usual
// length.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace pellum::live_test
