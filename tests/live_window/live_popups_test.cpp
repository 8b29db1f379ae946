// Tips, toast and the styled dialogs, with the live-session window and the
// fake host in the process (the share guide's close button reaches both).
// The worker pool runs at a tenth of real time: the toast hides 500 ms
// after it is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

#include "ErrorNotifyDialog.h"
#include "HoverTipsWidget.h"
#include "HoverToastWidget.h"
#include "LiveWindowHarness.h"
#include "MsgBoxDialog.h"
#include "OBSApp.h"
#include "obs/base/task_pool.h"
#include "support/test_loop.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Looks up a key in the app's string table and decodes it as UTF-8, so each expectation compares
// against the same localized text the widget shows.
QString Text(const char* key) { return QString::fromUtf8(pellum::live_test::App()->GetString(key)); }
// Scales the five-second hide delay by the pool's time scale, so at a scale of 0.1 this is 5000 *
// 0.1 = 500 ms; the cast drops any fraction.
std::chrono::milliseconds ToastHide() {
  return std::chrono::milliseconds(static_cast<int64_t>(5000 * task_pool::TimeScale()));
}
// Truncates a clock duration to whole milliseconds so elapsed time can be compared with
// ToastHide().count().
long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// ---- Tips ---------------------------------------------------------------------

struct TipsCase {
  // Passed to SetStype; picture is the file name expected in the contents' style sheet, key names
  // the expected label text, and margins are the expected margins of the contents layout.
  int type;
  const char* picture;
  const char* key;
  QMargins margins;
};

// Each case uses a fresh widget, which starts as type 5 at 240 x 78 before SetStype. Types 2 and 3
// share one text key but differ in picture and margins.
TEST(HoverTipsTest, EachTypeGetsItsPictureTextMarginsAndCloseButton) {
  const TipsCase cases[] = {
      {0, "start_btn_tips.png", "Sorvi.StartButtonTips", {18, 28, 18, 13}},
      {1, "multi_mic_tips.png", "Sorvi.MultiMicButtonTips", {18, 13, 18, 28}},
      {2, "start_btn_tips.png", "Sorvi.NoMicHintTips_Mac", {18, 28, 18, 13}},
      {3, "multi_mic_tips.png", "Sorvi.NoMicHintTips_Mac", {18, 13, 18, 28}},
      {4, "start_btn_tips.png", "Sorvi.ShareLiveGuide", {18, 20, 18, 13}},
  };
  for (const TipsCase& c : cases) {
    HoverTipsWidget tips;
    EXPECT_EQ(5, tips.Type());
    EXPECT_EQ(QSize(240, 78), tips.size());
    tips.SetStype(c.type);
    SCOPED_TRACE(c.type);
    auto* contents = tips.findChild<QWidget*>("widgetContents");
    auto* label = tips.findChild<QLabel*>("timeLabel");
    auto* close = tips.findChild<QPushButton*>("closeBtn");
    ASSERT_TRUE(contents && label && close);
    EXPECT_TRUE(contents->styleSheet().contains(QString(":/res/images/") + c.picture)) << contents->styleSheet().toStdString();
    EXPECT_EQ(Text(c.key), label->text());
    EXPECT_EQ(c.margins, contents->layout()->contentsMargins());
    // Only the share guide, type 4, shows its close button; every other listed type keeps it
    // hidden.
    EXPECT_EQ(c.type != 4, close->isHidden());
    EXPECT_LE(close->maximumWidth(), 16);
    EXPECT_TRUE(label->wordWrap());
  }
  // An unknown type is still stored. It gets the same margins as types 0 and 2, and its close
  // button collapses to zero width.
  HoverTipsWidget unknown;
  unknown.SetStype(9);
  EXPECT_EQ(9, unknown.Type());
  EXPECT_EQ(QMargins(18, 28, 18, 13), unknown.findChild<QWidget*>("widgetContents")->layout()->contentsMargins());
  EXPECT_EQ(0, unknown.findChild<QPushButton*>("closeBtn")->maximumWidth());
}

