// The built studio in stand-alone live mode under the test's own X server:
// the window shows the rendered preview (its pixels checked on a screenshot),
// the remote layout replaces the scene, the profile's video reaches libobs,
// a refused video change leaves basic.ini describing the running video, and
// a guest process leaves the anchor's files alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "log-handler.h"
#include "main_window_fixture.h"
#include "screen_probe.h"
#include "studio_process.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

struct CanvasRect {
  int x = 0, y = 0, w = 0, h = 0;
};

bool ParseCanvas(const std::string& log, CanvasRect& rect) {
  std::smatch m;
  static const std::regex kCanvas(R"(preview canvas on screen: (-?\d+),(-?\d+) (\d+)x(\d+))");
  if (!std::regex_search(log, m, kCanvas)) return false;
  rect = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  return rect.w > 40 && rect.h > 40;
}

class StartupAcceptanceTest : public MainWindowTest {
 protected:
  bool WaitForLog(const std::string& what) {
    return WaitUntil([&] { return Log().find(what) != std::string::npos; }, limit_.Left());
  }
};

TEST_F(StartupAcceptanceTest, PreviewShowsTheSceneAndTheRemoteLayoutShowsOnlyThePartner) {
  WriteProfile("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=25\n");
  // Colours are libobs's ABGR: FFFF0000 is blue, FF00FF00 green.
  // The studio waits at each "until-file:" until the test has seen the picture.
  // The first-use tips come half a second after the mode change (this
  // screen has no microphone, so the no-microphone tip comes with the share
  // guide, which reaches down over the preview's top edge): they are put
  // away before the preview is read, as a move of the window would.
  const std::string seen = home_ + "/seen-";
  auto p = Start("until-log:no mic hint as anchor in main,tips-hide,preview-fill:FFFF0000,preview-geometry,video-info,until-file:" + seen + "fill," +
                 "remote-on:FF00FF00|640x480,until-file:" + seen + "remote,remote-off,preview-deselect,until-file:" +
                 seen + "scene,preview-select,until-file:" + seen + "handles,close");
  ASSERT_TRUE(WaitForLog("preview canvas on screen")) << Log();
  CanvasRect canvas;
  ASSERT_TRUE(ParseCanvas(Log(), canvas)) << Log();
  const std::string shot = home_ + "/shot.png";
  // Screenshots until the wanted picture shows (or the time-out passes); then
  // the studio goes on to its next step.
  auto poll = [&](const std::string& step, const std::function<bool()>& shows) {
    const bool shown = WaitUntil([&] { return TakeScreenshot(shot) && shows(); }, limit_.Left());
    std::ofstream(seen + step) << "";
    // The last screenshot stays beside the test for a person to look at.
    if (!shown) fs::copy_file(shot, "startup-" + step + "-failed.png", fs::copy_options::overwrite_existing);
    return shown;
  };

  // The scene's blue fill covers the drawn canvas; the widget's own light
  // background shows in the edge above it.
  Rgb inside, edge;
  EXPECT_TRUE(poll("fill", [&] {
    inside = MeanColour(shot, canvas.x + 8, canvas.y + 8, canvas.w - 16, canvas.h - 16);
    edge = MeanColour(shot, canvas.x + canvas.w / 4, canvas.y - 5, canvas.w / 2, 3);
    return inside.Near(0, 0, 255) && edge.Near(0xF8, 0xF8, 0xF8);
  })) << inside << " " << edge << " canvas " << canvas.x << "," << canvas.y << " " << canvas.w << "x" << canvas.h;

  // The 4:3 partner is letterboxed into the display: green in the middle,
  // and at the canvas's left edge neither the partner nor the scene.
  Rgb middle, left;
  EXPECT_TRUE(poll("remote", [&] {
    middle = MeanColour(shot, canvas.x + canvas.w / 2 - 20, canvas.y + canvas.h / 2 - 20, 40, 40);
    left = MeanColour(shot, canvas.x + 4, canvas.y + canvas.h / 2 - 20, 8, 40);
    return middle.Near(0, 255, 0) && left.Near(0xF8, 0xF8, 0xF8);
  })) << middle << " " << left;

  // A new source is selected in the list (and so in libobs); deselected, the
  // preview shows the scene with no handles.
  Rgb again;
  double handleBefore = -1;
  EXPECT_TRUE(poll("scene", [&] {
    again = MeanColour(shot, canvas.x + 8, canvas.y + 8, canvas.w - 16, canvas.h - 16);
    handleBefore = RedShare(shot, canvas.x - 8, canvas.y + canvas.h / 2 - 8, 16, 16);
    return again.Near(0, 0, 255) && handleBefore == 0.0;
  })) << again << " red share " << handleBefore;

  // The selected item gets the preview's red box and handles: the handle at
  // the middle of the canvas's left edge, the scene still inside.
  double handle = -1;
  EXPECT_TRUE(poll("handles", [&] {
    handle = RedShare(shot, canvas.x - 8, canvas.y + canvas.h / 2 - 8, 16, 16);
    again = MeanColour(shot, canvas.x + 16, canvas.y + 16, canvas.w - 32, canvas.h - 32);
    return handle > 0.05 && again.Near(0, 0, 255);
  })) << "red share " << handle << " " << again;

  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("video info: set base 1280x720 output 640x360 fps 25/1 format NV12")) << log;
  // The start-up steps in their order.
  const char* const steps[] = {"audio reset: 44100 Hz, stereo", "video reset: base 1280x720, output 640x360",
                               "=====================================================================",
                               "main window ready", "first preview frame rendered"};
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    EXPECT_NE(std::string::npos, found) << step;
    if (found != std::string::npos && std::string(step) != "first preview frame rendered") at = found;
  }
  EXPECT_NE(std::string::npos, log.find("preview remote layout on"));
}

