// sorvi-live's additions to the shared widgets on real libobs: the cell
// meter, its volume control (mute button, meter fed by a real sine), the
// status bar's session time and the icon font on a check box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "FakeAudioHost.h"
#include "IconFontHelper.h"
#include "MeterLevels.h"
#include "SliderCustom.h"
#include "StudioObsEnv.h"
#include "VolControlCustom.h"
#include "VolmeterCustom.h"

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

// Marks a cell lit only when its pixmap matches has_vol.png pixel for pixel; any other picture
// counts as dark.
std::vector<bool> Lit(const VolmeterCustom& meter) {
  const QImage lit = QPixmap(":/res/images/has_vol.png").toImage();
  std::vector<bool> out;
  for (int i = 0; i < VolmeterCustom::kCells; ++i)
    out.push_back(meter.Cell(i)->pixmap(Qt::ReturnByValue).toImage() == lit);
  return out;
}

// The expected pattern: the first `count` cells lit and the rest dark, with `count` capped at the
// number of cells.
std::vector<bool> FirstLit(int count) {
  std::vector<bool> out(VolmeterCustom::kCells, false);
  for (int i = 0; i < count && i < VolmeterCustom::kCells; ++i) out[size_t(i)] = true;
  return out;
}

class LiveWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartObs(640, 360, &error)) << error;
  }
  FakeAudioHost host;
};

