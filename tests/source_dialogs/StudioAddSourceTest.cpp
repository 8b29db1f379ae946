// The built studio: adding an image source runs the source-selection dialog,
// then opens the new source's properties window; a PNG chosen through its
// path property (the file dialog answered by a test action) shows in the
// main window's preview.
#include <gtest/gtest.h>

#include "main_window_fixture.h"

namespace {
using namespace mw_test;

TEST_F(MainWindowTest, AnImageAddedThroughTheDialogsShowsInTheMainPreview) {
  const std::string png = home_ + "/magenta.png";
  ASSERT_EQ(Shell("convert -size 1920x1080 xc:'#FF00FF' " + png + " && echo ok"), "ok\n");
  const std::string seen = home_ + "/seen";
  auto p = Start("scene-add:S,scene-switch:S,source-add:image_source|Pic,source-windows-dump,properties-path:" + png +
                 ",properties-button:ok,source-windows-dump,until-file:" + seen + ",close");
  ASSERT_TRUE(WaitUntil([&] { return Count(Log(), "source windows: ") >= 2; }, 90s)) << Log();

  // With the properties window gone, the magenta on screen is the main preview's.
  const std::string shot = home_ + "/shot.png";
  std::string share;
  auto magentaShare = [&] {
    Shell("import -window root " + shot);
    share = Shell("convert " + shot +
                  " -fuzz 8% -fill black +opaque '#FF00FF' -fill white -opaque '#FF00FF' -colorspace gray "
                  "-format '%[fx:mean]' info:");
    return share.empty() ? 0.0 : std::stod(share);
  };
  EXPECT_TRUE(WaitUntil([&] { return magentaShare() > 0.05; }, 30s)) << "magenta share " << share;
  std::ofstream(seen) << "";
  ASSERT_TRUE(p->Wait(60s)) << Log();
  EXPECT_EQ(0, p->exit_code());

  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("test answers: OBSBasicSourceSelect")) << log;
  EXPECT_NE(std::string::npos, log.find("test answers: QFileDialog")) << log;
  EXPECT_NE(std::string::npos, log.find("source added: 'Pic' (image_source)")) << log;
  const std::string first = log.substr(log.find("source windows: "), 60);
  EXPECT_NE(std::string::npos, first.find("properties=1")) << first;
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
  ASSERT_TRUE(p->Wait(90s)) << Log();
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
