// VolControl and VolControlCustom on real libobs audio: a −6 dBFS sine and
// the fake microphones of our plug-in module.
#include "FakeAudioHost.h"
#include "MeterLevels.h"
#include "MuteCheckBox.h"
#include "SliderCustom.h"
#include "StudioObsEnv.h"
#include "VolControl.h"
#include "VolControlCustom.h"
#include "VolumeMeter.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

class VolumeControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartObs(640, 360, &error)) << error;
  }
  FakeAudioHost host;
};

QColor PixelOf(QWidget& widget, int x, int y) { return widget.grab().toImage().pixelColor(x, y); }

// Counts the meter's repaints (each level update asks for one) and whether
// any of them showed a level.
class MeterPaints : public QObject {
 public:
  explicit MeterPaints(VolumeMeter* meter) : meter_(meter) { meter->installEventFilter(this); }
  ~MeterPaints() override { meter_->removeEventFilter(this); }
  int paints = 0;
  bool level = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      if (meter_->Peak() != 0.0f || meter_->Mag() != 0.0f) level = true;
    }
    return false;
  }

 private:
  VolumeMeter* meter_;
};

TEST_F(VolumeControlsTest, SineAtMinus6dBShowsOnMeterScaleAndMuteEmptiesIt) {
  OBSSourceAutoRelease sine = CreateSineSource("sine -6 dB", 0.5);
  VolControl row(sine.Get(), true);
  row.resize(300, 80);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

  const float want = DbToMeterPosition(-6.02f);
  const float low = DbToMeterPosition(-6.6f);
  const float high = DbToMeterPosition(-5.5f);
  ASSERT_TRUE(WaitUntil([&] { return row.Meter()->Peak() > low; }, 20s))
      << "peak " << row.Meter()->Peak() << " want " << want;
  EXPECT_LT(row.Meter()->Peak(), high);
  EXPECT_GE(row.Meter()->PeakHold(), row.Meter()->Peak());
  // RMS of a sine is 3 dB under its peak.
  EXPECT_NEAR(row.Meter()->Mag(), DbToMeterPosition(-9.03f), 0.03f);

  // Muting through libobs checks the box and empties the meter.
  obs_source_set_muted(sine, true);
  EXPECT_TRUE(WaitUntil([&] { return row.MuteBox()->isChecked(); }));
  EXPECT_TRUE(WaitUntil([&] { return row.Meter()->Peak() == 0.0f && row.Meter()->Mag() == 0.0f; }));
  {
    // Updates keep arriving while muted, all empty.
    MeterPaints paints(row.Meter());
    ASSERT_TRUE(WaitUntil([&] { return paints.paints >= 3; }, 20s));
    EXPECT_FALSE(paints.level);
  }
  EXPECT_EQ(row.Meter()->Peak(), 0.0f);
  EXPECT_EQ(PixelOf(*row.Meter(), row.Meter()->width() / 2, 1), row.Meter()->getBkColor());

  // Clicking the box unmutes the source.
  QTest::mouseClick(row.MuteBox(), Qt::LeftButton, {}, QPoint(5, row.MuteBox()->height() / 2));
  EXPECT_FALSE(obs_source_muted(sine));
  ASSERT_TRUE(WaitUntil([&] { return row.Meter()->Peak() > low; }, 20s));

  // About one second after the audio stops the meter is empty (a loaded
  // machine may take longer, never less).
  SetSineRunning(sine, false);
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return row.Meter()->Peak() == 0.0f; }, 20s));
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, 800ms);
  EXPECT_FALSE(row.Meter()->IdleTimerActive());
}

