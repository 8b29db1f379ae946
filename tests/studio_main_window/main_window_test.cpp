// The built studio's main window: start-up with the profile's video, the
// rendered preview, closing and its single save.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "log-handler.h"
#include "studio_process.h"

#include "main_window_fixture.h"
#include "screen_probe.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

TEST_F(MainWindowTest, StartsWithTheProfileVideoRendersThePreviewAndClosesWithOneSave) {
  WriteProfile("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=25\n");
  // A red fill (libobs's ABGR FF0000FF) in the default scene; the studio
  // waits at each "until-file:" until the test has looked at the preview.
  const std::string seen = home_ + "/seen-";
  auto p = Start("save-twice,preview-fill:FF0000FF,preview-geometry,until-file:" + seen +
                 "fill,item-hide:场景 1|test fill,until-file:" + seen + "hidden,close");
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, limit_.Left())) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("preview canvas on screen") != std::string::npos; }, limit_.Left()))
      << Log();
  std::smatch m;
  const std::string geometryLog = Log();
  ASSERT_TRUE(std::regex_search(geometryLog, m, std::regex(R"(preview canvas on screen: (-?\d+),(-?\d+) (\d+)x(\d+))")));
  const int x = std::stoi(m[1]), y = std::stoi(m[2]), w = std::stoi(m[3]), h = std::stoi(m[4]);
  ASSERT_GT(w, 40);
  ASSERT_GT(h, 40);
  // The mean colour inside the drawn canvas (not the whole screen, whose
  // black outside the window would pass for a drawn preview).
  const std::string shot = home_ + "/shot.png";
  Rgb inside;
  auto canvasIsRed = [&] {
    if (!TakeScreenshot(shot)) return false;
    inside = MeanColour(shot, x + 8, y + 8, w - 16, h - 16);
    return inside.Near(255, 0, 0);
  };
  EXPECT_TRUE(WaitUntil(canvasIsRed, limit_.Left())) << "preview does not show the red fill: " << inside;
  std::ofstream(seen + "fill") << "";
  // The same check on the scene whose only source is hidden must fail.
  ASSERT_TRUE(WaitUntil([&] { return Log().find("test action: item-hide") != std::string::npos; }, limit_.Left()))
      << Log();
  EXPECT_TRUE(WaitUntil([&] { return !canvasIsRed() && inside.Near(0, 0, 0); }, limit_.Left()))
      << "the hidden fill still shows: " << inside;
  std::ofstream(seen + "hidden") << "";

  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("audio reset: 44100 Hz, stereo"));
  EXPECT_NE(std::string::npos, log.find("video reset: base 1280x720, output 640x360, 25/1 fps, format NV12"));
  EXPECT_NE(std::string::npos, log.find("main window ready: 1280x720 @ 25/1 fps"));
  EXPECT_NE(std::string::npos, log.find("====================================================================="));
  // One deferred save after the default scene, one for two requests in one
  // loop turn (before the fill changes the scene), one by the close.
  const size_t filling = log.find("test action: preview-fill");
  const size_t closing = log.find("main window closing");
  ASSERT_NE(std::string::npos, filling);
  ASSERT_NE(std::string::npos, closing);
  EXPECT_EQ(2u, Count(log.substr(0, filling), "scene collection saved"));
  EXPECT_EQ(1u, Count(log.substr(closing), "scene collection saved"));
  EXPECT_NE(std::string::npos, log.find("main window destroyed"));
  EXPECT_NE(std::string::npos, log.find("Number of memory leaks: 0\n"));
  // The saved collection is written, and the next start still builds a fresh default scene.
  const std::string collection = ReadFile(Brisko() + "/basic/scenes/未命名.json");
  EXPECT_NE(std::string::npos, collection.find("\"scene_order\"")) << collection;
  const std::string global = ReadFile(Brisko() + "/global.ini");
  EXPECT_NE(std::string::npos, global.find("LastVersion=851971"));
}
}  // namespace

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

// A studio that dies must explain itself: the harness names the signal and
// quotes the crash report the studio's handler wrote into its log.
TEST_F(MainWindowTest, HarnessReportsASignalDeathWithTheCrashReport) {
  auto p = Start("");
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, limit_.Left()))
      << p->Report();
  p->SignalMainThread(SIGSEGV);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(SIGSEGV, p->term_signal());
  const std::string report = p->Report();
  EXPECT_NE(std::string::npos, report.find("ended by signal 11 (Segmentation fault)")) << report;
  EXPECT_NE(std::string::npos, report.find("---- crash report:\n")) << report;
  EXPECT_NE(std::string::npos, report.find(":warning:handleSignalException signal:11\n")) << report;
  EXPECT_NE(std::string::npos, report.find(":warning:Stack:\n")) << report;
  EXPECT_NE(std::string::npos, report.find("---- log tail:\n")) << report;
}

TEST(StudioReport, PicksTheCrashReportLastActionAndTail) {
  const std::string log =
      "10:00:00.000: main window ready\n10:00:01.000: test action: close\n"
      "10:00:02.000:warning:handleSignalException signal:6\n10:00:02.000:warning:Stack:\n"
      "10:00:02.000:warning:frame\n";
  EXPECT_EQ("10:00:02.000:warning:handleSignalException signal:6\n10:00:02.000:warning:Stack:\n", CrashReportOf(log, 2));
  EXPECT_EQ("10:00:01.000: test action: close", LastTestActionOf(log));
  EXPECT_EQ("10:00:02.000:warning:Stack:\n10:00:02.000:warning:frame\n", TailOf(log, 2));
  EXPECT_EQ(log, TailOf(log, 50));
  EXPECT_EQ("", CrashReportOf("no crash here\n"));
  EXPECT_EQ("", LastTestActionOf("nothing\n"));
}
}  // namespace

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

// The settings action and the settings button each open a new settings
// window, modally, on its first page's row and with nothing to apply.
TEST_F(MainWindowTest, SettingsActionAndButtonEachOpenANewModalWindow) {
  auto p = Start("settings-open:action,settings-dump,settings-close,settings-open:button,settings-dump,"
                 "settings-close,settings-dump,close",
                 {"--locale=en-US"});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const std::string opened =
      "settings window: class=OBSBasicSettings size=771x575 title='Settings' modal=1 row=1 page=1 hotkeys=hidden apply=0";
  EXPECT_EQ(2u, Count(log, opened)) << log;
  EXPECT_EQ(1u, Count(log, "settings window: none open")) << "closed after each opening";
  EXPECT_EQ(std::string::npos, log.find("settings requested"));
}
}  // namespace
