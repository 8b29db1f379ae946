// The built studio in its run modes, each in a fresh home folder under this
// test's own X server.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <zlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "log-handler.h"
#include "studio_process.h"
#include "support/daily_logs.h"
#include "support/test_limits.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The studio binary is expected at bin/sorvi under this folder, and the portable test links its
// data and plugins folders from here; without the variable the current directory is used.
std::string BuildDir() {
  const char* dir = getenv("PELLUM_BUILD_DIR");
  return dir ? dir : ".";
}

// Each test gets a fresh home folder, and the studio's HOME and XDG_CONFIG_HOME point into it.
// Everything the studio writes therefore lands there, where HomeIsEmpty and the Brisko paths can
// inspect it.
class RunModesTest : public ::testing::Test {
 protected:
  // One limit for each whole test (below CTest's 300 s at the same scale):
  // each step waits for its effect for what is left of it.
  pellum::test::Deadline limit_{std::chrono::seconds(240)};
  void SetUp() override {
    char tmpl[] = "/tmp/sorvi-home-XXXXXX";
    home_ = mkdtemp(tmpl);
    exe_ = BuildDir() + "/bin/sorvi";
  }
  // remove_all deletes symlinks inside the home tree without following them, so the linked build
  // folders survive.
  void TearDown() override { fs::remove_all(home_); }

  // exe overrides the default binary for the portable copy. The map's entries are applied over the
  // inherited environment. SORVI_DIALOG_LOG is read back by the video failure test, and software
  // GL with xcb lets the studio draw on the test's X server.
  std::unique_ptr<StudioProcess> Start(const std::vector<std::string>& args, const std::string& exe = "") {
    auto p = std::make_unique<StudioProcess>(exe.empty() ? exe_ : exe, args,
                                             std::map<std::string, std::string>{
                                                 {"HOME", home_},
                                                 {"XDG_CONFIG_HOME", home_ + "/.config"},
                                                 {"SORVI_DIALOG_LOG", home_ + "/dialogs.log"},
                                                 {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                 {"QT_QPA_PLATFORM", "xcb"},
                                                 // Mesa's and D-Bus's allocations at exit are not
                                                 // ours; libobs counts our leaks (checked below).
                                             });
    // The process is returned even if spawning failed, so the test goes on and the failure is
    // recorded; the destructor kills any child still running.
    EXPECT_TRUE(p->Start());
    return p;
  }
  std::string Brisko() const { return home_ + "/.config/brisko"; }
  // The daily logs are read afresh on each call, so a WaitUntil poll sees lines written since its
  // last try.
  std::string Log() const { return pellum::test::ReadDailyLogs(Brisko() + "/logs"); }
  bool HomeIsEmpty() const { return fs::is_empty(home_); }

  std::string home_;
  std::string exe_;
};

TEST_F(RunModesTest, ModesThatEndAtOnce) {
  struct Case { std::vector<std::string> args; int exit_code; };
  const Case cases[] = {
      {{}, 255},                                           // "type" becomes live; no precondition holds
      {{"--type=live", "--channel="}, 255},                // an empty channel does not count
      {{"--type=dump_report", "--crash-info=aGVsbG8="}, 0},
      {{"--type=dump_report", "--crash-info=!!not base64"}, 0},
      {{"--type=dump_report"}, 0},
      {{"--type=bogus"}, 0},
      {{"--type=Live"}, 0},                                // run modes are case-sensitive
      {{"--type=tools"}, 0},                               // tools mode needs export-mp4
  };
  // Every case has to end by itself within what is left of the test's limit. It must also leave
  // the home folder untouched, so none of these modes may create its config tree.
  for (const Case& c : cases) {
    auto p = Start(c.args);
    // ASSERT stops the test on a hang; Wait has already printed the process report by then.
    ASSERT_TRUE(p->Wait(limit_.Left()));
    EXPECT_EQ(c.exit_code, p->exit_code()) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_TRUE(HomeIsEmpty()) << "something was created by " << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST_F(RunModesTest, LiveWithoutLiveModeShowsThePicker) {
  auto p = Start({"--type=live", "--stand-alone"});
  // xwininfo prints window names in double quotes, so matching the quotes as well requires the
  // whole title and not a part of a longer one.
  ASSERT_TRUE(WaitUntil([&] { return WindowTree().find("\"选择直播模式\"") != std::string::npos; }, limit_.Left()))
      << WindowTree();
  // The config tree is created before the mode is picked, while the window is still waiting for
  // the user.
  for (const char* dir : {"portrait", "basic", "logs", "download", "profiler_data", "plugin_config",
                          "basic/profiles", "basic/scenes"})
    EXPECT_TRUE(fs::is_directory(Brisko() + "/" + dir)) << dir;
  EXPECT_TRUE(fs::exists(Brisko() + "/global.ini"));
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_EQ(std::string::npos, log.find("Sorvi start init"));  // libobs waits for the pick
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks:"));
  // At least one line starts with the HH:MM:SS.mmm timestamp followed by the info level.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n\d\d:\d\d:\d\d\.\d{3}:info:)")));
}

// The whole file is decompressed into memory, and header is its text up to the first newline, or
// all of it when there is none. A file that will not open, a zlib error reported at the end, or
// empty content gives false.
bool ValidGzipCsv(const std::string& path, std::string* header) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  std::string data;
  char buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof(buf))) > 0) data.append(buf, static_cast<size_t>(n));
  int err = 0;
  gzerror(f, &err);
  gzclose(f);
  *header = data.substr(0, data.find('\n'));
  return err == Z_OK && !data.empty();
}