TEST_F(VolumeControlsTest, SliderAndFaderStayInStep) {
  OBSSourceAutoRelease sine = CreateSineSource("sine fader", 0.5);
  VolControl row(sine.Get(), false);
  EXPECT_EQ(row.Slider()->value(), 100);
  EXPECT_EQ(row.DbLabel()->text(), "0.0 dB");
  EXPECT_EQ(row.ConfigButton(), nullptr);

  row.Slider()->setValue(37);
  const float volumeAt37 = obs_source_get_volume(sine);
  EXPECT_LT(volumeAt37, 1.0f);
  EXPECT_TRUE(row.DbLabel()->text().endsWith(" dB"));
  EXPECT_NE(row.DbLabel()->text(), "0.0 dB");

  // A volume set elsewhere moves the slider without writing back.
  obs_source_set_volume(sine, 1.0f);
  EXPECT_TRUE(WaitUntil([&] { return row.Slider()->value() == 100; }));
  EXPECT_FLOAT_EQ(obs_source_get_volume(sine), 1.0f);
  obs_source_set_volume(sine, volumeAt37);
  EXPECT_TRUE(WaitUntil([&] { return row.Slider()->value() == 37; }));
  EXPECT_FLOAT_EQ(obs_source_get_volume(sine), volumeAt37);
}

TEST_F(VolumeControlsTest, MutedSourceStartsCheckedAndConfigButtonSignals) {
  OBSSourceAutoRelease sine = CreateSineSource("sine muted", 0.5);
  obs_source_set_muted(sine, true);
  VolControl row(sine.Get(), true);
  EXPECT_TRUE(row.MuteBox()->isChecked());
  ASSERT_NE(row.ConfigButton(), nullptr);
  EXPECT_EQ(row.ConfigButton()->property("themeID").toString(), "configIconSmall");
  QSignalSpy spy(&row, &VolControl::ConfigClicked);
  row.ConfigButton()->click();
  EXPECT_EQ(spy.count(), 1);
  row.SetName("renamed");
  EXPECT_EQ(row.GetName(), "renamed");
}

TEST(VolumeMeterPaintTest, EmptyAndFullHoldLines) {
  VolumeMeter meter;
  meter.resize(100, 6);
  meter.setBkColor(QColor(10, 20, 30));
  meter.setPeakHoldColor(QColor(200, 0, 0));
  meter.setLevels(0.0f, 0.0f, 0.0f);
  QImage image = meter.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 2), QColor(200, 0, 0));
  EXPECT_EQ(image.pixelColor(50, 2), QColor(10, 20, 30));

  meter.setLevels(0.5f, 0.5f, 1.0f);
  image = meter.grab().toImage();
  EXPECT_EQ(image.pixelColor(99, 2), QColor(200, 0, 0));
  EXPECT_EQ(image.pixelColor(10, 2), meter.getMagColor());
}

TEST_F(VolumeControlsTest, CustomControlNamesAndTooltips) {
  OBSSourceAutoRelease sine = CreateSineSource("Scene 1: Microphone", 0.5);
  VolControlCustom control(sine.Get(), L"Scene 1");
  EXPECT_EQ(control.GetName(), "Microphone");
  EXPECT_EQ(control.NameLabel()->toolTip(), "Scene 1: Microphone");
  EXPECT_TRUE(control.DbLabel()->isHidden());

  struct Case {
    QString name;
    QString shown;  // empty: elided
    QString tooltip;
  };
  const QString longName = QString("Very long microphone name ").repeated(6);
  const Case cases[] = {
      {"Mic: Scene 1: Microphone", "Mic: Scene 1: Microphone", "Scene 1: Microphone"},
      {"Short", "Short", "Scene 1: Microphone"},  // tool tip left as it was
      {longName, QString(), longName},
  };
  for (const Case& c : cases) {
    control.SetName(c.name);
    if (c.shown.isEmpty()) {
      EXPECT_TRUE(control.GetName().endsWith(QChar(0x2026))) << control.GetName().toStdString();
      EXPECT_LE(QFontMetrics(control.NameLabel()->font()).horizontalAdvance(control.GetName()), 240);
    } else {
      EXPECT_EQ(control.GetName(), c.shown);
    }
    EXPECT_EQ(control.NameLabel()->toolTip(), c.tooltip);
  }

  OBSSourceAutoRelease plain = CreateSineSource("Desk mic", 0.5);
  VolControlCustom plainControl(plain.Get(), L"Scene 1");
  EXPECT_EQ(plainControl.GetName(), "Desk mic");
  EXPECT_TRUE(plainControl.NameLabel()->toolTip().isEmpty());
}

