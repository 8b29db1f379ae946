// Video page: the downscale list, base and output edits, the resolution
// check, the frame rate type and saving into libobs's video.
#include <gtest/gtest.h>
#include <obs.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <cstdlib>

#include "SettingsTestEnv.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

using namespace settings_test;

namespace {

// Collects every item text in index order, so a whole list can be compared in one step.
QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Works on the editable combo's line edit: selecting all and then typing replaces the text with
// real key events.
void TypeText(QComboBox* box, const QString& text) {
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), text);
}

#define SKIP_WITHOUT_PLUGINS() \
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP()

}  // namespace

TEST(SettingsVideo, DownscaleListOfA1080pCanvasKeepsTheSavedOutput) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  // The config values are set before the window is built so that its loaders read them.
  config_set_uint(host.basic, "Video", "BaseCX", 1920);
  config_set_uint(host.basic, "Video", "BaseCY", 1080);
  config_set_uint(host.basic, "Video", "OutputCX", 1280);
  config_set_uint(host.basic, "Video", "OutputCY", 720);
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  // The first item is the canvas itself; each later one divides it by a larger factor, for example
  // 1920/1.25 = 1536 and 1080/1.25 = 864.
  EXPECT_EQ(Items(ui->outputResolution),
            QStringList({"1920x1080", "1536x864", "1440x810", "1280x720", "1152x648", "1096x616", "960x540",
                         "852x480", "768x432", "696x392", "640x360"}));
  EXPECT_EQ(ui->outputResolution->currentText(), "1280x720");
  EXPECT_EQ(ui->baseResolution->currentText(), "1920x1080");
  // The screen of the test's X server, then 1280x720.
  EXPECT_EQ(Items(ui->baseResolution), QStringList({"1440x900", "1280x720"}));
  // The rescale boxes list the output size scaled the same way and start at the canvas size.
  EXPECT_EQ(ui->advOutRescale->itemText(0), "1280x720");
  EXPECT_EQ(ui->advOutRescale->currentText(), "1920x1080");
  // Loading the saved sizes marks nothing and leaves Apply disabled.
  EXPECT_FALSE(window->VideoChangedFlag());
  EXPECT_FALSE(ui->pushButton_apply->isEnabled());
}

TEST(SettingsVideo, ABaseOfAnotherAspectPicksTheNearestPixelCountAndMarksTheOutput) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  ASSERT_EQ(ui->baseResolution->currentText(), "1280x720");
  // The rescale text is set directly, before the window is shown, so the test can check that a
  // change of base keeps it.
  ui->advOutRecRescale->lineEdit()->setText("640x360");
  window->show();
  // Typing a base of another aspect ratio rebuilds the output list from the new base.
  TypeText(ui->baseResolution, "1024x768");
  // 1024x768 lists 1024x768, 816x614, 768x576, ...; 921600 pixels of 1280x720 are nearest 1024x768 (786432).
  EXPECT_EQ(ui->outputResolution->itemText(0), "1024x768");
  EXPECT_EQ(ui->outputResolution->currentText(), "1024x768");
  // The replaced output is marked changed through its property, and that marks the video page.
  EXPECT_TRUE(ui->outputResolution->property("changed").toBool());
  EXPECT_TRUE(window->VideoChangedFlag());
  // The rescale box keeps its text across the change.
  EXPECT_EQ(ui->advOutRecRescale->currentText(), "640x360");

  // OK writes the typed base and the picked output into basic.ini.
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  const QByteArray basic = ReadFile(host.BasicIni());
  EXPECT_TRUE(basic.contains("BaseCX=1024")) << basic.toStdString();
  EXPECT_TRUE(basic.contains("OutputCX=1024")) << basic.toStdString();
  EXPECT_TRUE(basic.contains("OutputCY=768")) << basic.toStdString();
}

TEST(SettingsVideo, AnUnparsableTextShowsTheNoticeAndMarksNothing) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  // 1280x does not parse, so the notice appears, nothing is marked, and the kept output stays at
  // the previous 1280x720.
  TypeText(ui->outputResolution, "1280x");
  EXPECT_EQ(ui->videoMsg->text(), Locale("Basic.Settings.Video.InvalidResolution"));
  EXPECT_FALSE(window->VideoChangedFlag());
  EXPECT_FALSE(ui->pushButton_apply->isEnabled());
  EXPECT_EQ(window->KeptOutputCX(), 1280u);
  EXPECT_EQ(window->KeptOutputCY(), 720u);

  // A text that parses clears the notice and marks the page.
  TypeText(ui->outputResolution, "960x540");
  EXPECT_EQ(ui->videoMsg->text(), QString());
  EXPECT_TRUE(window->VideoChangedFlag());
  EXPECT_EQ(window->KeptOutputCX(), 960u);

  // A number beyond 32 bits is refused.
  TypeText(ui->baseResolution, "99999999999x1");
  EXPECT_EQ(ui->videoMsg->text(), Locale("Basic.Settings.Video.InvalidResolution"));
}