// With a live mode given, the studio starts libobs and opens its main window. SIGTERM then has to
// end it with code 0, a log reporting zero leaks, and exactly one profiler dump named after the
// day.
TEST_F(RunModesTest, LiveModeTwoStartsLibobsAndReachesTheMainWindowThenLeavesCleanly) {
  auto p = Start({"--type=live", "--stand-alone", "--live-mode=2"});
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, limit_.Left())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return WindowTree().find("\"Sorvi 直播\"") != std::string::npos; }, limit_.Left()));
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());

  const std::string log = Log();
  static const std::regex start(R"(\d\d:\d\d:\d\d\.\d{3}:warning:Sorvi start init)");
  EXPECT_TRUE(std::regex_search(log, start));
  EXPECT_NE(std::string::npos, log.find("run_program_init"));
  EXPECT_NE(std::string::npos, log.find("info:Number of memory leaks: 0\n"));
  std::string header;
  const auto dumps = pellum::test::DailyFiles(Brisko() + "/profiler_data", "csv.gz");
  ASSERT_EQ(1u, dumps.size());
  static const std::regex dump_name(R"(live-\d{4}-\d\d-\d\d\.csv\.gz)");
  EXPECT_TRUE(std::regex_match(fs::path(dumps[0]).filename().string(), dump_name)) << dumps[0];
  ASSERT_TRUE(ValidGzipCsv(dumps[0], &header));
  // find returning 0 means the CSV header starts with these columns.
  EXPECT_EQ(0u, header.find("id,parent_id,name_id")) << header;
}

// A Direct3D 11 renderer set in global.ini makes the video start fail. The test expects exit code
// 255, the notice recorded through the dialog hook instead of being shown, and the error line
// followed by its JSON record.
TEST_F(RunModesTest, VideoStartFailureShowsTheNoticeThroughTheHookAndEnds255) {
  fs::create_directories(Brisko());
  // global.ini is written before the start so the studio reads this renderer setting at once.
  std::ofstream(Brisko() + "/global.ini") << "[Video]\nRenderer=Direct3D 11\n";
  auto p = Start({"--type=live", "--stand-alone", "--live-mode=2"});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(255, p->exit_code());
  const std::string dialogs = ReadFile(home_ + "/dialogs.log");
  // The dialog log holds the notice's title and text separated by a tab.
  EXPECT_NE(std::string::npos, dialogs.find("错误提示\t视频初始化失败")) << dialogs;
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("error:Failed to initialize video"));
  // Every error line while the main window exists is followed by its record.
  static const std::regex record(
      R"(error:obs_reset_video failed: -?\d+\n[\d:.]+:warning:\{"success":false,"errMsg":"obs_reset_video failed: -?\d+","errCode":100,"method":"sorvi.default.error"\})");
  // The error code may be negative. The record repeats the error message with errCode 100 on the
  // very next line, at warning level.
  EXPECT_TRUE(std::regex_search(log, record)) << log;
}

TEST_F(RunModesTest, PortableModeKeepsDataBesideTheProgram) {
  const std::string tree = home_ + "/portable";
  fs::create_directories(tree + "/bin");
  // The copy puts the program's own folder inside the tree, where portable mode keeps config
  // beside it; owner_all makes the copy executable.
  fs::copy_file(exe_, tree + "/bin/sorvi");
  fs::permissions(tree + "/bin/sorvi", fs::perms::owner_all);
  fs::create_directory_symlink(BuildDir() + "/data", tree + "/data");
  fs::create_directory_symlink(BuildDir() + "/plugins", tree + "/plugins");
  auto p = Start({"--type=live", "--stand-alone", "-p"}, tree + "/bin/sorvi");
  ASSERT_TRUE(WaitUntil([&] { return pellum::test::HasDailyLog(tree + "/config/brisko/logs"); }, limit_.Left()));
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  EXPECT_TRUE(fs::exists(tree + "/config/brisko/global.ini"));
  // Nothing may appear under the home folder's config, because all data went beside the program.
  EXPECT_FALSE(fs::exists(home_ + "/.config/brisko"));
}