TEST_F(VolumeControlsTest, CustomControlMuteAndLevelsReachTheHost) {
  OBSSourceAutoRelease sine = CreateSineSource("custom sine", 0.5);
  VolControlCustom control(sine.Get(), L"Scene 1");
  control.resize(300, 60);
  control.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
  EXPECT_EQ(control.MuteBox()->toolTip(), "T:Sorvi.SetMuteTip");

  // Levels reach the host as 0..100 of the current peak.
  ASSERT_TRUE(WaitUntil([&] { return !host.levels.empty() && host.levels.back().second > 0; }, 20s));
  EXPECT_EQ(host.levels.back().first, "custom sine");
  const int want = int(DbToMeterPosition(-6.02f) * 100.0);
  EXPECT_NEAR(host.levels.back().second, want, 3);
  EXPECT_GT(control.Slider()->Peak(), 0.0);

  // Clicking mute switches the tool tip at once; the host hears of the mute.
  QTest::mouseClick(control.MuteBox(), Qt::LeftButton, {},
                    QPoint(5, control.MuteBox()->height() / 2));
  EXPECT_TRUE(obs_source_muted(sine));
  EXPECT_EQ(control.MuteBox()->toolTip(), "T:Sorvi.StopMuteTip");
  EXPECT_TRUE(WaitUntil([&] { return host.audioStatusUpdates == 1; }));
  // Levels measured before the mute may still be queued: they come in order,
  // so once an empty one has come the rest are empty too.
  ASSERT_TRUE(WaitUntil([&] { return !host.levels.empty() && host.levels.back().second == 0; }, 20s));
  host.levels.clear();
  ASSERT_TRUE(WaitUntil([&] { return host.levels.size() >= 3; }, 20s));
  for (const auto& level : host.levels) EXPECT_EQ(level.second, 0);
  EXPECT_EQ(control.Slider()->Peak(), 0.0);

  // Unmuting elsewhere updates the button, the tool tip and the host.
  obs_source_set_muted(sine, false);
  EXPECT_TRUE(WaitUntil([&] { return !control.MuteBox()->isChecked(); }));
  EXPECT_EQ(control.MuteBox()->toolTip(), "T:Sorvi.SetMuteTip");
  EXPECT_TRUE(WaitUntil([&] { return host.audioStatusUpdates == 2; }));

  // Slider and fader.
  control.Slider()->setValue(50);
  EXPECT_LT(obs_source_get_volume(sine), 1.0f);
  obs_source_set_volume(sine, 1.0f);
  EXPECT_TRUE(WaitUntil([&] { return control.Slider()->value() == 100; }));
}

TEST(SliderCustomPaintTest, GrooveIsGrayAtLevelZeroAndBandStopsAtKnob) {
  SliderCustom slider(Qt::Horizontal);
  slider.resize(110, 20);
  slider.setRange(0, 100);
  slider.setValue(50);
  slider.setLevels(0.0, 0.0, 0.0);
  QImage image = slider.grab().toImage();
  const int y = 10;  // inside the groove (y 8 .. 11)
  EXPECT_EQ(image.pixelColor(6, y), QColor(Qt::gray));

  slider.setLevels(1.0, 1.0, 1.0);
  image = slider.grab().toImage();
  EXPECT_EQ(image.pixelColor(20, y), slider.getMagColor());
  // The knob sits at x 50..59; the band never passes it.
  EXPECT_EQ(image.pixelColor(95, y), QColor(Qt::gray));

  slider.setValue(0);
  image = slider.grab().toImage();
  EXPECT_EQ(image.pixelColor(30, y), QColor(Qt::gray));
}

}  // namespace
