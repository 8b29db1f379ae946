// The window picker (obs/window_share/CWindowsSelectorDialog.h) over real X11
// windows of tests/support/x11_windows. Without an application object the
// texts are their locale keys.
#include <QApplication>
#include <QDesktopWidget>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CWindowsSelectorDialog.h"
#include "WindowCapture.h"
#include "WindowCaptureTesting.h"
#include "X11TestWindows.h"
#include "support/test_loop.h"

namespace {

using pellum::test::RunLoopUntil;

// The colour of the frame around the selected item's icon. Framed compares exact RGB against it.
const QColor kBlue(50, 150, 250);

// Renders the item's icon at thumbnail size, so the pixel positions used below refer to that size.
QImage IconImage(const QListWidgetItem* item) {
  return item->icon().pixmap(CWindowsSelectorDialog::kThumbWidth, CWindowsSelectorDialog::kThumbHeight).toImage();
}

bool Framed(const QListWidgetItem* item) {
  const QImage image = IconImage(item);
  // Each point lies one pixel inside the midpoint of an edge of a 138 x 92 icon: left, top, right,
  // bottom. All four must be the frame colour.
  for (QPoint p : {QPoint(1, 46), QPoint(69, 1), QPoint(136, 46), QPoint(69, 90)})
    if (image.pixelColor(p).rgb() != kBlue.rgb()) return false;
  return true;
}

// Where a picture of solid red lies in a thumbnail.
QRect RedArea(const QPixmap& thumb) {
  // Converting to ARGB32 gives uniform alpha readings. Only opaque, strongly red pixels count, so
  // the background and the frame are left out.
  const QImage image = thumb.toImage().convertToFormat(QImage::Format_ARGB32);
  QRect area;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // OR-ing single-pixel rects grows a bounding rectangle. An image with no red stays an empty
      // QRect.
      if (c.alpha() == 255 && c.red() > 200 && c.green() < 60) area |= QRect(x, y, 1, 1);
    }
  return area;
}

QPixmap Solid(int w, int h) {
  QPixmap pixmap(w, h);
  pixmap.fill(Qt::red);
  return pixmap;
}

class WindowPickerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The position of each spec is the index that Id() takes. Entry 4 is 10 x 10, and entry 5 has
    // a 60-character title, long enough to be cut.
    ASSERT_TRUE(windows_.Start({
        "class=AppB,title=beta,color=ff0000,size=200x150,pos=10,10",      // 0
        "class=AppA,title=zeta,color=00ff00,size=200x150,pos=300,10",     // 1
        "class=AppA,title=alpha,color=0000ff,size=200x150,pos=600,10",    // 2
        "class=AppA,notitle,color=ffff00,size=120x80,pos=900,10",         // 3
        "class=AppC,title=tiny,color=ff00ff,size=10x10,pos=1100,10",      // 4
        "class=AppD,title=" + std::string(60, 'W') + ",size=100x100,pos=600,300",  // 5
    }));
  }
  // Drops any replacement list, so the next test enumerates real windows.
  void TearDown() override { SetWindowListForTesting(nullptr); }

  X11TestWindows windows_;
};