TEST_F(RunModesTest, ProfilesAreUpgradedAtStart) {
  const std::string profile = Brisko() + "/basic/profiles/Old";
  fs::create_directories(profile);
  // The doubled backslashes are escapes in the ini file, so the stored URL is a Windows path
  // ending in a.flv.
  std::ofstream(profile + "/basic.ini") << "[AdvOut]\nFFURL=C:\\\\v\\\\a.flv\n";
  auto p = Start({"--type=live", "--stand-alone"});
  // Only the daily log is waited for before stopping the studio; by then the profile is expected
  // to be upgraded on disk.
  ASSERT_TRUE(WaitUntil([&] { return pellum::test::HasDailyLog(Brisko() + "/logs"); }, limit_.Left()));
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string ini = ReadFile(profile + "/basic.ini");
  EXPECT_EQ(std::string::npos, ini.find("FFURL")) << ini;
  EXPECT_NE(std::string::npos, ini.find("FFExtension=flv")) << ini;
  EXPECT_NE(std::string::npos, ini.find("FFOutputToFile=true")) << ini;
}

// --as-fans switches to live mode 2 as the log shows, yet neither the main window nor the mode
// picker appears; each WindowTree call runs xwininfo anew.
TEST_F(RunModesTest, LinkMicGuestRunsInModeTwoWithoutShowingTheMainWindow) {
  auto p = Start({"--type=live", "--stand-alone", "--as-fans"});
  ASSERT_TRUE(WaitUntil([&] { return Log().find("live mode changed to 2") != std::string::npos; }, limit_.Left()))
      << Log();
  EXPECT_EQ(std::string::npos, WindowTree().find("\"Sorvi 直播\""));
  EXPECT_EQ(std::string::npos, WindowTree().find("\"选择直播模式\""));
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
}

TEST_F(RunModesTest, ToolsModeOpensTheExportWindow) {
  // The source and target are percent-escaped switch values. The log must show them decoded, with
  // the stream key after the last '/' masked as ****, and the key text must never appear anywhere.
  auto p = Start({"--type=tools", "--export-mp4", "--export-mp4-src=rtmp%3A%2F%2Fh%2Fapp%2Fsecretkey",
                  "--export-mp4-target=%2Ftmp%2Fout%20file.mp4"});
  ASSERT_TRUE(WaitUntil([&] { return WindowTree().find("\"导出 MP4\"") != std::string::npos; }, limit_.Left()));
  ASSERT_TRUE(WaitUntil([&] { return Log().find("Could not open input file.") != std::string::npos; }, limit_.Left()));
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("warning:start export with src: rtmp://h/app/****, path: /tmp/out file.mp4"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("secretkey"));
  // The export could not open its input, so nothing is written at the target path.
  EXPECT_FALSE(fs::exists("/tmp/out file.mp4"));
}

TEST_F(RunModesTest, ConferenceModeNeedsNoLiveSwitches) {
  // Conference mode needs only its id. It creates the logs folder and global.ini, but not the live
  // application's folders.
  auto p = Start({"--type=conference", "--conference-id=42"});
  // The conference window's title carries the member counts and the clock.
  ASSERT_TRUE(WaitUntil([&] { return WindowTree().find("\"视频会议(0/0) | ") != std::string::npos; }, limit_.Left()));
  EXPECT_TRUE(fs::is_directory(Brisko() + "/logs"));
  EXPECT_TRUE(fs::exists(Brisko() + "/global.ini"));
  EXPECT_FALSE(fs::exists(Brisko() + "/portrait"));  // only the live/tools application makes those
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
}

// The crash is raised on the main thread while the main window is up, so the resolved stack can
// name StudioMain in run-modes.cpp. The log must hold the handler's title, the raw stack and the
// resolved frames.
TEST_F(RunModesTest, CrashLeavesASymbolisedStackAndEndsBySignal) {
  auto p = Start({"--type=live", "--stand-alone", "--live-mode=2", "--locale=en-US"});
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, limit_.Left()));
  ASSERT_TRUE(WaitUntil([&] { return WindowTree().find("\"Sorvi Live\"") != std::string::npos; }, limit_.Left()));
  // tgkill aims SIGSEGV at the main thread itself; a plain kill could be handled by any thread.
  p->SignalMainThread(SIGSEGV);
  ASSERT_TRUE(p->Wait(limit_.Left()));  // addr2line takes a while on big (sanitizer) builds
  EXPECT_EQ(SIGSEGV, p->term_signal());  // the default action ends it: no quiet 0
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("warning:handleSignalException signal:11"));
  EXPECT_NE(std::string::npos, log.find("warning:Stack:"));
  EXPECT_NE(std::string::npos, log.find("warning:Resolved:"));
  // On failure the message shows the log from the handler's title line on.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(warning:StudioMain\(int, char\*\*\) at .*run-modes\.cpp:\d+)")))
      << log.substr(log.find("handleSignalException"));
}

}  // namespace
