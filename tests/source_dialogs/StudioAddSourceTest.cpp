// The built studio: adding an image source runs the source-selection dialog,
// then opens the new source's properties window; a PNG chosen through its
// path property (the file dialog answered by a test action) shows in the
// main window's preview.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "support/screen_probe.h"

namespace {
using namespace mw_test;

// Every "source windows: ..." line of the log.
std::vector<std::string> SourceWindowDumps(const std::string& log) {
  std::vector<std::string> dumps;
  for (size_t at = log.find("source windows: "); at != std::string::npos; at = log.find("source windows: ", at + 1))
    dumps.push_back(log.substr(at, log.find('\n', at) - at));
  return dumps;
}

TEST_F(MainWindowTest, AnImageAddedThroughTheDialogsShowsInTheMainPreview) {
  const std::string png = home_ + "/magenta.png";
  ASSERT_EQ(Shell("convert -size 1920x1080 xc:'#FF00FF' " + png + " && echo ok"), "ok\n");
  const std::string seen = home_ + "/seen";
  auto p = Start("scene-add:S,scene-switch:S,source-add:image_source|Pic,source-windows-dump,properties-path:" + png +
                 ",properties-button:ok,source-windows-dump,preview-geometry,until-file:" + seen + ",close");
  ASSERT_TRUE(WaitUntil([&] { return Log().find("preview canvas on screen") != std::string::npos; }, limit_.Left()))
      << Log();

  // OK closed the properties window that the new source opened.
  const std::string geometryLog = Log();
  const std::vector<std::string> dumps = SourceWindowDumps(geometryLog);
  ASSERT_EQ(2u, dumps.size()) << geometryLog;
  EXPECT_NE(std::string::npos, dumps[0].find("properties=1")) << dumps[0];
  EXPECT_NE(std::string::npos, dumps[1].find("properties=0 ")) << dumps[1];

  // The preview's canvas shows the picture: the mean colour inside the drawn
  // canvas, not over the whole screen, where another window could show it.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(geometryLog, m, std::regex(R"(preview canvas on screen: (-?\d+),(-?\d+) (\d+)x(\d+))")));
  const int x = std::stoi(m[1]), y = std::stoi(m[2]), w = std::stoi(m[3]), h = std::stoi(m[4]);
  ASSERT_GT(w, 40);
  ASSERT_GT(h, 40);
  const std::string shot = home_ + "/shot.png";
  Rgb inside;
  auto canvasIsMagenta = [&] {
    if (!TakeScreenshot(shot)) return false;
    inside = MeanColour(shot, x + 8, y + 8, w - 16, h - 16);
    return inside.Near(255, 0, 255);
  };
  EXPECT_TRUE(WaitUntil(canvasIsMagenta, limit_.Left()))
      << "the preview's canvas does not show the picture: " << inside;
  std::ofstream(seen) << "";
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());

  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("test answers: OBSBasicSourceSelect")) << log;
  EXPECT_NE(std::string::npos, log.find("test answers: QFileDialog")) << log;
  EXPECT_NE(std::string::npos, log.find("source added: 'Pic' (image_source)")) << log;
  EXPECT_NE(std::string::npos, log.find("properties window: title=[")) << log;
}

}  // namespace

namespace {
using namespace mw_test;

// A just-created source whose properties are left without OK loses its scene
// item again; OK keeps it; OK on a camera remembers it as the selected one.
TEST_F(MainWindowTest, NewSourcePropertiesWithoutOkRemoveTheItemAndOkOnACameraSelectsIt) {
  auto p = Start(
      "scene-add:S,scene-switch:S,item-add:S|Kept,item-add:S|Dropped,item-add:S|cam|av_capture_input,model-dump,"
      "open-properties-new:Kept,properties-button:ok,open-properties-new:Dropped,properties-button:cancel,"
      "model-dump,open-properties:cam,properties-button:ok,close",
      {}, {{"SORVI_FAKE_DEVICES", "1"}});
  ASSERT_TRUE(p->Wait(limit_.Left())) << Log();
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  auto nth = [&](int n) {
    size_t at = 0;
    for (int i = 0; i <= n; i++) {
      at = log.find("model: rows=", i ? at + 1 : 0);
      if (at == std::string::npos) return std::string();
    }
    return log.substr(at, log.find('\n', at) - at);
  };
  EXPECT_NE(std::string::npos, nth(0).find("sources=[cam,Dropped,Kept,")) << nth(0);
  EXPECT_NE(std::string::npos, nth(1).find("sources=[cam,Kept,")) << nth(1);
  EXPECT_NE(std::string::npos, log.find("scene item of new source 'Dropped' removed")) << log;
  EXPECT_EQ(std::string::npos, log.find("scene item of new source 'Kept'")) << log;
  EXPECT_NE(std::string::npos, log.find("selected camera: [")) << log;
  EXPECT_EQ(std::string::npos, log.find("selected camera: []")) << log;
}

}  // namespace
