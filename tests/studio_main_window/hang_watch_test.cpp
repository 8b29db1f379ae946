// A test that outlives its limit names its hang: the watch every test runs
// under (tests/support/watch) prints the stacks of every thread of the test
// program and of the studio it drives before it kills them. Here the test
// waits for a studio that never ends, on purpose; CTest passes it only when
// the watch's report holds both programs' stacks (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <thread>

#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

// Named, so the report can be checked for this program's own stack.
__attribute__((noinline)) void WaitsForTheStudioForever(StudioProcess& studio) {
  for (;;) studio.Wait(1h);
}

TEST_F(MainWindowTest, HungStudioHasItsStacksPrinted) {
  auto p = Start("wait:3600000");
  // The studio's threads are all there once its window is.
  WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, 30s);
  WaitsForTheStudioForever(*p);
}

}  // namespace