TEST(HoverTipsTest, LeftClickHidesAllButTheShareGuideAndFocusOutHidesAll) {
  for (int type = 0; type <= 4; ++type) {
    SCOPED_TRACE(type);
    HoverTipsWidget tips;
    tips.SetStype(type);
    tips.ShowAt(300, 200);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tips));
    EXPECT_EQ(QPoint(300, 200), tips.pos());
    // A right click must be ignored, so the widget is still visible when the left click is tried.
    QTest::mouseClick(&tips, Qt::RightButton, {}, QPoint(120, 40));
    EXPECT_TRUE(tips.isVisible());
    QTest::mouseClick(&tips, Qt::LeftButton, {}, QPoint(120, 40));
    EXPECT_EQ(type == 4, tips.isVisible());
    // Shown again because the left click hid types 0 to 3; the focus-out check then starts from a
    // visible widget for every type, the guide included.
    tips.ShowAt(300, 200);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&tips, &out);
    EXPECT_FALSE(tips.isVisible());
  }
}

TEST(HoverTipsTest, ShareGuideCloseHidesTheGuideEverywhereAndTellsTheHost) {
  // Waits for the fake host to have a client, so the frame sent on close has somewhere to go.
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  // Compared against a baseline rather than zero because the window is shared by every test in the
  // process.
  const int before = Window()->ShareGuideCloseCount();
  HoverTipsWidget other;
  other.SetStype(1);
  other.findChild<QPushButton*>("closeBtn")->click();  // not the share guide: nothing
  EXPECT_EQ(before, Window()->ShareGuideCloseCount());

  HoverTipsWidget guide;
  guide.SetStype(4);
  guide.ShowAt(100, 100);
  // Clearing old frames means WaitForCommand can only match what this close sends.
  Host().ClearFrames();
  QTest::mouseClick(guide.findChild<QPushButton*>("closeBtn"), Qt::LeftButton);
  EXPECT_EQ(before + 1, Window()->ShareGuideCloseCount());
  // The close must reach the host as command 508 with exactly this JSON payload, and go_key must
  // be empty.
  auto frame = Host().WaitForCommand(508);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(R"({"gm_key":"share_and_start_tip_close","go_key":""})", frame->payload);
}

// ---- Toast --------------------------------------------------------------------

QColor BackgroundOf(HoverToastWidget& toast) {
  QWidget* contents = toast.findChild<QWidget*>("widgetContents");
  // Grabbing renders the contents widget to an image, so the sampled colour is what the applied
  // style sheet actually paints.
  const QImage image = contents->grab().toImage();
  // Inside the right margin, clear of the icon, the text and the corners.
  return image.pixelColor(image.width() - 6, image.height() / 2);
}

TEST(HoverToastTest, SizeFollowsTheTextInTheLabelsFont) {
  HoverToastWidget toast;
  toast.SetText("short");
  QLabel* label = toast.ToastLabel();
  // The toast's width is the label font's advance for the text plus 60 pixels. For example, a text
  // 30 px wide gives a width of 90, while the height stays 42 for any text.
  EXPECT_EQ(QFontMetrics(label->font()).horizontalAdvance("short") + 60, toast.width());
  EXPECT_EQ(42, toast.height());
  const int shortWidth = toast.width();
  const QString longer = "a much longer notice than the first one";
  toast.SetText(longer);
  EXPECT_EQ(QFontMetrics(label->font()).horizontalAdvance(longer) + 60, toast.width());
  EXPECT_GT(toast.width(), shortWidth);
  EXPECT_EQ(42, toast.height());
}

