// The built `sorvi --type=conference` in a fresh home folder under this
// test's own X server.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "log-handler.h"
#include "studio_process.h"
#include "support/daily_logs.h"
#include "support/test_limits.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ConferenceRunMode, StartsWithGlobalIniAndGoesOnWithoutTheChosenLocaleFile) {
  // One limit for the whole test (below CTest's 120 s at the same scale):
  // each step waits for its effect for what is left of it.
  const pellum::test::Deadline limit(90s);
  const char* build = getenv("PELLUM_BUILD_DIR");
  char tmpl[] = "/tmp/conf-home-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  const std::string brisko = home + "/.config/brisko";
  // Start-up warnings come before the daily log file is opened: they go to
  // the process's output, which a shell in between keeps in a file.
  const std::string err_path = home + "/output.txt";
  StudioProcess p("/bin/sh",
                  {"-c", "exec \"$0\" \"$@\" >\"" + err_path + "\" 2>&1",
                   std::string(build ? build : ".") + "/bin/sorvi", "--type=conference", "--conference-id=42",
                   "--locale=xx"},
                  {{"HOME", home},
                   {"XDG_CONFIG_HOME", home + "/.config"},
                   {"SORVI_DIALOG_LOG", home + "/dialogs.log"},
                   {"QT_QPA_PLATFORM", "xcb"}});
  ASSERT_TRUE(p.Start());
  // The window is up (default texts) and the warning is in the log.
  // (the conference window: its title carries the member counts and the clock)
  ASSERT_TRUE(WaitUntil([&] { return WindowTree().find("\"视频会议(0/0) | ") != std::string::npos; }, limit.Left()))
      << WindowTree();
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadFile(err_path).find("Could not find locale file 'locale/xx.ini'") != std::string::npos; },
      limit.Left()))
      << ReadFile(err_path);
  EXPECT_TRUE(pellum::test::HasDailyLog(brisko + "/logs"));
  EXPECT_TRUE(fs::exists(brisko + "/global.ini"));
  // The studio runs with the conference library loaded (the shell exec'd it).
  EXPECT_NE(ReadFile("/proc/" + std::to_string(p.pid()) + "/maps").find("libquorel.so"), std::string::npos);
  EXPECT_FALSE(fs::exists(home + "/dialogs.log")) << ReadFile(home + "/dialogs.log");
  // The conference session started the library's log in the session's folder.
  bool library_log = false;
  if (fs::is_directory(brisko + "/logs/42"))
    for (const auto& dir : fs::directory_iterator(brisko + "/logs/42"))
      library_log = library_log || fs::exists(dir.path() / "quorel.log");
  EXPECT_TRUE(library_log);
  p.Signal(SIGTERM);
  ASSERT_TRUE(p.Wait(limit.Left()));
  EXPECT_EQ(0, p.exit_code());
  if (!::testing::Test::HasFailure()) fs::remove_all(home);
  else std::cerr << ReadFile(err_path);
}

}  // namespace
