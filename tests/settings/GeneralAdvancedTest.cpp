// General and Advanced pages: languages, themes, colour format warning,
// clamped values, the video group while video output runs.
#include <gtest/gtest.h>
#include <obs.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <cstdlib>

#include "SettingsTestEnv.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

using namespace settings_test;

namespace {

// ASSERT inside a void helper returns only from the helper, so the calling test goes on.
void WriteFile(const QString& path, const QByteArray& contents) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(contents);
}

// Visible item texts, in order.
QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// A consumer that does nothing; it only keeps the video output active.
void RawVideo(void*, video_data*) {}

// Tests that need the plug-ins skip when SETTINGS_TEST_NO_PLUGINS is set.
#define SKIP_WITHOUT_PLUGINS() \
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP()

}  // namespace

struct FormatCase {
  const char* format;
  bool warning;
};

class SettingsColorFormat : public ::testing::TestWithParam<FormatCase> {};

// Only the format stored in basic.ini differs between instances; the warning label must match it
// right after loading.
TEST_P(SettingsColorFormat, WarningFollowsTheLoadedFormat) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  config_set_string(host.basic, "Video", "ColorFormat", GetParam().format);
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  EXPECT_EQ(ui->colorFormat->currentText(), GetParam().format);
  EXPECT_EQ(ui->advancedMsg2->text(),
            GetParam().warning ? Locale("Basic.Settings.Advanced.FormatWarning") : QString());
  // Loading a stored value marks nothing as changed.
  EXPECT_FALSE(window->AnyChanged());
}

// NV12 shows no warning; I420 and I444 do.
INSTANTIATE_TEST_SUITE_P(Formats, SettingsColorFormat,
                         ::testing::Values(FormatCase{"NV12", false}, FormatCase{"I420", true},
                                           FormatCase{"I444", true}));

TEST(SettingsAdvanced, OutOfRangeValuesShowClampedAndStayInTheFileUnlessEdited) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  // 0 and 45 lie outside the ranges of their spin boxes, which show 1 and 30 instead.
  config_set_int(host.basic, "Output", "DelaySec", 0);
  config_set_int(host.basic, "Output", "RetryDelay", 45);
  // Written to disk first, so the file checked after OK holds the stored values rather than
  // defaults.
  host.SaveConfigs();
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  EXPECT_EQ(ui->streamDelaySec->value(), 1);
  EXPECT_EQ(ui->reconnectRetryDelay->value(), 30);
  EXPECT_FALSE(window->AnyChanged());

  // Another control of the page changes: the Advanced saver runs, the two keys stay.
  ui->colorSpace->setCurrentIndex(ui->colorSpace->currentIndex() == 0 ? 1 : 0);
  ASSERT_TRUE(window->AdvancedChangedFlag());
  window->show();
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  const QByteArray basic = ReadFile(host.BasicIni());
  // The clamped values shown were not written back; the file keeps 0 and 45.
  EXPECT_TRUE(basic.contains("DelaySec=0")) << basic.toStdString();
  EXPECT_TRUE(basic.contains("RetryDelay=45")) << basic.toStdString();

  // Edited, the shown values are written.
  auto* second = new OBSBasicSettings(&host);
  second->Form()->streamDelaySec->setValue(7);
  second->Form()->reconnectRetryDelay->setValue(12);
  second->show();
  QTest::mouseClick(second->Form()->pushButton_ok, Qt::LeftButton);
  const QByteArray edited = ReadFile(host.BasicIni());
  EXPECT_TRUE(edited.contains("DelaySec=7")) << edited.toStdString();
  EXPECT_TRUE(edited.contains("RetryDelay=12")) << edited.toStdString();
}

TEST(SettingsAdvanced, WhileVideoOutputRunsOnlyTheVideoGroupIsDisabled) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  // A consumer of libobs's video output makes it active, as a stream or a recording does.
  video_scale_info scale = {};
  scale.format = VIDEO_FORMAT_RGBA;
  scale.width = 64;
  scale.height = 36;
  obs_add_raw_video_callback(&scale, RawVideo, nullptr);
  ASSERT_TRUE(video_output_active(obs_get_video()));
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  EXPECT_FALSE(ui->advancedVideoContainer->isEnabled());
  EXPECT_TRUE(ui->groupBox_5->isEnabled());
  EXPECT_TRUE(ui->groupBox_7->isEnabled());
  EXPECT_FALSE(ui->videoPage->isEnabled());
  EXPECT_EQ(ui->videoMsg->text(), Locale("Basic.Settings.Video.CurrentlyActive"));
  // Other Advanced controls still register edits while video is active.
  ui->reconnectMaxRetries->setValue(9);
  EXPECT_TRUE(window->AdvancedChangedFlag());
  // Removed so later tests see inactive video output.
  obs_remove_raw_video_callback(RawVideo, nullptr);
}