TEST(HoverToastTest, HidesFiveSecondsAfterShowAndAnEarlierHideIsNotCancelled) {
  HoverToastWidget toast;
  toast.SetText("notice");
  auto shown = Clock::now();
  toast.ShowAt(200, 100, true);
  EXPECT_TRUE(toast.isVisible());
  EXPECT_EQ(QPoint(200, 100), toast.pos());
  // A loaded machine may stretch the delay, never shorten it.
  ASSERT_TRUE(WaitFor([&] { return !toast.isVisible(); }));
  // Allows 5 percent slack for timer and clock granularity: at 500 ms the bound is 500 * 95 / 100
  // = 475 ms.
  EXPECT_GE(Ms(Clock::now() - shown), ToastHide().count() * 95 / 100);
  // HidesDue counts the hide timers that have fired, one for each show.
  EXPECT_EQ(1, toast.HidesDue());

  // Shown twice: the second show leaves the first one's hide due, so the
  // toast hides no later than five seconds after the first show, and the
  // second show's hide still comes (it finds the toast hidden already).
  shown = Clock::now();
  toast.ShowAt(200, 100, true);
  toast.ShowAt(200, 100, true);
  ASSERT_TRUE(WaitFor([&] { return !toast.isVisible(); }));
  EXPECT_GE(Ms(Clock::now() - shown), ToastHide().count() * 95 / 100);
  // Three hides are now due: one from the first show above and one from each of the two shows
  // here.
  ASSERT_TRUE(WaitFor([&] { return toast.HidesDue() == 3; })) << toast.HidesDue();
  EXPECT_FALSE(toast.isVisible());
}

TEST(HoverToastTest, DeletedBeforeItsHideIsDue) {
  // Allocated on the heap so it can be deleted while its hide timer is still pending.
  QPointer<HoverToastWidget> toast = new HoverToastWidget;
  toast->SetText("gone");
  toast->ShowAt(10, 10, false);
  delete toast.data();
  // The pending hide comes due with nothing to hide; a second toast shown
  // after it proves the loop ran past that point.
  HoverToastWidget later;
  later.SetText("later");
  later.ShowAt(10, 10, false);
  ASSERT_TRUE(WaitFor([&] { return !later.isVisible(); }));
}

// A new toast uses the failure colour and icon. After SetSuccessMode, every later show keeps the
// success look.
TEST(HoverToastTest, FailureStyleByDefaultSuccessStyleForEveryLaterShow) {
  HoverToastWidget toast;
  toast.SetText("styled");
  toast.ShowAt(100, 100, true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&toast));
  EXPECT_EQ(QColor("#FFF0F0"), BackgroundOf(toast));
  QLabel* icon = toast.findChild<QLabel*>("iconLabel");
  ASSERT_NE(nullptr, icon);
  // Pixmaps are converted to images so the comparison is on pixel content.
  EXPECT_EQ(QPixmap(":/res/images/failed_toast.png").toImage(), icon->pixmap()->toImage());
  toast.SetSuccessMode();
  // Two shows prove that showing again does not reset the success look.
  for (int show = 0; show < 2; ++show) {
    toast.ShowAt(100, 100, true);
    EXPECT_EQ(QColor("#EBFAF1"), BackgroundOf(toast));
    EXPECT_EQ(QPixmap(":/res/images/success_toast.png").toImage(), icon->pixmap()->toImage());
    // Waiting for the hide between shows means each show starts from a hidden toast.
    ASSERT_TRUE(WaitFor([&] { return !toast.isVisible(); }));
  }
}

// ---- ErrorNotifyDialog --------------------------------------------------------

