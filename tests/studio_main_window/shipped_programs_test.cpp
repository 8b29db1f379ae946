// The programs a user runs hold no test driver. Their files name none of the
// variables the tests steer them with, and a studio started without the tests'
// preload library ignores them all, while the same start with it obeys them
// (so the check can fail). The conference library in the build is a stand-in
// with the real one's interface: its trace is a test switch like the others
// (its script is its own configuration, the conference it plays).
// A studio started without the test libraries dials the host's default ports
// (1938, 1939): CTest's lock "hostports" and the machine-wide one keep other
// tests' hosts off them.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "support/machine_lock.h"
#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

const char* const kTestVariables[] = {
    "SORVI_TEST_ACTIONS",        "SORVI_DIALOG_LOG",   "SORVI_FAKE_DEVICES",        "SORVI_FAKE_DEVICE_LIST",
    "SORVI_TEST_HOST_PORT",      "SORVI_TEST_MONITORS", "SORVI_PERFORMANCE_TICK_MS", "SORVI_TASK_POOL_TIME_SCALE",
    "QUOREL_STANDIN_TRACE",
};

TEST(ShippedPrograms, NameNoTestVariableAndHoldNoTestAction) {
  const std::string build = BuildDir();
  const std::vector<std::string> programs = {
      build + "/bin/sorvi",           build + "/bin/sorvi-live",
      build + "/bin/Pellum Drive",    build + "/bin/PellumPBHelper",
      build + "/plugins/sorvi-plugins.so", build + "/lib/nautilus/extensions-4/libPLSyncStatus.so",
      build + "/lib/libKivoSDK_Mac.so", build + "/lib/libZOLThreadTraceMac.so", build + "/lib/libquorel.so"};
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
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(hostPorts_.held());
  }

  // Every test variable, each with a value that would show if it were obeyed.
  std::map<std::string, std::string> TestVariables(uint16_t hostPort) const {
    return {{"SORVI_TEST_ACTIONS", "close"},
            {"SORVI_TEST_HOST_PORT", std::to_string(hostPort)},
            {"SORVI_DIALOG_LOG", home_ + "/dialogs.log"},
            {"SORVI_FAKE_DEVICES", "1"},
            {"SORVI_FAKE_DEVICE_LIST", "/etc/passwd"},
            {"SORVI_PERFORMANCE_TICK_MS", "10"},
            {"SORVI_TEST_MONITORS", "0,0,-1,5;x"},
            {"SORVI_TASK_POOL_TIME_SCALE", "1e308"},
            {"QUOREL_STANDIN_TRACE", home_ + "/quorel-trace.jsonl"}};
  }
  pellum::test::MachineLock hostPorts_{"host-ports"};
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
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, limit_.Left())) << Log();
  EXPECT_FALSE(p->exited());
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  // It dialled its own host's ports (nobody there), never the test's.
  EXPECT_EQ(0u, testHost.ConnectionCount());
  EXPECT_EQ(std::string::npos, Log().find("test action")) << Log();
  EXPECT_FALSE(fs::exists(home_ + "/dialogs.log"));
}

// The conference run mode makes its library client at start-up; the client
// writes the trace only when the test libraries hand it the file.
TEST_F(ShippedStudioTest, TheConferenceLibraryTracesOnlyWithTheTestLibraries) {
  for (const bool testLibraries : {false, true}) {
    SCOPED_TRACE(testLibraries ? "with the test libraries" : "without them");
    const std::string home = home_ + (testLibraries ? "/with" : "/without");
    const std::string trace = home + "/quorel-trace.jsonl";
    fs::create_directories(home);
    std::map<std::string, std::string> env{{"HOME", home},
                                           {"XDG_CONFIG_HOME", home + "/.config"},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"QUOREL_STANDIN_TRACE", trace},
                                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    if (!testLibraries) env["LD_PRELOAD"] = "";
    StudioProcess p(BuildDir() + "/bin/sorvi", {"--type=conference", "--channel=shipped"}, env);
    ASSERT_TRUE(p.Start());
    // The library's log opens right after its client is made.
    auto libraryLog = [&] {
      std::error_code ec;
      for (const auto& entry : fs::recursive_directory_iterator(home + "/.config", ec))
        if (entry.path().filename() == "quorel.log") return true;
      return false;
    };
    ASSERT_TRUE(WaitUntil(libraryLog, limit_.Left())) << p.Report();
    EXPECT_EQ(testLibraries, fs::exists(trace));
    p.Signal(SIGTERM);
    ASSERT_TRUE(p.Wait(limit_.Left())) << p.Report();
  }
}

TEST_F(ShippedStudioTest, WithTheTestLibrariesTheSameVariablesAreObeyed) {
  pellum::test::FakeHost testHost;
  ASSERT_TRUE(testHost.Start(0));
  auto p = Start("close", {"--channel=shipped"}, TestVariables(testHost.port()));
  ASSERT_TRUE(testHost.WaitForClient(limit_.Left())) << Log();
  // "close" closes the window: the studio ends by itself.
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  EXPECT_NE(std::string::npos, Log().find("test action: close")) << Log();
}

}  // namespace
