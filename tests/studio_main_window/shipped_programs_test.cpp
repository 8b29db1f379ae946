// The programs a user runs hold no test driver. Their files name none of the
// variables the tests steer them with, and a studio started without the tests'
// preload library ignores them all, while the same start with it obeys them
// (so the check can fail).
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

const char* const kTestVariables[] = {
    "SORVI_TEST_ACTIONS",        "SORVI_DIALOG_LOG",   "SORVI_FAKE_DEVICES",        "SORVI_FAKE_DEVICE_LIST",
    "SORVI_TEST_HOST_PORT",      "SORVI_TEST_MONITORS", "SORVI_PERFORMANCE_TICK_MS", "SORVI_TASK_POOL_TIME_SCALE",
};

TEST(ShippedPrograms, NameNoTestVariableAndHoldNoTestAction) {
  const std::string build = BuildDir();
  const std::vector<std::string> programs = {
      build + "/bin/sorvi",           build + "/bin/sorvi-live",
      build + "/bin/Pellum Drive",    build + "/bin/PellumPBHelper",
      build + "/plugins/sorvi-plugins.so", build + "/lib/nautilus/extensions-4/libPLSyncStatus.so",
      build + "/lib/libKivoSDK_Mac.so", build + "/lib/libZOLThreadTraceMac.so"};
  for (const std::string& program : programs) {
    ASSERT_TRUE(fs::exists(program)) << program;
    const std::string text = Shell("strings -a '" + program + "'");
    ASSERT_FALSE(text.empty()) << program;
    for (const char* variable : kTestVariables) EXPECT_EQ(0u, Count(text, variable)) << program << ": " << variable;
    // Words only the test actions know.
    for (const char* action : {"host-flood", "settings-hotkey:", "linkmic-sink-counts", "test action: "})
      EXPECT_EQ(0u, Count(text, action)) << program << ": " << action;
  }
}

class ShippedStudioTest : public MainWindowTest {
 protected:
  // Every test variable, each with a value that would show if it were obeyed.
  std::map<std::string, std::string> TestVariables(uint16_t hostPort) const {
    return {{"SORVI_TEST_ACTIONS", "close"},
            {"SORVI_TEST_HOST_PORT", std::to_string(hostPort)},
            {"SORVI_DIALOG_LOG", home_ + "/dialogs.log"},
            {"SORVI_FAKE_DEVICES", "1"},
            {"SORVI_FAKE_DEVICE_LIST", "/etc/passwd"},
            {"SORVI_PERFORMANCE_TICK_MS", "10"},
            {"SORVI_TEST_MONITORS", "0,0,-1,5;x"},
            {"SORVI_TASK_POOL_TIME_SCALE", "1e308"}};
  }
};

TEST_F(ShippedStudioTest, WithoutTheTestLibrariesEveryTestVariableIsIgnored) {
  pellum::test::FakeHost testHost;
  ASSERT_TRUE(testHost.Start(0));
  auto env = TestVariables(testHost.port());
  env["LD_PRELOAD"] = "";
  // Without the test libraries the plug-ins are unloaded before the leak
  // report, which then cannot name them: this run checks the variables only.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  auto p = Start("close", {"--channel=shipped"}, env);
  // The studio comes up and stays up: the "close" action never runs.
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, 60s)) << Log();
  EXPECT_FALSE(p->exited());
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(60s));
  EXPECT_EQ(0, p->exit_code());
  // It dialled its own host's ports (nobody there), never the test's.
  EXPECT_EQ(0u, testHost.ConnectionCount());
  EXPECT_EQ(std::string::npos, Log().find("test action")) << Log();
  EXPECT_FALSE(fs::exists(home_ + "/dialogs.log"));
}

TEST_F(ShippedStudioTest, WithTheTestLibrariesTheSameVariablesAreObeyed) {
  pellum::test::FakeHost testHost;
  ASSERT_TRUE(testHost.Start(0));
  auto p = Start("close", {"--channel=shipped"}, TestVariables(testHost.port()));
  ASSERT_TRUE(testHost.WaitForClient(60s)) << Log();
  // "close" closes the window: the studio ends by itself.
  ASSERT_TRUE(p->Wait(60s)) << Log();
  EXPECT_EQ(0, p->exit_code());
  EXPECT_NE(std::string::npos, Log().find("test action: close")) << Log();
}

}  // namespace
