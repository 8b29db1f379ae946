// The live studio's settings window: the lossless question is the studio's
// styled message box with "Yes" and "No"; "No" or closing it reverts.
#include <gtest/gtest.h>
#include <obs.hpp>
#include <util/config-file.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "MsgBoxDialog.h"
#include "SettingsTestEnv.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

using namespace settings_test;

// Each reply runs with a fresh host and window.
TEST(SettingsOutputLive, TheLosslessQuestionIsAStyledBoxAndNoOrClosingReverts) {
  enum class Reply { Yes, No, Close };
  for (const Reply reply : {Reply::Yes, Reply::No, Reply::Close}) {
    SCOPED_TRACE(static_cast<int>(reply));
    Host host;
    // Set before the window is built, so the quality box starts at HQ.
    config_set_string(host.basic, "SimpleOutput", "RecQuality", "HQ");
    auto* window = new OBSBasicSettings(&host);
    Ui_OBSBasicSettings* ui = window->Form();
    window->show();
    // Both indexes are looked up by item data.
    const int hq = ui->simpleOutRecQuality->findData("HQ");
    const int lossless = ui->simpleOutRecQuality->findData("Lossless");
    ASSERT_EQ(ui->simpleOutRecQuality->currentIndex(), hq);

    QString title, text, yes, no;
    // Runs when the box opens: records its title, text and button labels, expects BtnMode 1, then
    // gives the reply for this round.
    Answer<MsgBoxDialog> answer([&](MsgBoxDialog* box) {
      title = box->findChild<QLabel*>("title")->text();
      text = box->findChild<QLabel*>("info")->text();
      yes = box->findChild<QPushButton*>("okBtn")->text();
      no = box->findChild<QPushButton*>("cancelBtn")->text();
      EXPECT_EQ(box->BtnMode(), 1);
      switch (reply) {
        case Reply::Yes: box->findChild<QPushButton*>("okBtn")->click(); break;
        case Reply::No: box->findChild<QPushButton*>("cancelBtn")->click(); break;
        case Reply::Close: box->close(); break;
      }
    });
    // Picking Lossless opens the question, which has been answered by the time the call returns.
    ui->simpleOutRecQuality->setCurrentIndex(lossless);
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(title, Locale("Basic.Settings.Output.Simple.Warn.Lossless.Title"));
    // The text is the warning, a blank line, then the message.
    EXPECT_EQ(text, Locale("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" +
                        Locale("Basic.Settings.Output.Simple.Warn.Lossless.Msg"));
    EXPECT_EQ(yes, Locale("Yes"));
    EXPECT_EQ(no, Locale("No"));

    // Closes any further box; none may open, because reverting the choice must not ask again.
    Answer<MsgBoxDialog> second([](MsgBoxDialog* box) { box->close(); });
    // Yes keeps Lossless; No and closing the box both go back to HQ.
    const int expected = reply == Reply::Yes ? lossless : hq;
    EXPECT_TRUE(WaitUntil([&] { return ui->simpleOutRecQuality->currentIndex() == expected; }));
    // Checked again after draining events so the result holds and is not reverted later.
    DrainEvents();
    EXPECT_EQ(ui->simpleOutRecQuality->currentIndex(), expected);
    EXPECT_FALSE(second.answered());
  }
}

// Closing the live studio's settings window with pending edits: the styled
// box with "Yes" and "No"; Yes saves and closes, No or closing the box keeps
// the window open with its changes pending. The window stays on top.
TEST(SettingsWindowLive, ClosingWithPendingEditsAsksYesOrNoAndNoKeepsTheWindowOpen) {
  enum class Reply { Yes, No, Close };
  for (const Reply reply : {Reply::Yes, Reply::No, Reply::Close}) {
    SCOPED_TRACE(static_cast<int>(reply));
    Host host;
    // Configs are saved before the window opens, so the file check below sees only what closing
    // the window writes.
    host.SaveConfigs();
    auto* window = new OBSBasicSettings(&host);
    Ui_OBSBasicSettings* ui = window->Form();
    window->show();
    // The window must carry WindowStaysOnTopHint.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const bool wasEnabled = ui->streamDelayEnable->isChecked();
    // Toggling stream delay marks the advanced page changed.
    ui->streamDelayEnable->click();
    ASSERT_TRUE(window->AdvancedChangedFlag());

    QString title, text, yes, no;
    Answer<MsgBoxDialog> answer([&](MsgBoxDialog* box) {
      title = box->findChild<QLabel*>("title")->text();
      text = box->findChild<QLabel*>("info")->text();
      yes = box->findChild<QPushButton*>("okBtn")->text();
      no = box->findChild<QPushButton*>("cancelBtn")->text();
      EXPECT_EQ(box->BtnMode(), 1);
      switch (reply) {
        case Reply::Yes: box->findChild<QPushButton*>("okBtn")->click(); break;
        case Reply::No: box->findChild<QPushButton*>("cancelBtn")->click(); break;
        case Reply::Close: box->close(); break;
      }
    });
    // Closing with a pending edit opens the confirm box.
    window->close();
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(title, Locale("Basic.Settings.ConfirmTitle"));
    EXPECT_EQ(text, Locale("Basic.Settings.Confirm"));
    EXPECT_EQ(yes, Locale("Yes"));
    EXPECT_EQ(no, Locale("No"));
    // Yes hides the window, clears the flag, disables Apply and writes the toggled value; No or
    // closing the box keeps all of that pending.
    const bool staysOpen = reply != Reply::Yes;
    EXPECT_EQ(window->isVisible(), staysOpen);
    EXPECT_EQ(window->AdvancedChangedFlag(), staysOpen);
    EXPECT_EQ(ui->pushButton_apply->isEnabled(), staysOpen);
    // The written value is the opposite of the starting state.
    EXPECT_EQ(ReadFile(host.BasicIni()).contains(wasEnabled ? "DelayEnable=false" : "DelayEnable=true"), !staysOpen);
    // The pending edit is kept, not reloaded.
    EXPECT_NE(ui->streamDelayEnable->isChecked(), wasEnabled);
    // Deleted by hand whatever the reply was.
    delete window;
  }
}