TEST(SettingsAdvanced, VSyncResetFollowsDisableAndSaves) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  config_set_bool(host.global, "Video", "DisableOSXVSync", false);
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  // Reset is enabled only while the disable box is checked.
  EXPECT_FALSE(ui->resetOSXVSync->isEnabled());
  window->show();
  ui->disableOSXVSync->click();
  EXPECT_TRUE(ui->resetOSXVSync->isEnabled());
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_TRUE(ReadFile(host.GlobalIni()).contains("DisableOSXVSync=true"));
}

TEST(SettingsGeneral, UserThemeHidesTheDataThemeOfTheSameName) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  // The user folder holds "Default", "Mine" and a non-theme file; only .qss files are expected to
  // be listed.
  WriteFile(host.UserThemes() + "/Default.qss", "QWidget { }");
  WriteFile(host.UserThemes() + "/Mine.qss", "QWidget { }");
  WriteFile(host.UserThemes() + "/notes.txt", "not a theme");
  WriteFile(host.DataFolder() + "/themes/Dark.qss", "QWidget { }");
  host.theme = "Dark";
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  QStringList items = Items(ui->theme);
  // The user's "Default" hides any data theme of that name, so it appears once.
  EXPECT_EQ(items.count("Default"), 1);
  ASSERT_EQ(items.size(), 3) << items.join(",").toStdString();
  // User themes first (in listing order), then the data themes none hides.
  EXPECT_EQ(QSet<QString>(items.begin(), items.begin() + 2), QSet<QString>({"Default", "Mine"}));
  EXPECT_EQ(items[2], "Dark");
  EXPECT_EQ(ui->theme->currentText(), "Dark");
  EXPECT_TRUE(ui->theme->isHidden());
  EXPECT_TRUE(ui->labelTheme->isHidden());
  EXPECT_TRUE(ui->warnBeforeStreamStart->isHidden());
  EXPECT_TRUE(ui->warnBeforeStreamStop->isHidden());

  // Choosing the user's "Default" applies it at once; Cancel applies the saved theme again.
  const int index = ui->theme->findText("Default");
  ui->theme->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, so the signal is sent by hand to apply the theme.
  emit ui->theme->activated(index);
  ASSERT_FALSE(host.appliedThemes.empty());
  EXPECT_EQ(host.appliedThemes.back(), "Default");
  window->show();
  QTest::mouseClick(ui->pushButton_cancle, Qt::LeftButton);
  // Cancel applies the saved theme, "Dark", again and closes the window.
  EXPECT_EQ(host.appliedThemes.back(), "Dark");
  EXPECT_FALSE(window->isVisible());
}

TEST(SettingsGeneral, LanguagesAreSortedByDisplayNameWhateverTheSectionOrder) {
  SKIP_WITHOUT_PLUGINS();
  Host host;
  // Sections are out of order; the list is sorted by Name, and each item's data is its section
  // name.
  WriteFile(host.DataFolder() + "/locale.ini",
            "[zz-ZZ]\nName=Alpha\n\n[aa-AA]\nName=Zulu\n\n[mm-MM]\nName=Mike\n\n[en-US]\nName=English\n");
  host.locale = "mm-MM";
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  EXPECT_EQ(Items(ui->language), QStringList({"Alpha", "English", "Mike", "Zulu"}));
  EXPECT_EQ(ui->language->currentText(), "Mike");
  EXPECT_EQ(ui->language->currentData().toString(), "mm-MM");
  EXPECT_EQ(ui->language->itemData(0).toString(), "zz-ZZ");
  EXPECT_FALSE(window->GeneralChangedFlag());
}

TEST(SettingsGeneral, MissingLocaleIniLeavesTheListEmptyAndLogsAnError) {
  SKIP_WITHOUT_PLUGINS();
  Host::Options options;
  options.localeIni = false;
  Host host(options);
  // Cleared before the window is built so FindLog sees only its messages.
  ClearLog();
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  EXPECT_EQ(ui->language->count(), 0);
  EXPECT_GE(FindLog("Could not find locale.ini path"), 0);

  // A save of the page writes the warning keys but no language from the empty list.
  window->show();
  ui->warnBeforeStreamStart->click();
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  const QByteArray global = ReadFile(host.GlobalIni());
  EXPECT_TRUE(global.contains("WarnBeforeStartingStream=true")) << global.toStdString();
  // The empty list yields no Language key, while the warning key is still saved.
  EXPECT_FALSE(global.contains("Language=")) << global.toStdString();
}
