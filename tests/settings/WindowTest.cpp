// The settings window as a whole: opening state, the AAC boxes, saving with
// OK, Escape and Cancel, and the question when the window is closed otherwise.
#include <gtest/gtest.h>
#include <obs.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <cstdlib>

#include "AACBitrates.h"
#include "SettingsTestEnv.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

using namespace settings_test;

namespace {

// The simple-mode audio bitrate box and the four track boxes of advanced mode, which all share one
// list.
std::vector<QComboBox*> AacBoxes(Ui_OBSBasicSettings* ui) {
  return {ui->simpleOutputABitrate, ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
          ui->advOutTrack4Bitrate};
}

QStringList Items(QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Selects the other item of a two-item box as a user would (marks the control).
void ChooseOther(QComboBox* box) { box->setCurrentIndex(box->currentIndex() == 0 ? 1 : 0); }

// The separator line expected in the log directly after the "Settings changed" line.
const char* const kHyphens = "------------------------------------------------";

}  // namespace

TEST(SettingsWindow, OpensOnTheStreamPageWithApplyDisabledAndNoPageMarked) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();

  // The window is expected to open at a fixed size, with no maximize button and with customized
  // title-bar hints.
  EXPECT_EQ(window->size(), QSize(771, 575));
  EXPECT_EQ(window->windowTitle(), Locale("Settings"));
  EXPECT_NE(Locale("Settings"), QString("Settings.missing"));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::CustomizeWindowHint);
  // Row 1 and page 1 are the Stream page, which the window opens on.
  EXPECT_EQ(ui->listWidget->currentRow(), 1);
  EXPECT_EQ(ui->settingsPages->currentIndex(), 1);
  // The hotkey row and its page are hidden, yet still counted among the seven rows.
  EXPECT_TRUE(ui->listWidget->item(5)->isHidden());
  EXPECT_TRUE(ui->hotkeyPage->isHidden());
  EXPECT_EQ(ui->listWidget->count(), 7);
  // Every row, hidden or not, is expected to have the same 140x40 size hint.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ui->listWidget->item(i)->sizeHint(), QSize(140, 40));
  EXPECT_TRUE(ui->pushButton_close->isHidden());
  // The renderer and adapter controls are null pointers in the form.
  EXPECT_EQ(ui->rendererLabel, nullptr);
  EXPECT_EQ(ui->renderer, nullptr);
  EXPECT_EQ(ui->adapterLabel, nullptr);
  EXPECT_EQ(ui->adapter, nullptr);

  // The loaders changed many controls (emitting their signals), yet nothing is marked.
  EXPECT_FALSE(ui->pushButton_apply->isEnabled());
  EXPECT_FALSE(window->AnyChanged());
  EXPECT_FALSE(ui->colorSpace->property("changed").toBool());
  EXPECT_FALSE(ui->language->property("changed").toBool());

  // Switching rows switches pages through the form's connection.
  ui->listWidget->setCurrentRow(4);
  EXPECT_EQ(ui->settingsPages->currentIndex(), 4);
}

TEST(SettingsWindow, AacBoxesListOurEncodersBitratesWithTheirNames) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  const AACBitrateMap& map = GetAACEncoderBitrateMap();
  ASSERT_FALSE(map.empty());
  QStringList expected;
  // The expected items are the map's bitrates in its own iteration order.
  for (const auto& entry : map) expected << QString::number(entry.first);
  for (QComboBox* box : AacBoxes(window->Form())) {
    SCOPED_TRACE(box->objectName().toStdString());
    EXPECT_EQ(Items(box), expected);
    for (int i = 0; i < box->count(); ++i) {
      // map.at throws on a bitrate that is not in the map, so every item must be a key. Its
      // tooltip must be that encoder's display name.
      const char* encoder = map.at(box->itemText(i).toInt());
      EXPECT_EQ(box->itemData(i, Qt::ToolTipRole).toString(), QString::fromUtf8(obs_encoder_get_display_name(encoder)));
    }
  }
}

