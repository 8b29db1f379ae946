// GoogleTest main shared by every test program. The main thread hosts a Qt
// application object so tests can run the Qt event loop (see test_loop.h):
// a QApplication when the test runs under an X server started for it
// (PELLUM_TEST_GUI=1, set by run-gui), a QCoreApplication otherwise.
// Skipped cases follow the suite's rules (skip_rules.h).
#include <QApplication>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "skip_rules.h"
#include "support/studio_driver/fake_device_switch.h"

// The fake-device switch (tests/support/studio_driver): test programs hold it,
// so the sources plug-in they load can use its fake devices.
SORVI_HOLD_FAKE_DEVICE_SWITCH();

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* gui = std::getenv("PELLUM_TEST_GUI");
  std::unique_ptr<QCoreApplication> app;
  if (gui && std::strcmp(gui, "1") == 0)
    app = std::make_unique<QApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);
  pellum::test::InstallSkipRules();
  return pellum::test::StatusAfterSkipRules(RUN_ALL_TESTS());
}