TEST(ErrorNotifyDialogTest, CopyPutsPlainLinesOnTheClipboardAndShowsTheCopyToast) {
  // Held by a QPointer because it is deleted explicitly later, while its copy toast is still
  // pending.
  QPointer<ErrorNotifyDialog> dialog = new ErrorNotifyDialog;
  // Each line is copied followed by a newline, with &nbsp; turned into a space, so {"l1",
  // "a&nbsp;b"} becomes "l1\na b\n". Non-empty content leaves the height at 350.
  dialog->SetCopyContent({"l1", "a&nbsp;b"});
  EXPECT_EQ(350, dialog->height());
  dialog->move(300, 200);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  // The copy toast does not exist until the first copy.
  EXPECT_EQ(nullptr, dialog->CopyToast());
  QTest::mouseClick(dialog->findChild<QPushButton*>("copyBtn"), Qt::LeftButton);
  EXPECT_EQ("l1\na b\n", QApplication::clipboard()->text(QClipboard::Clipboard).toStdString());
  HoverToastWidget* toast = dialog->CopyToast();
  ASSERT_NE(nullptr, toast);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(Text("Sorvi.CopySuccess"), toast->ToastLabel()->text());
  const QRect own = dialog->geometry();
  // The toast is centred over the dialog, 25 px below its top edge. For a 420 px dialog at x 300
  // and a 100 px toast, x = 300 + (420 - 100) / 2 = 460.
  EXPECT_EQ(QPoint(own.left() + (own.width() - toast->width()) / 2, own.top() + 25), toast->pos());
  // The toast dies with its dialog before its hide is due.
  delete dialog.data();
  // A second toast that hides proves the loop ran past the deleted toast's due hide.
  HoverToastWidget later;
  later.ShowAt(0, 0, false);
  ASSERT_TRUE(WaitFor([&] { return !later.isVisible(); }));
}

