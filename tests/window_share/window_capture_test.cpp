// The desktop's window list and pictures (obs/window_share/WindowCapture.h)
// and BringPidToTop, on a bare Xvfb (no window manager) with Composite.
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "WindowCapture.h"
#include "X11TestWindows.h"
#include "platform.h"
#include "support/test_loop.h"

namespace {

using pellum::test::RunLoopUntil;

// Spells each byte as two lowercase hex digits, high nibble first, so bytes that are not UTF-8 can
// travel inside a spec string. For example, "A" (0x41) becomes "41", and the result is always
// twice the input length.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// 2,000 characters with two bytes that are no UTF-8.
std::string LongInvalidTitle() { return std::string(999, 'L') + "\xff\xfe" + std::string(999, 'M'); }

// Returns the fraction of pixels whose RGB equals colour, with alpha ignored. A 200 x 150 picture
// needs 28,500 of its 30,000 pixels to reach 0.95. A null image gives 0, so the callers' threshold
// fails instead of dividing by zero.
double ShareOf(const QImage& image, QRgb colour) {
  if (image.isNull()) return 0;
  long hits = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) ++hits;
  return static_cast<double>(hits) / (static_cast<double>(image.width()) * image.height());
}

// The root's children bottom to top, from a connection of the test's own.
std::vector<unsigned long> Stacking() {
  // Uses its own connection, so the result does not depend on Qt's. Failing to open the display or
  // to query the tree gives an empty list.
  Display* d = XOpenDisplay(nullptr);
  std::vector<unsigned long> out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (d && XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    out.assign(children, children + count);
    XFree(children);
  }
  if (d) XCloseDisplay(d);
  return out;
}

class WindowListTest : public testing::Test {
 protected:
  void SetUp() override {
    // A window of the test process itself, which the list must leave out.
    own_.setWindowTitle("own window of the test");
    own_.resize(300, 200);
    own_.show();
    // Waiting for exposure puts the test's own window on the server before the list is taken, so
    // leaving it out is really checked.
    ASSERT_TRUE(RunLoopUntil([&] { return own_.isVisible() && own_.windowHandle() && own_.windowHandle()->isExposed(); }));
    // The position of each spec is the index that Id() takes. Entries 5 to 7 must be missing from
    // the list. Entry 8 carries the long title through titlehex.
    ASSERT_TRUE(windows_.Start({
        "class=AppB,title=beta,color=ff0000,size=200x150,pos=10,10",       // 0
        "class=AppA,title=zeta,color=00ff00,size=200x150,pos=300,10",      // 1
        "class=AppA,title=alpha,color=0000ff,size=200x150,pos=600,10",     // 2
        "class=AppA,notitle,color=ffff00,size=120x80,pos=900,10",          // 3
        "class=AppC,title=tiny,color=ff00ff,size=10x10,pos=1100,10",       // 4
        "class=sorvi,title=studio,size=100x100,pos=10,300",                // 5
        "class=AppE,title=statusItem,size=100x100,pos=200,300",            // 6
        "class=AppF,title=dock,type=dock,size=100x100,pos=400,300",        // 7
        "class=AppD,titlehex=" + Hex(LongInvalidTitle()) + ",size=100x100,pos=600,300",  // 8
    }));
  }

  QWidget own_;
  X11TestWindows windows_;
};

