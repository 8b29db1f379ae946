// The built studio as a user sees it, in both languages: no window shows a
// locale key for want of its text, no fixed-size button clips its label,
// and the source buttons under the preview show pictures, not grey squares.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <regex>
#include <set>
#include <string>

#include "main_window_fixture.h"
#include "studio_process.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

// The line of `log` that starts with `prefix`, or empty.
std::string LineWith(const std::string& log, const std::string& prefix) {
  const size_t at = log.find(prefix);
  if (at == std::string::npos) return {};
  return log.substr(at, log.find('\n', at) - at);
}

std::string Lines(const std::string& log, const std::string& prefix) {
  std::string out;
  for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
    out += log.substr(at, log.find('\n', at) - at) + "\n";
  return out;
}

class LookTest : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

// Every window and dialog the studio opens, looked up in one language: the
// translator and GetString note each key without a text.
TEST_P(LookTest, EveryWindowFindsItsTextsAndFitsItsLabels) {
  const std::string locale = GetParam();
  auto p = Start(
      "preview-fill:FF336699,open-window:transform,open-window:adv-audio,open-window:remux,open-window:export,"
      "open-properties:test fill,open-filters:test fill,open-interaction:test fill,source-windows-dump,"
      "open-window:log-reply,open-window:name-dialog,open-window:message-box,open-window:error-notify,"
      "open-window:mode-picker,settings-open:action,settings-dump,"
      "labels-fit,missing-texts,settings-close,close-windows,close",
      {"--locale=" + locale});
  ASSERT_TRUE(p->Wait(limit_.Left())) << p->Report();
  EXPECT_EQ(0, p->exit_code()) << p->Report();
  const std::string log = Log();
  for (const char* window : {"transform", "adv-audio", "remux", "export", "log-reply", "name-dialog", "message-box",
                             "error-notify", "mode-picker"})
    EXPECT_NE(std::string::npos, log.find(std::string("window opened: ") + window)) << window;
  EXPECT_NE(std::string::npos, log.find("source windows: properties=1 filters=1 interaction=1")) << TailOf(log, 40);
  EXPECT_NE(std::string::npos, log.find("settings window: class=OBSBasicSettings")) << TailOf(log, 40);
  EXPECT_EQ("missing texts: 0 []", LineWith(log, "missing texts:")) << locale;

  const std::string fit = LineWith(log, "labels fit:");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(fit, m, std::regex("checked (\\d+) \\(fixed size (\\d+)\\) clipped (\\d+)"))) << TailOf(log, 40);
  // The main window alone shows nine source buttons and the start button, all of fixed size.
  EXPECT_GE(std::stoi(m[2]), 10) << fit;
  EXPECT_GT(std::stoi(m[1]), std::stoi(m[2])) << "the other windows' buttons are measured too: " << fit;
  EXPECT_EQ("0", m[3].str()) << Lines(log, "label clipped:");
}

INSTANTIATE_TEST_SUITE_P(Languages, LookTest, ::testing::Values("en-US", "zh-CN"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "en-US" ? std::string("English") : std::string("Chinese");
                         });

// The main window in Chinese on a 1440x900 screen: each source button under
// the preview shows a picture (its icon area is no uniform square) and its
// whole label.
TEST_F(MainWindowTest, SourceButtonRowShowsIconsAndWholeLabelsInChinese) {
  const std::string shot = home_ + "/main.png";
  auto p = Start("grab:" + shot + "|1440x900,labels-fit,close", {"--locale=zh-CN"});
  ASSERT_TRUE(p->Wait(limit_.Left())) << p->Report();
  const std::string log = Log();
  ASSERT_NE(std::string::npos, log.find("window grabbed: saved")) << TailOf(log, 30);
  EXPECT_NE(std::string::npos, log.find("(1440x900)")) << LineWith(log, "window grabbed");
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());

  // The capture-card button shows only in the professional mode.
  const std::set<std::string> expected{"switchModeBtn", "selectCamera", "selectMonitor",
                                       "selectLocalVideo", "selectPic", "selectWindow", "beautifyBtn",
                                       "volCtrlBtn", "msgBtn"};
  std::set<std::string> seen;
  const std::regex line("source button (\\w+) at (\\d+),(\\d+) (\\d+)x(\\d+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    seen.insert(name);
    const int x = std::stoi((*it)[2]), y = std::stoi((*it)[3]), w = std::stoi((*it)[4]);
    // The icon sits above the label (the label starts 35 px down).
    const double ratio = image.devicePixelRatio();
    std::set<QRgb> colours;
    int dark = 0;
    const QColor background = image.pixelColor(int(x * ratio) + 1, int(y * ratio) + 1);
    for (int py = y; py < y + 34; ++py)
      for (int px = x; px < x + w; ++px) {
        const QColor c = image.pixelColor(int(px * ratio), int(py * ratio));
        colours.insert(c.rgb());
        // Colour distance, not brightness: an accent-blue icon (a switched-on
        // state) is as bright as the white background.
        if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                std::abs(c.blue() - background.blue()) > 120)
          ++dark;
      }
    EXPECT_GT(colours.size(), 4u) << name << ": the icon area is a uniform square";
    // A drawn icon covers a fair part of its 24 x 24 box.
    EXPECT_GT(dark, 40) << name << ": no icon drawn";
  }
  EXPECT_EQ(expected, seen) << Lines(log, "source button");
  EXPECT_NE(std::string::npos, log.find("clipped 0")) << Lines(log, "label clipped:");
}

}  // namespace