// The level is the index of the highest lit cell, or −1 when all are dark. With 18 cells, 50 %
// gives 9 and lights cells 0 to 9; 100 % would give 18 and is clamped to 17; 1.5 cells' worth
// (8.33 %) gives 1.
TEST_F(LiveWidgetsTest, CellMeterLevels) {
  VolmeterCustom meter;
  // The meter has a fixed 206 × 12 size.
  EXPECT_EQ(QSize(206, 12), meter.size());
  ASSERT_FALSE(QPixmap(":/res/images/has_vol.png").isNull());
  ASSERT_FALSE(QPixmap(":/res/images/no_vol.png").isNull());
  EXPECT_EQ(FirstLit(0), Lit(meter));
  struct Case {
    const char* name;
    double percent;
    int level;
    std::vector<bool> lit;
  };
  const Case cases[] = {
      {"peak 1: all 18 cells (level clamped to 17)", 100.0, 17, FirstLit(18)},
      {"peak 0: dark", 0.0, -1, FirstLit(0)},
      {"half: cells 0..9", 50.0, 9, FirstLit(10)},
      {"tiny peak: dark", 1e-9, -1, FirstLit(0)},
      {"one cell's worth: cells 0..1", 100.0 / 18.0 * 1.5, 1, FirstLit(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meter.SetLevel(c.percent);
    EXPECT_EQ(c.level, meter.Level());
    EXPECT_EQ(c.lit, Lit(meter));
  }
}

// PixmapsSet counts pixmap assignments, so each step adds one per cell that changes: 6, then 0, 3
// (6..8), 5 (4..8), 14 (4..17) and 18 (17 down to −1), reaching 46.
TEST_F(LiveWidgetsTest, CellMeterSetsOnlyTheCellsThatChange) {
  VolmeterCustom meter;
  const int atStart = meter.PixmapsSet();
  meter.UpdateLevelUI(5);  // cells 0..5 light
  EXPECT_EQ(atStart + 6, meter.PixmapsSet());
  meter.UpdateLevelUI(5);  // the same level: nothing
  EXPECT_EQ(atStart + 6, meter.PixmapsSet());
  meter.UpdateLevelUI(8);  // rising: cells 6..8
  EXPECT_EQ(atStart + 9, meter.PixmapsSet());
  EXPECT_EQ(FirstLit(9), Lit(meter));
  meter.UpdateLevelUI(3);  // falling: cells 4..8 go dark
  EXPECT_EQ(atStart + 14, meter.PixmapsSet());
  EXPECT_EQ(FirstLit(4), Lit(meter));
  meter.UpdateLevelUI(40);  // clamped to 17: cells 4..17
  EXPECT_EQ(17, meter.Level());
  EXPECT_EQ(atStart + 28, meter.PixmapsSet());
  meter.UpdateLevelUI(-1);
  EXPECT_EQ(FirstLit(0), Lit(meter));
  EXPECT_EQ(atStart + 46, meter.PixmapsSet());
}

// The mute button is a plain, not checkable, button whose icon-font glyph and tooltip show the
// state: 0xE639 unmuted, 0xE630 muted. The control has a meter but no mute box.
TEST_F(LiveWidgetsTest, VolumeControlLayoutAndMuteButtonFlipsFromTheShownState) {
  OBSSourceAutoRelease sine = CreateSineSource("live sine", 0.5);
  VolControlCustom control(sine.Get(), L"");
  control.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
  ASSERT_NE(nullptr, control.MuteButton());
  ASSERT_NE(nullptr, control.Meter());
  EXPECT_EQ(nullptr, control.MuteBox());
  EXPECT_EQ("vol_level_progress", control.Meter()->objectName());
  EXPECT_EQ(QSize(20, 20), control.MuteButton()->size());
  EXPECT_FALSE(control.MuteButton()->isCheckable());
  EXPECT_EQ(QString(QChar(0xE639)), control.MuteButton()->text());
  EXPECT_EQ(183, control.Slider()->width());
  EXPECT_EQ("T:Sorvi.SetMuteTip", control.MuteButton()->toolTip());

  // The −6 dBFS sine: the peak the control gets is the meter position of
  // −6 dB, and the meter lights cells 0 to int(18 × that).
  const int want = int(VolmeterCustom::kCells * DbToMeterPosition(-6.02f));
  // One cell either way is allowed around the expected level.
  ASSERT_TRUE(WaitUntil([&] { return std::abs(control.Meter()->Level() - want) <= 1; }, 3s))
      << control.Meter()->Level() << " want " << want;
  // The fake audio host must also have received level updates.
  EXPECT_FALSE(host.levels.empty());

  // A click flips whatever the button shows, and the source's mute state follows.
  QTest::mouseClick(control.MuteButton(), Qt::LeftButton);
  EXPECT_TRUE(obs_source_muted(sine));
  ASSERT_TRUE(WaitUntil([&] { return control.MutedShown(); }));
  EXPECT_EQ(QString(QChar(0xE630)), control.MuteButton()->text());
  EXPECT_EQ("T:Sorvi.StopMuteTip", control.MuteButton()->toolTip());
  // Muted sound turns every cell dark.
  ASSERT_TRUE(WaitUntil([&] { return control.Meter()->Level() == -1; }, 3s));

  QTest::mouseClick(control.MuteButton(), Qt::LeftButton);
  EXPECT_FALSE(obs_source_muted(sine));
  ASSERT_TRUE(WaitUntil([&] { return !control.MutedShown(); }));

  // Muted from elsewhere: the button follows, and the next click unmutes.
  obs_source_set_muted(sine, true);
  // Muting the source directly, without a click, must still change what the button shows; because
  // a click flips the shown state, the next click then unmutes.
  ASSERT_TRUE(WaitUntil([&] { return control.MutedShown(); }));
  QTest::mouseClick(control.MuteButton(), Qt::LeftButton);
  EXPECT_FALSE(obs_source_muted(sine));
}

// SetIcon puts the glyph in the box's text and gives the box the helper's font family at the pixel
// size asked for.
TEST_F(LiveWidgetsTest, IconFontOnACheckBox) {
  QCheckBox box;
  IconFontHelper::instance().SetIcon(&box, QChar(0xE630), 18);
  EXPECT_EQ(QString(QChar(0xE630)), box.text());
  EXPECT_EQ(18, box.font().pixelSize());
  EXPECT_EQ(IconFontHelper::instance().Font().family(), box.font().family());
  // Size 0 keeps the size asked for last.
  QCheckBox other;
  IconFontHelper::instance().SetIcon(&other, QChar(0xE639), 0);
  EXPECT_EQ(18, other.font().pixelSize());
  EXPECT_EQ(QString(QChar(0xE639)), other.text());
}

}  // namespace