// 0x0 parses as a valid size, so no notice is shown, and the output list starts from 0x0.
TEST(SettingsVideo, ZeroByZeroPassesTheCheck) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  TypeText(ui->baseResolution, "0x0");
  EXPECT_EQ(ui->videoMsg->text(), QString());
  EXPECT_TRUE(window->VideoChangedFlag());
  EXPECT_EQ(ui->outputResolution->itemText(0), "0x0");
}

// stored is the FPSType value written to the config; shown is the index that both the type combo
// and the stacked pages are expected to show.
struct FpsCase {
  int stored;
  int shown;
};

class SettingsVideoFps : public ::testing::TestWithParam<FpsCase> {};

TEST_P(SettingsVideoFps, TypeSelectsItsPage) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  config_set_uint(host.basic, "Video", "FPSType", GetParam().stored);
  auto* window = new OBSBasicSettings(&host);
  EXPECT_EQ(window->Form()->fpsType->currentIndex(), GetParam().shown);
  EXPECT_EQ(window->Form()->fpsTypes->currentIndex(), GetParam().shown);
}

// A stored type of 5 is out of range and falls back to page 0.
INSTANTIATE_TEST_SUITE_P(Types, SettingsVideoFps,
                         ::testing::Values(FpsCase{0, 0}, FpsCase{1, 1}, FpsCase{2, 2}, FpsCase{5, 0}));

TEST(SettingsVideo, SavingAnOutputSizeAndIntegerRateResetsLibobsVideo) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  TypeText(ui->outputResolution, "640x360");
  // The rate type is set to integer, the page whose spin box holds the value below.
  ui->fpsType->setCurrentIndex(1);
  // Moving the value 25, then 24, then 25 makes it change at least once even if it already held
  // 25; the save still resets video only once.
  ui->fpsInteger->setValue(25);
  ui->fpsInteger->setValue(24);
  ui->fpsInteger->setValue(25);
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  // One reset is expected for the whole save, and it must succeed.
  EXPECT_EQ(host.resets, 1);
  ASSERT_EQ(host.lastResetResult, OBS_VIDEO_SUCCESS);
  obs_video_info ovi = {};
  ASSERT_TRUE(obs_get_video_info(&ovi));
  EXPECT_EQ(ovi.output_width, 640u);
  EXPECT_EQ(ovi.output_height, 360u);
  EXPECT_EQ(ovi.fps_num, 25u);
  EXPECT_EQ(ovi.fps_den, 1u);
  const QByteArray basic = ReadFile(host.BasicIni());
  EXPECT_FALSE(basic.contains("FPSType")) << basic.toStdString();  // already 1: untouched
  EXPECT_TRUE(basic.contains("FPSInt=25")) << basic.toStdString();
  // Untouched keys stay unwritten.
  EXPECT_FALSE(basic.contains("BaseCX")) << basic.toStdString();
  EXPECT_FALSE(basic.contains("ScaleType")) << basic.toStdString();
}

TEST(SettingsVideo, AFailedVideoResetStillWritesTheFilesAndClearsTheFlags) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  TypeText(ui->outputResolution, "0x0");  // libobs refuses a zero output size
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_EQ(host.resets, 1);
  EXPECT_NE(host.lastResetResult, OBS_VIDEO_SUCCESS);
  // Even when the video reset fails, OK clears every change flag.
  EXPECT_FALSE(window->AnyChanged());
  // The refused size is still written to basic.ini.
  EXPECT_TRUE(ReadFile(host.BasicIni()).contains("OutputCX=0"));
  obs_video_info ovi = {};
  ASSERT_TRUE(obs_get_video_info(&ovi));
  // libobs keeps its earlier output size after refusing the reset.
  EXPECT_NE(ovi.output_width, 0u);
}

TEST(SettingsVideo, ASavedOutputOfAnotherAspectIsMarkedChangedWithoutEnablingApply) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  // A saved 4:3 output against the 16:9 default base is expected to come up marked changed, yet
  // Apply stays disabled while the page flag is set.
  config_set_uint(host.basic, "Video", "OutputCX", 1024);
  config_set_uint(host.basic, "Video", "OutputCY", 768);
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  EXPECT_EQ(ui->outputResolution->currentText(), "1024x768");
  EXPECT_TRUE(ui->outputResolution->property("changed").toBool());
  EXPECT_TRUE(window->VideoChangedFlag());
  EXPECT_FALSE(ui->pushButton_apply->isEnabled());
}