TEST_F(WindowListTest, ListsShareableWindowsInKeyOrder) {
  const int pid = windows_.Pid();
  // Qt's decoder puts a replacement character where the bytes are invalid, which gives the title
  // the list must report for entry 8.
  const std::string decoded = QString::fromUtf8(LongInvalidTitle().c_str()).toStdString();
  ASSERT_NE(std::string::npos, decoded.find("\xEF\xBF\xBD"));  // U+FFFD

  struct Expected {
    std::string owner, name;
    size_t index;
  };
  // The expected order is by owner, then by title, with the untitled AppA window before alpha.
  // index points back to the spec.
  const std::vector<Expected> all = {
      {"AppA", "", 3}, {"AppA", "alpha", 2}, {"AppA", "zeta", 1}, {"AppB", "beta", 0},
      {"AppC", "tiny", 4}, {"AppD", decoded, 8},
  };
  // With untitled false, the AppA window without a title drops out and five items remain.
  for (bool untitled : {true, false}) {
    SCOPED_TRACE(untitled ? "with untitled" : "titled only");
    const std::vector<CocoaWindowItem> items = EnumerateCocoaWindows(untitled);
    std::vector<Expected> expected;
    for (const Expected& e : all)
      if (untitled || !e.name.empty()) expected.push_back(e);
    ASSERT_EQ(expected.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(expected[i].owner, items[i].owner_name) << i;
      EXPECT_EQ(expected[i].name, items[i].window_name) << i;
      EXPECT_EQ(windows_.Id(expected[i].index), items[i].window_number) << i;
      EXPECT_EQ(pid, items[i].owner_pid) << i;
      // The test's own window, shown in SetUp, must never appear.
      EXPECT_NE(static_cast<int>(getpid()), items[i].owner_pid);
    }
  }
}

TEST_F(WindowListTest, HiddenWindowsAreNotListed) {
  // Unmapping only hides window 0; it still exists, so this checks visibility rather than
  // existence.
  ASSERT_TRUE(windows_.Command("unmap 0"));
  for (const CocoaWindowItem& item : EnumerateCocoaWindows(true)) EXPECT_NE(windows_.Id(0), item.window_number);
}

TEST(WindowCapture, CoveredWindowGoneWindowAndScreen) {
  X11TestWindows windows;
  // The green window is mapped later, so it lies over most of the red one.
  ASSERT_TRUE(windows.Start({"class=AppB,title=beta,color=ff0000,size=200x150,pos=100,100",
                             "class=Cover,title=cover,color=00ff00,size=300x300,pos=150,120",
                             "class=Gone,title=gone,color=0000ff,size=100x100,pos=700,100"}));
  // The screen shows the cover where it overlaps the red window.
  const QImage screen = GetScreenCapture();
  // (250, 200) lies inside both the red window (100..300, 100..250) and the cover (150..450,
  // 120..420), and the later-mapped cover wins on screen.
  ASSERT_EQ(QSize(1440, 900), screen.size());
  EXPECT_EQ(0x00ff00u, screen.pixel(250, 200) & 0xffffff);

  // The capture is of the window itself, so it stays red even though the cover hides most of it on
  // screen.
  const QImage red = GetImageFromWindow(windows.Id(0));
  ASSERT_EQ(QSize(200, 150), red.size());
  EXPECT_GE(ShareOf(red, 0xff0000), 0.95);

  // Id 0 names no window and must give a null picture.
  EXPECT_TRUE(GetImageFromWindow(0).isNull());

  ASSERT_TRUE(windows.Command("destroy 2"));
  EXPECT_TRUE(GetImageFromWindow(windows.Id(2)).isNull());
  // Still alive, and the next capture works.
  EXPECT_GE(ShareOf(GetImageFromWindow(windows.Id(1)), 0x00ff00), 0.95);
}

TEST(BringPidToTop, RaisesTheProcessWindowWithoutWindowManager) {
  X11TestWindows windows;
  ASSERT_TRUE(windows.Start({"class=AppB,title=beta,color=ff0000,size=200x150,pos=100,100"}));
  QWidget cover;
  cover.setGeometry(50, 50, 400, 400);
  cover.show();
  // Stacking lists windows bottom to top, so the last child is the topmost. An empty list yields
  // 0, which matches no window.
  const auto top = [] {
    const std::vector<unsigned long> order = Stacking();
    return order.empty() ? 0ul : order.back();
  };
  // The cover, shown after the red window, must be on top first, or the raise below would prove
  // nothing.
  ASSERT_TRUE(RunLoopUntil([&] { return top() == cover.winId(); }));
  // With no window manager running, any change of stacking comes from this call alone.
  BringPidToTop(windows.Pid());
  EXPECT_TRUE(RunLoopUntil([&] { return top() == static_cast<unsigned long>(windows.Id(0)); }));
}

}  // namespace
