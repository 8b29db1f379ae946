// GoogleTest main shared by every test program. The main thread hosts a Qt
// application object so tests can run the Qt event loop (see test_loop.h):
// a QApplication when the test runs under an X server started for it
// (PELLUM_TEST_GUI=1, set by run-gui), a QCoreApplication otherwise.
//
// Skips are listed at the end of the run with their reasons; under CI=true a
// skip whose reason is not one CI accepts (skip_reasons.h) fails the program.
// A program whose every case skipped ends with PELLUM_ALL_SKIPPED_EXIT_CODE,
// which CTest reads as "Skipped" (SKIP_RETURN_CODE, see PellumTesting.cmake).
// The code is returned from main, so whatever runs at exit after it (the leak
// check, static destructors) can still end the process with a failure.
#include <QApplication>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "skip_reasons.h"
#include "support/studio_driver/fake_device_switch.h"

namespace {

struct Skip {
  std::string name;
  std::string reason;
  bool accepted = false;
};

bool AcceptedUnderCi(const std::string& reason) {
  for (const char* prefix : {PELLUM_SKIP_NEEDS_PRIVILEGE, PELLUM_SKIP_SANITIZER_BUILD})
    if (reason.rfind(prefix, 0) == 0) return true;
  return false;
}

class SkipListener : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& info) override {
    const testing::TestResult* result = info.result();
    if (!result->Skipped()) return;
    Skip skip;
    skip.name = std::string(info.test_suite_name()) + "." + info.name();
    for (int i = 0; i < result->total_part_count(); ++i) {
      const testing::TestPartResult& part = result->GetTestPartResult(i);
      if (part.skipped()) skip.reason = part.message();
    }
    skip.accepted = AcceptedUnderCi(skip.reason);
    skips.push_back(skip);
  }

  std::vector<Skip> skips;
};

}  // namespace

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
  auto* listener = new SkipListener;
  testing::UnitTest::GetInstance()->listeners().Append(listener);  // owned by gtest
  int status = RUN_ALL_TESTS();
  const char* ci = std::getenv("CI");
  const bool underCi = ci && std::strcmp(ci, "true") == 0;
  for (const Skip& skip : listener->skips) {
    const bool fails = underCi && !skip.accepted;
    std::fprintf(stderr, "PELLUM-SKIP %s: %s%s\n", skip.name.c_str(),
                 skip.reason.empty() ? "(no reason given)" : skip.reason.c_str(),
                 fails ? " [not accepted under CI]" : "");
    if (fails) status = 1;
  }
  const testing::UnitTest* unit = testing::UnitTest::GetInstance();
  if (status == 0 && unit->successful_test_count() == 0 && unit->skipped_test_count() > 0) {
    std::fprintf(stderr, "every test case skipped: exit %d\n", PELLUM_ALL_SKIPPED_EXIT_CODE);
    return PELLUM_ALL_SKIPPED_EXIT_CODE;
  }
  return status;
}