// Runs as its own test process with SETTINGS_TEST_NO_PLUGINS (no AAC encoder loaded).
TEST(SettingsWindowNoAacEncoder, AacBoxesKeepTheFormsItems) {
  // The condition is the inverse of the other tests, so this one runs only in the process that
  // loads no plugins.
  if (!std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  ASSERT_TRUE(GetAACEncoderBitrateMap().empty());
  // The items built into the form are kept when no AAC encoder is loaded, and 192 stays selected.
  const QStringList formItems = {"32", "48", "64", "80", "96", "112", "128", "160", "192", "256", "320"};
  for (QComboBox* box : AacBoxes(window->Form())) {
    SCOPED_TRACE(box->objectName().toStdString());
    EXPECT_EQ(Items(box), formItems);
    EXPECT_EQ(box->currentText(), "192");
  }
}

TEST(SettingsWindow, OkWritesLanguageWarningKeysAndColorSpaceLogsAndResetsVideoOnce) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  host.locale = "en-US";
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  ClearLog();

  // The language combo must hold exactly two entries for ChooseOther to pick the other one.
  ASSERT_EQ(ui->language->count(), 2);
  ChooseOther(ui->language);
  const QString chosenCode = ui->language->currentData().toString();
  ChooseOther(ui->colorSpace);
  const QString chosenSpace = ui->colorSpace->currentText();
  EXPECT_TRUE(window->GeneralChangedFlag());
  EXPECT_TRUE(window->AdvancedChangedFlag());
  EXPECT_TRUE(ui->pushButton_apply->isEnabled());

  window->show();
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->AnyChanged());
  EXPECT_FALSE(ui->pushButton_apply->isEnabled());

  const QByteArray global = ReadFile(host.GlobalIni());
  EXPECT_TRUE(global.contains("Language=" + chosenCode.toUtf8())) << global.toStdString();
  // Both warning keys are expected to be written as false on OK even though the test never touches
  // them, while Theme is expected not to be written at all.
  EXPECT_TRUE(global.contains("WarnBeforeStartingStream=false")) << global.toStdString();
  EXPECT_TRUE(global.contains("WarnBeforeStoppingStream=false")) << global.toStdString();
  EXPECT_FALSE(global.contains("Theme=")) << global.toStdString();
  const QByteArray basic = ReadFile(host.BasicIni());
  EXPECT_TRUE(basic.contains("ColorSpace=" + chosenSpace.toUtf8())) << basic.toStdString();

  // The change line names the general and advanced pages, and the separator must follow on the
  // very next log line.
  const int changed = FindLog("Settings changed (general, advanced)");
  ASSERT_GE(changed, 0);
  ASSERT_LT(changed + 1, static_cast<int>(Log().size()));
  EXPECT_EQ(Log()[changed + 1], kHyphens);
  // OK is expected to reset video once and to save the project once.
  EXPECT_EQ(host.resets, 1);
  EXPECT_EQ(host.projectSaves, 1);
}

TEST(SettingsWindow, OkWithNothingChangedRewritesBothFilesAndLogsNothing) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  config_set_string(host.basic, "Output", "Mode", "Advanced");  // libobs writes no empty file
  auto* window = new OBSBasicSettings(&host);
  // Both files are deleted after the window has loaded, so only OK can bring them back.
  QFile::remove(host.BasicIni());
  QFile::remove(host.GlobalIni());
  ClearLog();
  window->show();
  QTest::mouseClick(window->Form()->pushButton_ok, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(QFile::exists(host.BasicIni()));
  EXPECT_TRUE(QFile::exists(host.GlobalIni()));
  EXPECT_EQ(host.projectSaves, 1);
  // With nothing changed, OK still saves the project once but does not reset video and logs no
  // change.
  EXPECT_EQ(host.resets, 0);
  EXPECT_EQ(FindLog("Settings changed"), -1);
  EXPECT_EQ(FindLog(kHyphens), -1);
}

TEST(SettingsWindow, ApplySavesAndKeepsTheWindowOpen) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  ui->streamDelayEnable->click();
  ASSERT_TRUE(ui->pushButton_apply->isEnabled());
  // Apply saves and clears the flags but leaves the window open.
  QTest::mouseClick(ui->pushButton_apply, Qt::LeftButton);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(ui->pushButton_apply->isEnabled());
  EXPECT_FALSE(window->AnyChanged());
  EXPECT_TRUE(ReadFile(host.BasicIni()).contains("DelayEnable=true"));
}

TEST(SettingsWindow, EscapeDropsPendingEditsAndAppliesTheSavedThemeAgain) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  // The files are saved first so the test can compare their bytes after Escape.
  host.SaveConfigs();
  const QByteArray basicBefore = ReadFile(host.BasicIni());
  const QByteArray globalBefore = ReadFile(host.GlobalIni());
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  ChooseOther(ui->language);
  ChooseOther(ui->colorFormat);
  ui->streamDelayEnable->click();
  ASSERT_TRUE(window->AnyChanged());

  // Escape closes the window without asking, since no modal widget is left open, and neither file
  // changes.
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(ReadFile(host.BasicIni()), basicBefore);
  EXPECT_EQ(ReadFile(host.GlobalIni()), globalBefore);
  // The theme saved in the config, Default, is applied again after Escape.
  ASSERT_FALSE(host.appliedThemes.empty());
  EXPECT_EQ(host.appliedThemes.back(), "Default");
  EXPECT_EQ(host.projectSaves, 0);
}