TEST_F(WindowPickerTest, ListsTheScreenFirstThenTheWindowsWithPictures) {
  CWindowsSelectorDialog dialog;
  auto* list = dialog.findChild<QListWidget*>("window_list");
  auto* ok = dialog.findChild<QPushButton*>("okBtn");
  ASSERT_TRUE(list && ok);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("cancelBtn")->isVisibleTo(&dialog));

  // Screen, AppA untitled, AppA - alpha, AppA - zeta, AppB - beta, AppD - WWW…; not the 10 x 10 window.
  ASSERT_EQ(6, list->count());
  // With no application object, the screen item shows its locale key.
  EXPECT_EQ("Sorvi.Screen", list->item(0)->text());
  // The screen item stores the desktop widget's id under UserRole, not a window id.
  EXPECT_EQ(static_cast<qulonglong>(QApplication::desktop()->winId()), list->item(0)->data(Qt::UserRole).toULongLong());
  // The screen is selected on open, so GetSelectWindow below reports it.
  EXPECT_TRUE(list->item(0)->isSelected());
  EXPECT_EQ("AppA", list->item(1)->text());
  EXPECT_EQ("AppA - alpha", list->item(2)->text());
  EXPECT_EQ("AppA - zeta", list->item(3)->text());
  EXPECT_EQ("AppB - beta", list->item(4)->text());
  // Item 5 holds the 60-W title, which must end in an ellipsis (U+2026).
  EXPECT_TRUE(list->item(5)->text().endsWith(QChar(0x2026))) << list->item(5)->text().toStdString();
  EXPECT_EQ(QFont("PingFang SC", 12), list->item(1)->data(Qt::FontRole).value<QFont>());
  // The 10 x 10 window appears in the enumeration but must not reach the picker.
  for (int i = 0; i < list->count(); ++i)
    EXPECT_NE(static_cast<qulonglong>(windows_.Id(4)), list->item(i)->data(Qt::UserRole).toULongLong());

  const WindowInfo screen = dialog.GetSelectWindow();
  EXPECT_TRUE(screen.is_screen);
  EXPECT_EQ("Sorvi.Screen", screen.display_text);

  // Selecting item 2 moves the frame from the screen's icon to item 2's.
  EXPECT_TRUE(Framed(list->item(0)));
  EXPECT_FALSE(Framed(list->item(2)));
  list->setCurrentRow(2);
  EXPECT_FALSE(Framed(list->item(0)));
  EXPECT_TRUE(Framed(list->item(2)));
  const WindowInfo alpha = dialog.GetSelectWindow();
  EXPECT_EQ("AppA - alpha", alpha.display_text);
  EXPECT_EQ(windows_.Id(2), alpha.window_id);
  EXPECT_FALSE(alpha.is_screen);
  EXPECT_EQ("AppA", alpha.owner_name);
  EXPECT_EQ("alpha", alpha.window_name);
  EXPECT_EQ(windows_.Pid(), alpha.owner_pid);
  EXPECT_TRUE(alpha.reserved.empty());
  // The icon shows the blue window's picture.
  EXPECT_EQ(QColor(0, 0, 255).rgb(), IconImage(list->item(2)).pixelColor(69, 46).rgb());
}

TEST_F(WindowPickerTest, DoubleClickAcceptsEscapeRejects) {
  {
    CWindowsSelectorDialog dialog;
    dialog.open();
    ASSERT_TRUE(RunLoopUntil([&] { return dialog.isVisible(); }));
    auto* list = dialog.findChild<QListWidget*>("window_list");
    const QRect rect = list->visualItemRect(list->item(1));
    // The single click before the double click makes the item current. Item 1 is the untitled AppA
    // window, which is spec 3.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_TRUE(RunLoopUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_EQ(windows_.Id(3), dialog.GetSelectWindow().window_id);
  }
  {
    CWindowsSelectorDialog dialog;
    dialog.open();
    ASSERT_TRUE(RunLoopUntil([&] { return dialog.isVisible(); }));
    // Escape closes the dialog as rejected; the selection is not looked at.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(RunLoopUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(QDialog::Rejected, dialog.result());
  }
}

