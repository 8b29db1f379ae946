// The built studio's main window: start-up with the profile's video, the
// rendered preview, closing and its single save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "log-handler.h"
#include "studio_process.h"

#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

TEST_F(MainWindowTest, StartsWithTheProfileVideoRendersThePreviewAndClosesWithOneSave) {
  WriteProfile("[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=640\nOutputCY=360\nFPSType=1\nFPSInt=25\n");
  auto p = Start("save-twice@4000,close@7000");
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, 60s)) << Log();
  std::this_thread::sleep_for(2s);
  const std::string shot = home_ + "/shot.png";
  Shell("import -window root " + shot);
  // Share of pure black pixels on the screen: the canvas backdrop of the preview.
  const std::string mean =
      Shell("convert " + shot + " -fill white +opaque black -colorspace gray -format '%[fx:mean]' info:");
  const double nonBlack = std::stod(mean.empty() ? "1" : mean);
  EXPECT_GT(1.0 - nonBlack, 0.05) << "preview not rendered; non-black share " << mean;

  ASSERT_TRUE(p->Wait(60s));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("audio reset: 44100 Hz, stereo"));
  EXPECT_NE(std::string::npos, log.find("video reset: base 1280x720, output 640x360, 25/1 fps, format NV12"));
  EXPECT_NE(std::string::npos, log.find("main window ready: 1280x720 @ 25/1 fps"));
  EXPECT_NE(std::string::npos, log.find("====================================================================="));
  // One deferred save after the default scene, one for two requests in one
  // loop turn, one by the close.
  const size_t closing = log.find("main window closing");
  ASSERT_NE(std::string::npos, closing);
  EXPECT_EQ(2u, Count(log.substr(0, closing), "scene collection saved"));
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