TEST(SettingsWindow, ReturnSavesAsOk) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  window->show();
  // The click turns reconnect off, and Return is expected to save that as OK would.
  window->Form()->reconnectEnable->click();
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(ReadFile(host.BasicIni()).contains("Reconnect=false"));
}

// Closing by other means (the title bar's button) with pending edits asks first.
struct CloseCase {
  // The button that the confirmation box is answered with.
  QMessageBox::StandardButton answer;
  // Whether the window is expected to be visible after close().
  bool staysOpen;
  // Whether basic.ini is expected to hold the toggled delay value.
  bool saved;
};

class SettingsWindowClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(SettingsWindowClose, AsksAndFollowsTheAnswer) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  const CloseCase c = GetParam();
  Host host;
  host.SaveConfigs();
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  // The original state decides which DelayEnable value a save would write.
  const bool wasEnabled = ui->streamDelayEnable->isChecked();
  ui->streamDelayEnable->click();
  ASSERT_TRUE(window->AdvancedChangedFlag());

  QString title, text;
  // Handles the confirmation box when it appears: records its title and text, checks that it has
  // Yes, No and Cancel, then clicks the case's answer.
  Answer<QMessageBox> answer([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    EXPECT_NE(box->button(QMessageBox::Yes), nullptr);
    EXPECT_NE(box->button(QMessageBox::No), nullptr);
    EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
    box->button(c.answer)->click();
  });
  // close() takes the path of the title bar's button, not the path of OK, Escape or Cancel.
  window->close();
  EXPECT_TRUE(answer.answered());
  EXPECT_EQ(title, Locale("Basic.Settings.ConfirmTitle"));
  EXPECT_EQ(text, Locale("Basic.Settings.Confirm"));
  EXPECT_EQ(window->isVisible(), c.staysOpen);
  // Only Cancel keeps the page flag and Apply enabled; No and Yes both clear them.
  EXPECT_EQ(window->AdvancedChangedFlag(), c.staysOpen);
  EXPECT_EQ(ui->pushButton_apply->isEnabled(), c.staysOpen);
  EXPECT_EQ(ReadFile(host.BasicIni()).contains(wasEnabled ? "DelayEnable=false" : "DelayEnable=true"), c.saved);
  if (c.answer == QMessageBox::No) {
    // After No, the checkbox shows the value reloaded from the saved file.
    EXPECT_EQ(ui->streamDelayEnable->isChecked(), wasEnabled);  // reloaded from the file
  }
  if (c.answer == QMessageBox::Cancel) {
    // After Cancel, the pending click is still shown.
    EXPECT_NE(ui->streamDelayEnable->isChecked(), wasEnabled);
  }
}

// Cancel stays open with nothing saved; No closes without saving; Yes closes and saves.
INSTANTIATE_TEST_SUITE_P(Answers, SettingsWindowClose,
                         ::testing::Values(CloseCase{QMessageBox::Cancel, true, false},
                                           CloseCase{QMessageBox::No, false, false},
                                           CloseCase{QMessageBox::Yes, false, true}));

// With no pending edits, close() is expected to close the window straight away.
TEST(SettingsWindow, CloseWithoutPendingEditsDoesNotAsk) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  auto* window = new OBSBasicSettings(&host);
  window->show();
  window->close();
  EXPECT_FALSE(window->isVisible());
}

TEST(SettingsWindow, AFailedWriteIsLoggedAsAnErrorAndTheWindowStillCloses) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  Host host;
  // Advanced mode gives basic.ini content, so the saves in this test have something to write.
  config_set_string(host.basic, "Output", "Mode", "Advanced");
  host.SaveConfigs();
  // The temporary file's name is taken by a folder: the safe save of basic.ini fails.
  ASSERT_TRUE(QDir().mkpath(host.BasicIni() + ".tmp"));
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  window->show();
  ui->streamDelayEnable->click();
  ClearLog();
  // OK still closes the window and clears the flags when basic.ini cannot be written.
  QTest::mouseClick(ui->pushButton_ok, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->AnyChanged());
  // The error is logged for basic.ini only, and global.ini is still saved.
  EXPECT_GE(FindLog("Settings: failed to save basic.ini"), 0);
  EXPECT_EQ(FindLog("Settings: failed to save global.ini"), -1);
  // The change of the advanced page is logged even though its write failed.
  EXPECT_GE(FindLog("Settings changed (advanced)"), 0);
}