// Each height is fixed by setting both the minimum and the maximum to it. Both spacers take 20x20
// at 210, 20x30 at 229 and 230, and 20x5 at 180.
TEST(ErrorNotifyDialogTest, WindowHeightAndSpacers) {
  struct Case {
    int height;
    QSize spacer;
  } cases[] = {{210, {20, 20}}, {229, {20, 30}}, {230, {20, 30}}, {180, {20, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    ErrorNotifyDialog dialog;
    dialog.SetWndHeight(c.height);
    EXPECT_EQ(c.spacer, dialog.TopSpacer()->sizeHint());
    EXPECT_EQ(c.spacer, dialog.BottomSpacer()->sizeHint());
    EXPECT_EQ(c.height, dialog.minimumHeight());
    EXPECT_EQ(c.height, dialog.maximumHeight());
  }
}

TEST(ErrorNotifyDialogTest, SingleButtonModeAndEmptyCopyContent) {
  ErrorNotifyDialog dialog;
  // Empty copy content hides the copy area and caps the height at 213.
  dialog.SetCopyContent({});
  EXPECT_EQ(213, dialog.maximumHeight());
  EXPECT_TRUE(dialog.findChild<QWidget*>("copyWidget")->isHidden());
  // In single-button mode the cancel button is hidden, and ok takes the given text, a fixed width
  // of 96 and an x position of 300.
  dialog.SingleBtnMode(0, "Got it");
  auto* ok = dialog.findChild<QPushButton*>("okBtn");
  EXPECT_TRUE(dialog.findChild<QPushButton*>("cancelBtn")->isHidden());
  EXPECT_EQ("Got it", ok->text().toStdString());
  EXPECT_EQ(96, ok->width());
  EXPECT_EQ(96, ok->maximumWidth());
  EXPECT_EQ(300, ok->x());
}

TEST(ErrorNotifyDialogTest, FormAndResultCodes) {
  ErrorNotifyDialog form;
  EXPECT_EQ("ErrorNotifyDialog", form.objectName().toStdString());
  EXPECT_EQ("Dialog", form.windowTitle().toStdString());
  EXPECT_EQ(QSize(420, 350), form.size());
  EXPECT_EQ(Qt::WindowModal, form.windowModality());
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form.testAttribute(Qt::WA_TranslucentBackground));
  // This is the ok button's geometry straight from the form, before any button mode is applied.
  EXPECT_EQ(QRect(225, 8, 76, 36), form.findChild<QPushButton*>("okBtn")->geometry());
  struct Case {
    const char* button;
    int result;
  } cases[] = {{"okBtn", QDialog::Accepted}, {"cancelBtn", QDialog::Rejected}, {"closeBtn", QDialog::Rejected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ErrorNotifyDialog dialog;
    // A zero-delay single shot runs only once exec has started its own event loop, so the click
    // lands on a running dialog and ends exec with that button's result. The close button rejects
    // just as cancel does.
    QTimer::singleShot(0, &dialog, [&dialog, &c] { dialog.findChild<QPushButton*>(c.button)->click(); });
    EXPECT_EQ(c.result, dialog.exec());
  }
}

// ---- MsgBoxDialog -------------------------------------------------------------

int ExecWithClick(MsgBoxDialog& box, const char* button) {
  // The box is the timer's context, so the lambda is dropped if the box is destroyed first.
  QTimer::singleShot(0, &box, [&box, button] {
    QPushButton* target = box.findChild<QPushButton*>(button);
    // A hidden button receives no mouse events, so hidden buttons are triggered through click()
    // instead of a simulated press.
    if (target->isVisible())
      QTest::mouseClick(target, Qt::LeftButton);
    else
      target->click();  // the hidden title close button
  });
  return box.exec();
}

// Ok returns 2 and cancel 1 in mode 2. Ok returns 1 in modes 0 and 1, and cancel returns 0 in mode
// 1. Both close buttons return 0 in every mode.
TEST(MsgBoxDialogTest, ResultCodesFollowTheButtonMode) {
  struct Case {
    int mode;
    const char* button;
    int result;
  } cases[] = {
      {2, "okBtn", 2},    {2, "cancelBtn", 1},       {2, "closeBtn", 0}, {2, "pushbt_main_close_mac", 0},
      {1, "okBtn", 1},    {1, "cancelBtn", 0},       {1, "closeBtn", 0}, {1, "pushbt_main_close_mac", 0},
      {0, "okBtn", 1},    {0, "pushbt_main_close_mac", 0}, {0, "closeBtn", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.button);
    MsgBoxDialog box;
    // An empty text list leaves the buttons' default labels in place.
    box.SetBtnMode(c.mode, {});
    EXPECT_TRUE(box.findChild<QPushButton*>("closeBtn")->isHidden());
    EXPECT_EQ(c.result, ExecWithClick(box, c.button));
  }
}

TEST(MsgBoxDialogTest, ButtonsAndTextsByMode) {
  MsgBoxDialog zero;
  zero.SetBtnMode(0, {"Fine"});
  EXPECT_TRUE(zero.findChild<QPushButton*>("cancelBtn")->isHidden());
  EXPECT_EQ("Fine", zero.findChild<QPushButton*>("okBtn")->text().toStdString());

  MsgBoxDialog one;
  one.SetBtnMode(1, {"A"});
  EXPECT_FALSE(one.findChild<QPushButton*>("cancelBtn")->isHidden());
  // Mode 1 ignores the given text and labels its buttons OK and Cancel.
  EXPECT_EQ("OK", one.findChild<QPushButton*>("okBtn")->text().toStdString());
  EXPECT_EQ("Cancel", one.findChild<QPushButton*>("cancelBtn")->text().toStdString());

  MsgBoxDialog two;
  two.SetBtnMode(2, {"Yes", "No"});
  EXPECT_EQ("Yes", two.findChild<QPushButton*>("okBtn")->text().toStdString());
  EXPECT_EQ("No", two.findChild<QPushButton*>("cancelBtn")->text().toStdString());
  two.SetBtnMode(7, {"X", "Y"});  // stored, buttons untouched
  EXPECT_EQ(7, two.BtnMode());
  EXPECT_EQ("Yes", two.findChild<QPushButton*>("okBtn")->text().toStdString());
  two.SetTitle("T");
  two.SetInfoContent("I");
  EXPECT_EQ("T", two.findChild<QLabel*>("title")->text().toStdString());
  EXPECT_EQ("I", two.findChild<QLabel*>("info")->text().toStdString());
  two.SetWndHeight(200);
  EXPECT_EQ(200, two.maximumHeight());
  // A box with no setters applied is 420 x 161.
  EXPECT_EQ(QSize(420, 161), MsgBoxDialog().size());
}

}  // namespace