TEST_F(StartupAcceptanceTest, RefusedVideoChangeKeepsTheSettingsOfTheRunningVideo) {
  WriteProfile("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=25\n");
  auto p = Start(
      "video-hold,change-fps:30,video-info,video-release,change-fps:30,video-info,"
      "close");
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  const size_t refused = log.find("ChangeFPS: video reset failed (-4); basic.ini keeps the settings of the running video");
  ASSERT_NE(std::string::npos, refused) << log;
  EXPECT_NE(std::string::npos, log.find("ResetVideo refused while an output is active"));
  const size_t kept = log.find("video info: set base 1280x720 output 640x360 fps 25/1 format NV12; basic.ini FPSInt 25",
                               refused);
  ASSERT_NE(std::string::npos, kept) << log;
  EXPECT_NE(std::string::npos,
            log.find("video info: set base 1280x720 output 640x360 fps 30/1 format NV12; basic.ini FPSInt 30", kept))
      << log;
}

// The second start reads the window geometry saved in global.ini, but the
// live set-up at the end of start-up sizes and centres the window again
// (800x566 at 199,167 on the 1440x900 screen); the profile's own style sheet
// applies; the title is the title text's key while the locale lacks it.
TEST_F(StartupAcceptanceTest, SavedGeometryAndProfileStyleSheetApplyAtStart) {
  {
    auto first = Start("close");
    ASSERT_TRUE(first->Wait(limit_.Left()));
    ASSERT_EQ(0, first->exit_code());
  }
  const std::string globalPath = Brisko() + "/global.ini";
  std::string global = ReadFile(globalPath);
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"cx", "800"}, {"cy", "600"}, {"posx", "10"},
                                   {"posy", "20"}})
    global = std::regex_replace(global, std::regex("\\n" + key + "=-?\\d+"), "\n" + key + "=" + value);
  std::ofstream(globalPath, std::ios::trunc) << global;
  const std::string qss = Brisko() + "/basic/profiles/未命名/stylesheet.qss";
  std::ofstream(qss) << "QWidget { color: #123456; }\n";

  auto second = Start("window-info,close");
  ASSERT_TRUE(second->Wait(limit_.Left()));
  EXPECT_EQ(0, second->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("window info: geometry 199,167 800x566;")) << log;
  EXPECT_NE(std::string::npos, log.find("style sheet 'file:///" + qss + "'")) << log;
  const size_t title = log.find("window info:");
  ASSERT_NE(std::string::npos, title);
  EXPECT_EQ(std::string::npos, log.find("title ''", title)) << log;
  // The close saved the geometry the window had.
  const std::string after = ReadFile(globalPath);
  EXPECT_NE(std::string::npos, after.find("\ncy=566\n")) << after;
  EXPECT_NE(std::string::npos, after.find("\nposy=167\n")) << after;
}

// A link-mic guest runs beside the anchor on the same data folder: it must
// neither write its scenes into the anchor's collection file nor put its
// window state into global.ini.
TEST_F(StartupAcceptanceTest, GuestLeavesTheAnchorsCollectionAndWindowStateAlone) {
  {
    auto anchor = Start("close");
    ASSERT_TRUE(anchor->Wait(limit_.Left()));
    ASSERT_EQ(0, anchor->exit_code());
  }
  const std::string collectionPath = Brisko() + "/basic/scenes/未命名.json";
  const std::string globalPath = Brisko() + "/global.ini";
  std::string global = ReadFile(globalPath);
  ASSERT_NE(std::string::npos, global.find("[BasicWindow]")) << global;
  // Mark the anchor's saved window position.
  global = std::regex_replace(global, std::regex("posx=-?\\d+"), "posx=77");
  std::ofstream(globalPath, std::ios::trunc) << global;
  const std::string collection = ReadFile(collectionPath);
  ASSERT_FALSE(collection.empty());
  const auto stamp = fs::last_write_time(collectionPath);

  auto guest = Start("scene-add:Guest Scene,save-twice,video-info,close", {"--as-fans"});
  ASSERT_TRUE(guest->Wait(limit_.Left()));
  EXPECT_EQ(0, guest->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("video info: set base 1024x768")) << log;
  EXPECT_EQ(collection, ReadFile(collectionPath));
  EXPECT_EQ(stamp, fs::last_write_time(collectionPath));
  const std::string after = ReadFile(globalPath);
  EXPECT_NE(std::string::npos, after.find("posx=77")) << after;
  EXPECT_FALSE(fs::exists(collectionPath + ".tmp"));
  EXPECT_FALSE(fs::exists(globalPath + ".tmp"));
}

}  // namespace