TEST_F(WindowPickerTest, RepeatedIdsEmptyNamesAndGoneWindows) {
  // Both ids are read first. gone names a window destroyed before the dialog is built.
  const int64_t beta = windows_.Id(0), gone = windows_.Id(1);
  ASSERT_TRUE(windows_.Command("destroy 1"));
  // The replacement list must be asked for untitled windows. It repeats beta's id, has an entry
  // with empty owner and name, and names the destroyed window.
  SetWindowListForTesting([&](bool untitled) {
    EXPECT_TRUE(untitled);
    return std::vector<CocoaWindowItem>{
        {"AppB", "beta", beta, 1}, {"AppB", "again", beta, 1}, {"", "", windows_.Id(2), 2}, {"Gone", "x", gone, 3}};
  });
  CWindowsSelectorDialog dialog;
  auto* list = dialog.findChild<QListWidget*>("window_list");
  // The three items are the screen, beta and the nameless entry. The repeated id and the destroyed
  // window, which gives no picture, are dropped.
  ASSERT_EQ(3, list->count());
  EXPECT_EQ("AppB - beta", list->item(1)->text());  // the first of one id wins
  EXPECT_EQ("", list->item(2)->text());              // neither owner nor name
  // Not refreshed while open: a window that closes stays listed with its picture.
  SetWindowListForTesting(nullptr);
  ASSERT_TRUE(windows_.Command("destroy 0"));
  ASSERT_EQ(3, list->count());
  list->setCurrentRow(1);
  EXPECT_TRUE(Framed(list->item(1)));
  // The icon still shows the red picture taken while window 0 existed.
  EXPECT_EQ(QColor(255, 0, 0).rgb(), IconImage(list->item(1)).pixelColor(69, 46).rgb());
  EXPECT_EQ(beta, dialog.GetSelectWindow().window_id);
  list->clearSelection();
  // With nothing selected, the reported id is 0.
  EXPECT_EQ(0, dialog.GetSelectWindow().window_id);
}

TEST(WindowPickerThumb, DrawnSizeAndPlace) {
  CWindowsSelectorDialog dialog;
  const QSize size(138, 92);
  struct Case {
    QSize picture;
    QRect drawn;
  };
  // Each drawn size keeps the aspect ratio within 138 - 2*8 = 122 by 92 - 2*8 = 76 and is centred.
  // For 1920 x 1080, width binds: 122 x 1080 / 1920 = 68.6 gives 68. For 1600 x 1200, height
  // binds: 76 x 1600 / 1200 = 101.3 gives 101. 100 x 50 already fits, is not enlarged, and sits at
  // (19, 21).
  const Case cases[] = {
      {{1920, 1080}, QRect((138 - 122) / 2, (92 - 68) / 2, 122, 68)},
      {{1600, 1200}, QRect((138 - 101) / 2, (92 - 76) / 2, 101, 76)},
      {{100, 50}, QRect(19, 21, 100, 50)},
      {{10, 2000}, QRect((138 - 7) / 2, (92 - 76) / 2, 7, 76)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height());
    const QPixmap thumb = dialog.ScaleWindowThumb(Solid(c.picture.width(), c.picture.height()),
                                                  CWindowsSelectorDialog::ThumbBackground(), size, 8, false);
    ASSERT_EQ(size, thumb.size());
    EXPECT_EQ(c.drawn, RedArea(thumb));
  }
  const QColor bg = CWindowsSelectorDialog::ThumbBackground();
  // A zero target size, a target no wider than the two margins (16 - 2*8 = 0), and a null picture
  // each give a null pixmap.
  EXPECT_TRUE(dialog.ScaleWindowThumb(Solid(10, 10), bg, QSize(0, 0), 8, false).isNull());
  EXPECT_TRUE(dialog.ScaleWindowThumb(Solid(10, 10), bg, QSize(16, 40), 8, false).isNull());
  EXPECT_TRUE(dialog.ScaleWindowThumb(QPixmap(), bg, size, 8, false).isNull());
}

TEST(WindowPickerText, ShortLongAndNothingLeft) {
  const QFont font("PingFang SC", 12);
  // Text that fits comes back unchanged.
  EXPECT_EQ("short", CWindowsSelectorDialog::GetSubText("short", font, 130));
  const QString long_text(80, 'W');
  const QString cut = CWindowsSelectorDialog::GetSubText(long_text, font, 130);
  EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
  // The cut text, ellipsis included, must fit in 130 pixels.
  EXPECT_LE(QFontMetrics(font).horizontalAdvance(cut), 130);
  // Room for the ellipsis alone: nothing.
  const int ellipsis = QFontMetrics(font).horizontalAdvance(QString(QChar(0x2026)));
  // When only the ellipsis would fit, the result is empty rather than a bare ellipsis.
  EXPECT_EQ("", CWindowsSelectorDialog::GetSubText(long_text, font, ellipsis + 1));
}

}  // namespace
