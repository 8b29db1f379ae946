// The conference video tiles: the frame view under the conference library,
// the image button and the overlay under the X server's real pointer, and the
// tile's buttons and more menu through the real conference manager (with the
// conference library in-process, the fake host on an ephemeral port and the
// recording layouts of tests/support). Each case runs in a process and an X
// server of its own (see CMakeLists.txt): the manager is a process-wide
// object.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QTimer>
#include <QWidgetAction>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <obs/util/base.h>

#include "CConfView.h"
#include "CConferenceManager.h"
#include "FakeHost.h"
#include "IPCClientManager.h"
#include "PLImageStatusButton.h"
#include "PLRenderLayoutView.h"
#include "RenderView.h"
#include "TCPClientManager.h"
#include "base/command_line.h"
#include "log_capture.h"
#include "quorel/quorel_control.h"
#include "recording_conf_layout.h"
#include "support/test_loop.h"
#include "xtest_pointer.h"
#include "conf_windows_fixture.h"

using hostlink_test::LogContains;
using pellum::test::FakeHost;
using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;

namespace {

using namespace conf_windows_test;
using hostlink_test::LogContains;

// Gives these cases a suite name of their own; the helpers they use unqualified, such as Start,
// Window, ShowActive, Grab, At, PointTo, mgr, grid and pointer, come from ConfWindowsTest or the
// conf_windows_test namespace.
class ConfTilesTest : public ConfWindowsTest {};

// Runs `inspect` on the more menu once it is open (inside the menu's own
// loop), then closes it. Records whether a menu opened at all.
struct MenuProbe {
  bool opened = false;
  std::vector<std::pair<QString, QString>> rows;  // glyph, text; separators as ("-", "-")
  // Runs on the open menu after its rows are recorded and before it is closed; when empty, the
  // probe only records the rows and closes the menu.
  std::function<void(QMenu*)> act;

  // Must be called before the click that opens the menu: the checks right after click() show that
  // the click returns only once the menu is closed, so the probe has to act from a timer that
  // fires inside the menu's own event loop. The timer has no parent and polls every 5 ms.
  void Arm() {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
      // Only a visible popup that is a QMenu counts; ticks before it appears return and wait for
      // the next one.
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || !menu->isVisible()) return;
      // Stopping and scheduling deletion first means no later tick can run the probe a second time
      // while `act` triggers actions.
      timer->stop();
      timer->deleteLater();
      opened = true;
      // Each row is read from the widget of a QWidgetAction through its child labels named
      // moreMenuIcon and moreMenuText; a row without them is recorded with empty strings.
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
          rows.emplace_back("-", "-");
          continue;
        }
        auto* wa = qobject_cast<QWidgetAction*>(a);
        QWidget* row = wa ? wa->defaultWidget() : nullptr;
        auto* icon = row ? row->findChild<QLabel*>("moreMenuIcon") : nullptr;
        auto* text = row ? row->findChild<QLabel*>("moreMenuText") : nullptr;
        rows.emplace_back(icon ? icon->text() : QString(), text ? text->text() : QString());
      }
      if (act) act(menu);
      // Closing the menu ends its loop, so the click that opened it can return to the test.
      menu->close();
    });
    timer->start();
    stop_timer = timer;
  }
  // A probe that never saw a menu leaves its timer behind: stop it.
  void Disarm() {
    // When a menu was seen, the timer has already scheduled its own deletion, and the QPointer
    // turns null once the object is gone.
    if (stop_timer) stop_timer->deleteLater();
  }
  // Guarded pointer to the polling timer, so Disarm can tell whether the timer still exists.
  QPointer<QTimer> stop_timer;
};

// Finds a more-menu row by the text of its moreMenuText label and returns the first match, or
// nullptr when no row carries that text.
QAction* ActionWithText(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    auto* wa = qobject_cast<QWidgetAction*>(a);
    if (!wa || !wa->defaultWidget()) continue;
    auto* label = wa->defaultWidget()->findChild<QLabel*>("moreMenuText");
    if (label && label->text() == text) return a;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- frame view

TEST_F(ConfTilesTest, FrameViewDrawsArgbFramesAsTheirColours) {
  // The byte rows below read in the order alpha, red, green, blue: FF FF 00 00 is opaque red, and
  // the third row has alpha 00 but still draws green.
  Start();
  QWidget* win = Window(QSize(320, 180));
  auto* view = new RenderView(win);
  view->setGeometry(0, 0, 320, 180);
  ASSERT_TRUE(ShowActive(win));
  struct {
    uint8_t bytes[4];
    QRgb expected;
  } cases[] = {{{0xFF, 0xFF, 0x00, 0x00}, qRgb(255, 0, 0)},
               {{0xFF, 0x00, 0x00, 0xFF}, qRgb(0, 0, 255)},
               {{0x00, 0x00, 0xFF, 0x00}, qRgb(0, 255, 0)}};  // alpha is dropped
  for (const auto& c : cases) {
    std::vector<uint8_t> data;
    // A 16 x 9 frame repeats the four bytes 144 times, which gives 576 bytes.
    for (int i = 0; i < 16 * 9; ++i) data.insert(data.end(), c.bytes, c.bytes + 4);
    // Each accepted frame adds exactly one repaint request, whatever the paint count.
    const int before = view->RepaintRequests();
    view->onFrame(data.data(), 16, 9);
    EXPECT_EQ(view->RepaintRequests(), before + 1);
    const QImage image = Grab(view);
    // The three points are the top-left corner, the centre and the bottom-right corner of the 320
    // x 180 view, so a single-colour frame has to cover the whole widget.
    for (QPoint p : {QPoint(0, 0), QPoint(160, 90), QPoint(319, 179)})
      EXPECT_EQ(At(image, p.x(), p.y()), c.expected) << std::hex << c.expected << " at " << p.x() << "," << p.y();
  }
  // Null data and impossible sizes are refused.
  view->onFrame(nullptr, 16, 9);
  std::vector<uint8_t> one(4, 0);
  view->onFrame(one.data(), 0, 9);
  view->onFrame(one.data(), -1, 9);
  // The refused calls leave the last accepted 16 x 9 frame in place.
  EXPECT_EQ(view->FrameSize(), QSize(16, 9));
}

TEST_F(ConfTilesTest, FrameViewStretchesTheLibrarysPictureAndMirrorsIt) {
  Start();
  QWidget* win = Window(QSize(400, 300));
  auto* view = new RenderView(win);
  view->setGeometry(0, 0, 400, 300);
  ASSERT_TRUE(ShowActive(win));
  // The library's camera preview: the selected camera's red with the white
  // bar over its left eighth, 64 x 36, stretched over 400 x 300.
  ASSERT_EQ(mgr->StartCameraPreview("", view, false), 0);
  // Waits until the library has delivered its first 64 x 36 frame into the view.
  ASSERT_TRUE(RunLoopUntil([&] { return view->FrameSize() == QSize(64, 36); }, kWait));
  EXPECT_TRUE(view->IsFollowingSize());  // the library's initContext
  EXPECT_FALSE(view->mirror());
  QImage image = Grab(view);
  // Stretching 64 to 400 scales by 6.25, so the 8-pixel bar covers x 0..49: x 5 and 45 are white,
  // and x 56 is red.
  EXPECT_EQ(At(image, 5, 150), qRgb(255, 255, 255));
  EXPECT_EQ(At(image, 45, 150), qRgb(255, 255, 255));
  EXPECT_EQ(At(image, 56, 150), qRgb(255, 0, 0));
  EXPECT_EQ(At(image, 200, 150), qRgb(255, 0, 0));
  EXPECT_EQ(At(image, 394, 150), qRgb(255, 0, 0));
  // Mirrored, the bar moves to x 350..399, so x 356 and 394 turn white while x 343 stays red.
  view->setMirrorEnabled(true);
  EXPECT_TRUE(view->mirror());
  image = Grab(view);
  EXPECT_EQ(At(image, 5, 150), qRgb(255, 0, 0));
  EXPECT_EQ(At(image, 200, 150), qRgb(255, 0, 0));
  EXPECT_EQ(At(image, 394, 150), qRgb(255, 255, 255));
  EXPECT_EQ(At(image, 356, 150), qRgb(255, 255, 255));
  EXPECT_EQ(At(image, 343, 150), qRgb(255, 0, 0));
  // The picture reaches the screen through the queued repaint.
  auto on_screen = [&](int x) {
    // Grabs the real window from the X screen rather than rendering the widget, so the check
    // passes only after the queued repaint has been painted.
    const QImage screen = win->windowHandle()->screen()->grabWindow(win->winId()).toImage();
    return At(screen.convertToFormat(QImage::Format_RGB32), x, 150);
  };
  EXPECT_TRUE(RunLoopUntil([&] { return on_screen(394) == qRgb(255, 255, 255) && on_screen(5) == qRgb(255, 0, 0); },
                           kWait));
  ASSERT_EQ(mgr->StopCameraPreview(view), 0);  // the library clears the view
  EXPECT_FALSE(view->mirror());
  // Stopping the preview resets the mirror flag and the frame size, and the view is left with no
  // frame.
  EXPECT_TRUE(view->FrameSize().isEmpty());
}

TEST_F(ConfTilesTest, ResetBlackensOnlyAHeldFrameAndClearStartsOver) {
  Start();
  QWidget* win = Window(QSize(320, 180));
  auto* view = new RenderView(win);
  view->setGeometry(0, 0, 320, 180);
  ASSERT_TRUE(ShowActive(win));
  // Before any frame: nothing changes, nothing is asked for.
  view->resetRenderContent();
  EXPECT_EQ(view->RepaintRequests(), 0);
  EXPECT_TRUE(view->FrameSize().isEmpty());
  EXPECT_EQ(At(Grab(view), 160, 90), qRgb(0, 0, 0));

  const auto red = Frame(32, 18, 0xFFFF0000u);
  view->onFrame(red.data(), 32, 18);
  EXPECT_EQ(At(Grab(view), 160, 90), qRgb(255, 0, 0));
  view->resetRenderContent();
  // The reset keeps the held frame's size and only paints black over the whole 320 x 180 widget.
  EXPECT_EQ(view->FrameSize(), QSize(32, 18));
  const QImage black = Grab(view);
  EXPECT_EQ(black.size(), QSize(320, 180));
  EXPECT_EQ(At(black, 160, 90), qRgb(0, 0, 0));
  EXPECT_EQ(At(black, 2, 2), qRgb(0, 0, 0));

  // Sets the following-size and mirror states so that clear() can be seen to reset both.
  view->initContext();
  view->setMirrorEnabled(true);
  view->clear();
  EXPECT_FALSE(view->mirror());
  EXPECT_FALSE(view->IsFollowingSize());
  EXPECT_TRUE(view->FrameSize().isEmpty());
  EXPECT_EQ(At(Grab(view), 160, 90), qRgb(0, 0, 0));
  // Frames built with the trailing true carry a white bar over their left eighth, as the pixel
  // checks here and at x 39 and 41 below show.
  const auto blue = Frame(32, 18, 0xFF0000FFu, true);
  view->onFrame(blue.data(), 32, 18);
  const QImage again = Grab(view);
  EXPECT_EQ(At(again, 160, 90), qRgb(0, 0, 255));
  // Unmirrored, the bar sits at the left: x 10 lies inside the first 40 of 320 pixels.
  EXPECT_EQ(At(again, 10, 90), qRgb(255, 255, 255));  // not mirrored after clear
}

TEST_F(ConfTilesTest, SizeChangeMidStreamRedrawsOverTheSameWidgetAndRepaintsOnlyForNews) {
  Start();
  QWidget* win = Window(QSize(320, 180));
  auto* view = new RenderView(win);
  view->setGeometry(0, 0, 320, 180);
  ASSERT_TRUE(ShowActive(win));
  // Counts the paint events the view receives, which is separate from its repaint requests.
  PaintCounter counter(view);
  const auto small = Frame(32, 18, 0xFFFF0000u, true);
  view->onFrame(small.data(), 32, 18);
  ASSERT_TRUE(RunLoopUntil([&] { return counter.paints >= 1; }, kWait));
  const auto big = Frame(160, 90, 0xFF00FF00u, true);
  // A larger frame is stretched into the unchanged 320 x 180 widget, and the bar edge stays at 320
  // / 8 = 40, between x 39 and x 41.
  view->onFrame(big.data(), 160, 90);
  EXPECT_EQ(view->FrameSize(), QSize(160, 90));
  EXPECT_EQ(view->size(), QSize(320, 180));
  const QImage image = Grab(view);
  EXPECT_EQ(At(image, 39, 90), qRgb(255, 255, 255));
  EXPECT_EQ(At(image, 41, 90), qRgb(0, 255, 0));
  EXPECT_EQ(At(image, 300, 170), qRgb(0, 255, 0));

  // Many frames from another thread before the UI runs: one queued request.
  ASSERT_TRUE(RunLoopUntil([&] { return counter.paints >= 2; }, kWait));
  const int requests = view->RepaintRequests();
  const int paints = counter.paints;
  std::thread producer([&] {
    for (int i = 0; i < 20; ++i) view->onFrame(small.data(), 32, 18);
  });
  producer.join();
  // All twenty frames count as requests, but because the worker finished before the UI thread ran,
  // the paints that follow come to only one.
  EXPECT_EQ(view->RepaintRequests(), requests + 20);
  ASSERT_TRUE(RunLoopUntil([&] { return counter.paints > paints; }, kWait));
  // Extra time in which any further queued paint would show up and break the one-paint count.
  RunLoopFor(std::chrono::milliseconds(200));
  EXPECT_EQ(counter.paints, paints + 1);
  // Without frames or blanking the view asks for nothing.
  const int settled = counter.paints;
  RunLoopFor(std::chrono::milliseconds(300));
  EXPECT_EQ(counter.paints, settled);
  EXPECT_EQ(view->RepaintRequests(), requests + 20);
  // Mirroring and initContext alone do not schedule a paint when no new frame has arrived.
  view->setMirrorEnabled(true);
  view->initContext();
  RunLoopFor(std::chrono::milliseconds(100));
  EXPECT_EQ(counter.paints, settled);
}

TEST_F(ConfTilesTest, FramesFromAForeignThreadWhileTheWidgetResizes) {
  Start();
  QWidget* win = Window(QSize(640, 360));
  auto* view = new RenderView(win);
  view->setGeometry(0, 0, 320, 180);
  ASSERT_TRUE(ShowActive(win));
  PaintCounter counter(view);
  std::atomic<int> sent{0};
  std::atomic<bool> stop{false};
  const int kFrames = 120;
  std::thread producer([&] {
    // The size changes every ten frames: the last frame, i = 119, takes sizes[(119 / 10) % 4] =
    // sizes[3], which is 320 x 180, and it is the only blue one.
    const QSize sizes[] = {{64, 36}, {160, 90}, {48, 48}, {320, 180}};
    for (int i = 0; i < kFrames && !stop; ++i) {
      const QSize s = sizes[(i / 10) % 4];
      const auto data = Frame(s.width(), s.height(), i == kFrames - 1 ? 0xFF0000FFu : 0xFFFF0000u, true);
      view->onFrame(data.data(), s.width(), s.height());
      ++sent;
      // About 16.7 ms per frame, so 120 frames take roughly two seconds.
      std::this_thread::sleep_for(std::chrono::microseconds(16667));  // the producer's 60 per second
    }
  });
  int step = 0;
  const bool done = RunLoopUntil(
      [&] {
        ++step;
        // The UI thread resizes the view on every poll: step 1 gives 237 x 123, step 2 gives 274 x
        // 146, and the sizes wrap within 200..599 by 100..349.
        view->resize(200 + (step * 37) % 400, 100 + (step * 23) % 250);
        return sent.load() == kFrames;
      },
      std::chrono::seconds(30));
  // Lets the producer stop early if the wait timed out, so join() cannot hang.
  stop = true;
  producer.join();
  ASSERT_TRUE(done);
  view->resize(320, 180);
  EXPECT_GT(counter.paints, 10);
  // The final state comes from the last frame: 320 x 180, and blue at a point to the right of its
  // white bar.
  EXPECT_EQ(view->FrameSize(), QSize(320, 180));
  EXPECT_EQ(At(Grab(view), 200, 90), qRgb(0, 0, 255));
}

// ---------------------------------------------------------------- image button

TEST_F(ConfTilesTest, ImageButtonFollowsTheRealPointer) {
  Start();
  ASSERT_TRUE(pointer.ok());
  QWidget* win = Window(QSize(200, 100));
  auto* button = new PLImageStatusButton(win);
  button->setGeometry(50, 30, 26, 18);
  const QPixmap normal = Solid(Qt::red), hover = Solid(Qt::green), pressed = Solid(Qt::blue),
                disable = Solid(Qt::gray);
  button->setImage(normal, hover, pressed, disable);
  int clicks = 0;
  QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
  EXPECT_TRUE(Same(button->currentImage(), normal));
  ASSERT_TRUE(ShowActive(win));
  // Parks the pointer at (5, 5), outside the button's 50..75 by 30..47 area, so the next move
  // produces a real entry.
  ASSERT_TRUE(PointTo(win, QPoint(5, 5), [] { return true; }));

  // (60, 38) lies inside the button, and the wait ends only once the hover picture is current.
  ASSERT_TRUE(PointTo(win, QPoint(60, 38), [&] { return Same(button->currentImage(), hover); }));
  EXPECT_TRUE(button->mouseInView());
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  // What is painted is the current picture.
  EXPECT_EQ(At(Grab(button), 13, 9), QColor(Qt::green).rgb());
  ASSERT_TRUE(PointTo(win, QPoint(150, 80), [&] { return Same(button->currentImage(), normal); }));
  EXPECT_FALSE(button->mouseInView());

  // press -> pressed, release inside -> the action and the hover picture
  ASSERT_TRUE(PointTo(win, QPoint(60, 38), [&] { return Same(button->currentImage(), hover); }));
  pointer.Press();
  // Pressing alone shows the pressed picture but does not emit clicked; the click comes on release
  // inside.
  ASSERT_TRUE(RunLoopUntil([&] { return Same(button->currentImage(), pressed); }, kWait));
  EXPECT_EQ(clicks, 0);
  pointer.Release();
  ASSERT_TRUE(RunLoopUntil([&] { return clicks == 1; }, kWait));
  EXPECT_TRUE(Same(button->currentImage(), hover));

  // A press released outside sends nothing; the hover picture stays until
  // the pointer's exit is handled.
  struct LeaveSpy : QObject {
    PLImageStatusButton* b;
    QPixmap at_leave;
    int leaves = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Leave) {
        ++leaves;
        at_leave = b->currentImage();
      }
      return false;
    }
  } spy;
  spy.b = button;
  button->installEventFilter(&spy);
  // The press starts inside the button; the release comes at (150, 80), outside it.
  pointer.Press();
  ASSERT_TRUE(RunLoopUntil([&] { return Same(button->currentImage(), pressed); }, kWait));
  pointer.MoveTo(win->mapToGlobal(QPoint(150, 80)));
  RunLoopUntil([&] { return QCursor::pos() == win->mapToGlobal(QPoint(150, 80)); }, kWait);
  pointer.Release();
  ASSERT_TRUE(RunLoopUntil([&] { return spy.leaves >= 1; }, kWait));
  EXPECT_TRUE(Same(spy.at_leave, hover));
  EXPECT_TRUE(Same(button->currentImage(), normal));
  EXPECT_EQ(clicks, 1);
  button->removeEventFilter(&spy);

  // Disabled: entry, exit and presses change nothing and send nothing.
  button->setStatusEnabled(false);
  EXPECT_TRUE(Same(button->currentImage(), disable));
  EXPECT_TRUE(button->isEnabled());  // Qt's own state is untouched
  int win_presses = 0;
  struct PressSpy : QObject {
    int* n;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress) ++*n;
      return false;
    }
  } press_spy;
  press_spy.n = &win_presses;
  win->installEventFilter(&press_spy);
  // Waits until Qt resolves the pointer position to the button itself, so the press lands on it
  // rather than on the window.
  ASSERT_TRUE(PointTo(win, QPoint(60, 38), [&] { return QApplication::widgetAt(QCursor::pos()) == button; }));
  pointer.Press();
  pointer.Release();
  ASSERT_TRUE(PointTo(win, QPoint(150, 80), [] { return true; }));
  RunLoopFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(Same(button->currentImage(), disable));
  EXPECT_EQ(clicks, 1);
  // The disabled button still takes the press, because the window's filter sees no press.
  EXPECT_EQ(win_presses, 0);  // the press reached nothing beneath the button
  win->removeEventFilter(&press_spy);
}

TEST_F(ConfTilesTest, ImageButtonPictureRules) {
  Start();
  PLImageStatusButton button;
  const QPixmap normal = Solid(Qt::red), hover = Solid(Qt::green), pressed = Solid(Qt::blue),
                disable = Solid(Qt::gray), disable2 = Solid(Qt::yellow);
  // Without a disabled picture the last picture stays.
  button.setImage(normal, hover, pressed, QPixmap());
  button.setStatusEnabled(false);
  EXPECT_TRUE(Same(button.currentImage(), normal));
  EXPECT_FALSE(button.bEnabled());
  // Setting pictures re-applies the enabled flag: straight to the new
  // disabled picture.
  button.setImage(normal, hover, pressed, disable2);
  EXPECT_TRUE(Same(button.currentImage(), disable2));
  button.setStatusEnabled(true);
  EXPECT_TRUE(Same(button.currentImage(), normal));
  // Names: an empty hover name keeps the hover picture.
  button.setImageName(":/res/images/conf/more_normal.png", "", ":/res/images/conf/more_hover.png", "");
  EXPECT_TRUE(Same(button.hoverImage(), hover));
  EXPECT_TRUE(Same(button.disableImage(), disable2));
  EXPECT_EQ(button.normalImage().size(), QSize(26, 18));
  EXPECT_EQ(button.pressedImage().size(), QSize(26, 18));
  EXPECT_TRUE(Same(button.currentImage(), button.normalImage()));
  (void)disable;
}

// ---------------------------------------------------------------- overlay

TEST_F(ConfTilesTest, OverlayPlacesTextsAndIconsByTheirMarks) {
  Start();
  QWidget* win = Window(QSize(320, 180));
  auto* host = new QWidget(win);
  host->setGeometry(0, 0, 320, 180);
  auto* overlay = new PLRenderLayoutView(host);
  overlay->setupItemsWithType(GridTile);
  ASSERT_TRUE(ShowActive(win));
  // The overlay fills its host from the start.
  EXPECT_EQ(overlay->geometry(), QRect(0, 0, 320, 180));
  overlay->updateName("Alice");
  overlay->updateOrg("Sales");
  // With a 12-pixel org label: 180 - 4 - 12 = 164; the 14-pixel name sits 2 pixels above it: 164 -
  // 2 - 14 = 148.
  EXPECT_EQ(overlay->orgLabel()->geometry(), QRect(4, 164, 296, 12));   // bottom 4 above the edge
  EXPECT_EQ(overlay->nameLabel()->geometry(), QRect(4, 148, 296, 14));  // bottom 2 above the org
  EXPECT_EQ(overlay->orgLabel()->text(), "Sales");
  overlay->updateOrg("");
  // An empty org label is moved below the visible area instead of being hidden, and the name drops
  // to the bottom line.
  EXPECT_EQ(overlay->orgLabel()->geometry().top(), 176);  // below the bottom edge
  EXPECT_GE(overlay->orgLabel()->geometry().bottom() + 1, 180 + 8);
  EXPECT_EQ(overlay->nameLabel()->geometry(), QRect(4, 160, 296, 14));  // the bottom line
  overlay->updateOrg("R&D");
  EXPECT_EQ(overlay->orgLabel()->geometry(), QRect(4, 164, 296, 12));
  EXPECT_EQ(overlay->nameLabel()->geometry(), QRect(4, 148, 296, 14));

  overlay->updateMicMute(true);
  overlay->updateSharingStatus(true);
  EXPECT_TRUE(overlay->micMuteIcon()->isVisible());
  // The 21-pixel mic icon sits 4 pixels in from the bottom-right: 320 - 4 - 21 = 295 and 180 - 4 -
  // 21 = 155. Sharing stacks 25 pixels above it.
  EXPECT_EQ(overlay->micMuteIcon()->geometry(), QRect(295, 155, 21, 21));
  EXPECT_EQ(overlay->sharingIcon()->geometry(), QRect(295, 130, 21, 21));
  overlay->updateMicMute(false);
  EXPECT_FALSE(overlay->micMuteIcon()->isVisible());
  // With the mic icon hidden, the sharing icon takes over the corner slot.
  EXPECT_EQ(overlay->sharingIcon()->geometry(), QRect(295, 155, 21, 21));  // bottom-right corner
  EXPECT_TRUE(overlay->sharingIcon()->isVisible());

  // A long name is elided at its tail and kept whole.
  const QString long_name(200, QChar('W'));
  overlay->updateName(long_name);
  EXPECT_EQ(overlay->NameText(), long_name);
  // The label shows a copy cut at its tail with U+2026 to fit the 296-pixel width, while NameText
  // keeps the full string.
  EXPECT_TRUE(overlay->nameLabel()->text().endsWith(QChar(0x2026)));
  EXPECT_LE(overlay->nameLabel()->fontMetrics().horizontalAdvance(overlay->nameLabel()->text()), 296);

  const QRect name_at = overlay->nameLabel()->geometry(), org_at = overlay->orgLabel()->geometry(),
              share_at = overlay->sharingIcon()->geometry(), mic_at = overlay->micMuteIcon()->geometry();
  overlay->updateMicMute(true);
  overlay->updateOrg("");
  const QRect name_at2 = overlay->nameLabel()->geometry(), mic_at2 = overlay->micMuteIcon()->geometry();
  // resetAll clears texts and icons but does not lay the items out again, so the geometries from
  // just before remain.
  overlay->resetAll();
  EXPECT_EQ(overlay->nameLabel()->text(), "");
  EXPECT_EQ(overlay->orgLabel()->text(), "");
  EXPECT_FALSE(overlay->micMuteIcon()->isVisible());
  EXPECT_FALSE(overlay->sharingIcon()->isVisible());
  EXPECT_EQ(overlay->nameLabel()->geometry(), name_at2);  // nothing moved
  EXPECT_EQ(overlay->micMuteIcon()->geometry(), mic_at2);
  (void)name_at;
  (void)org_at;
  (void)share_at;
  (void)mic_at;

  // The overlay follows its host's size.
  host->resize(400, 240);
  EXPECT_EQ(overlay->size(), QSize(400, 240));
  // The same insets at 400 x 240: 400 - 4 - 21 = 375, 240 - 4 - 21 = 215, and the 26-pixel more
  // button sits at 400 - 4 - 26 = 370.
  EXPECT_EQ(overlay->micMuteIcon()->geometry(), QRect(375, 215, 21, 21));
  EXPECT_EQ(overlay->moreBtn()->geometry(), QRect(370, 4, 26, 18));
  EXPECT_EQ(overlay->controlBtn()->geometry(), QRect(4, 4, 26, 18));
}

TEST_F(ConfTilesTest, OverlayButtonsByTypeAndHover) {
  Start();
  ASSERT_TRUE(pointer.ok());
  JoinWithMembers(/*role=*/0);
  QWidget* win = Window(QSize(700, 200));
  struct Tile {
    int type;
    PLRenderLayoutView* overlay;
  };
  std::vector<Tile> tiles;
  for (int type : {1, 2, 3, 4, 5, 6}) {
    auto* host = new QWidget(win);
    // Tiles 110 wide, spaced every 115: type 6 covers x 575..684, so (690, 190) below lies outside
    // every tile.
    host->setGeometry((type - 1) * 115, 0, 110, 100);
    auto* overlay = new PLRenderLayoutView(host);
    overlay->setupItemsWithType(type);
    tiles.push_back({type, overlay});
  }
  ASSERT_TRUE(ShowActive(win));
  ASSERT_TRUE(PointTo(win, QPoint(690, 190), [] { return true; }));
  // Which buttons exist: control for 1, 2, 5; more for 1, 3.
  for (const auto& t : tiles) {
    EXPECT_EQ(t.overlay->controlBtn() != nullptr, t.type == 1 || t.type == 2 || t.type == 5) << t.type;
    EXPECT_EQ(t.overlay->moreBtn() != nullptr, t.type == 1 || t.type == 3) << t.type;
    // IsTracking reports whether the overlay follows the pointer; the table fixes which tile types
    // do so from construction.
    EXPECT_EQ(t.overlay->IsTracking(), t.type == 1 || t.type == 3 || t.type == 5) << t.type;
  }
  // tiles[1] is type 2, which starts without tracking and turns it on with its first size update.
  tiles[1].overlay->updateSize();  // the enlarged view follows the pointer from its first size update
  EXPECT_TRUE(tiles[1].overlay->IsTracking());

  // Not host: on hover the control button shows, the more button does not.
  ASSERT_FALSE(mgr->GetIsHost());
  auto hover = [&](const Tile& t) {
    QWidget* host = t.overlay->parentWidget();
    // Waits until Qt marks the overlay as under the mouse, so the hover handling has run.
    return PointTo(win, host->geometry().center(), [&] { return t.overlay->underMouse(); });
  };
  for (const auto& t : tiles) {
    ASSERT_TRUE(hover(t)) << t.type;
    RunLoopFor(std::chrono::milliseconds(50));
    if (t.overlay->controlBtn()) {
      EXPECT_TRUE(t.overlay->controlBtn()->isVisible()) << t.type;
    }
    if (t.overlay->moreBtn()) {
      EXPECT_FALSE(t.overlay->moreBtn()->isVisible()) << t.type;
    }
    // Types 4 and 6 create no image buttons at all.
    if (t.type == 4 || t.type == 6) {
      EXPECT_TRUE(t.overlay->findChildren<PLImageStatusButton*>().isEmpty()) << t.type;
    }
  }
  // Leaving hides them.
  ASSERT_TRUE(PointTo(win, QPoint(690, 190), [&] { return !tiles[0].overlay->controlBtn()->isVisible(); }));

  // Host: the more button shows too; moving onto a button keeps both.
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 2, 0, /*role=*/2));
  ASSERT_TRUE(mgr->GetIsHost());
  const Tile& grid_tile = tiles[0];
  ASSERT_TRUE(hover(grid_tile));
  ASSERT_TRUE(RunLoopUntil([&] { return grid_tile.overlay->moreBtn()->isVisible(); }, kWait));
  EXPECT_TRUE(grid_tile.overlay->controlBtn()->isVisible());
  PLImageStatusButton* more = grid_tile.overlay->moreBtn();
  // (13, 9) is the centre of the more button; the wait ends on its hover picture.
  ASSERT_TRUE(PointTo(more, QPoint(13, 9), [&] { return Same(more->currentImage(), more->hoverImage()); }));
  RunLoopFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(more->isVisible());
  EXPECT_TRUE(grid_tile.overlay->controlBtn()->isVisible());
  // Moving back onto the tile's own area keeps the more button shown while the pointer stays
  // within the tile.
  ASSERT_TRUE(PointTo(grid_tile.overlay, QPoint(55, 60), [&] { return Same(more->currentImage(), more->normalImage()); }));
  RunLoopFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(more->isVisible());
  // Becoming a plain member again: the next hover hides the more button.
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 3, 0, /*role=*/0));
  ASSERT_TRUE(PointTo(win, QPoint(690, 190), [&] { return !more->isVisible(); }));
  ASSERT_TRUE(hover(grid_tile));
  RunLoopFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(grid_tile.overlay->controlBtn()->isVisible());
  EXPECT_FALSE(more->isVisible());
}

TEST_F(ConfTilesTest, APressOnAScreenShareTileMovesItsWindowAndClicksNothing) {
  Start();
  ASSERT_TRUE(pointer.ok());
  QWidget* win = Window(QSize(200, 120), QPoint(300, 300));
  auto* tile = new CConfView(win, ShareScreenTile);
  tile->setGeometry(0, 0, 200, 120);
  int clicks = 0;
  tile->Overlay()->SetClickCallback([&] { ++clicks; });
  ASSERT_TRUE(ShowActive(win));
  EXPECT_TRUE(tile->Overlay()->mouseDownCanMoveWindow());
  const QPoint start = win->pos();
  ASSERT_TRUE(PointTo(tile->Overlay(), QPoint(100, 80), [] { return true; }));
  pointer.Press();
  RunLoopFor(std::chrono::milliseconds(50));
  // The press point in global coordinates, assuming the window's position maps the overlay's (100,
  // 80) there.
  const QPoint press_at = start + QPoint(100, 80);
  for (int i = 1; i <= 5; ++i) {
    // Steps of (10, 6) up to (50, 30) give the drag intermediate motion before the final (60, 40).
    pointer.MoveTo(press_at + QPoint(i * 10, i * 6));
    RunLoopFor(std::chrono::milliseconds(20));
  }
  const QPoint target = press_at + QPoint(60, 40);
  pointer.MoveTo(target);
  ASSERT_TRUE(RunLoopUntil([&] { return QCursor::pos() == target; }, kWait));
  pointer.Release();
  // The window moves by the pointer's full (60, 40) offset.
  ASSERT_TRUE(RunLoopUntil([&] { return win->pos() == start + QPoint(60, 40); }, kWait)) << win->pos().x() << ","
                                                                                         << win->pos().y();
  EXPECT_EQ(clicks, 0);
  // Neither the click callback nor the control button's page change ran, so the press was used
  // only to move the window.
  EXPECT_EQ(mgr->GetCurPage(), 0);
}

// ---------------------------------------------------------------- tile

TEST_F(ConfTilesTest, TileButtonsCallTheManager) {
  Start();
  JoinWithMembers(0);
  // Grid: the members on tiles 0.. in page order; tile (0, 1) holds the
  // second of the page.
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  // Snapshot of the page's member order, used to check which uid tile (0, 1) stands for.
  const std::vector<std::string> page = mgr->GetCurPageListSnapshot();
  ASSERT_GE(page.size(), 3u);
  QWidget* win = Window(QSize(600, 400));
  auto* grid_tile = new CConfView(win, GridTile);
  grid_tile->setGeometry(0, 0, 300, 170);
  grid_tile->SetRowColumnIndex(0, 1);
  auto* big = new CConfView(win, GridBigView);
  big->setGeometry(300, 0, 300, 170);
  ASSERT_TRUE(ShowActive(win));
  grid->ClearCalls();
  // The control button of tile (0, 1) opens the bigger view for the page's second member, and the
  // grid layout records ShowBigView:1.
  grid_tile->Overlay()->controlBtn()->click();
  EXPECT_EQ(grid->Count("ShowBigView:1"), 1);
  EXPECT_EQ(mgr->GetBiggerViewUid(), mgr->GetUidByViewIndex(25));
  EXPECT_EQ(mgr->GetBiggerViewUid(), page[1]);
  // The big view has no row or column of its own, so its control button closes the bigger view.
  EXPECT_EQ(big->Row(), -1);
  EXPECT_EQ(big->Column(), -1);
  big->Overlay()->controlBtn()->click();  // ShowBiggerView(false, -1, -1)
  EXPECT_EQ(grid->Count("ShowBigView:0"), 1);
  EXPECT_EQ(mgr->GetBiggerViewUid(), "");

  // Share tile: the next page.
  for (int i = 0; i < 30; ++i) mgr->OnIpcConfMemberChanged(MemberNtf("m" + std::to_string(i), 3, 1));
  ASSERT_TRUE(mgr->HasNextPage());
  auto* share = new CConfView(win, ShareScreenTile);
  share->setGeometry(0, 200, 200, 120);
  share->show();
  share->Overlay()->controlBtn()->click();
  EXPECT_EQ(mgr->GetCurPage(), 1);

  // Speaker strip: a click with index -1 does nothing; with 2 it swaps
  // strip position 2 into the big view.
  mgr->ChangeConfViewMode(kConfViewSpeaker, "");
  const std::string big_before = mgr->GetSpeakerBigUid();
  const std::vector<std::string> strip = mgr->GetSpeakerStripUids();
  ASSERT_GE(strip.size(), 3u);
  auto* strip_tile = new CConfView(win, SpeakerStripTile);
  strip_tile->setGeometry(0, 200, 138, 77);
  strip_tile->show();
  // Sends the press straight to the overlay, without the X pointer, so only the tile's press
  // handling is exercised.
  auto press = [&] {
    QMouseEvent ev(QEvent::MouseButtonPress, QPointF(20, 20), strip_tile->Overlay()->mapToGlobal(QPoint(20, 20)),
                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(strip_tile->Overlay(), &ev);
  };
  // The strip tile's index is -1 until SetIndex, and a press then leaves the big view and the
  // strip unchanged.
  press();
  EXPECT_EQ(mgr->GetSpeakerBigUid(), big_before);
  EXPECT_EQ(mgr->GetSpeakerStripUids(), strip);
  strip_tile->SetIndex(2);
  press();
  // Index 2 swaps places: strip[2] becomes the big view, and the former big uid takes strip
  // position 2.
  EXPECT_EQ(mgr->GetSpeakerBigUid(), strip[2]);
  EXPECT_EQ(mgr->GetSpeakerStripUids()[2], big_before);
}

TEST_F(ConfTilesTest, MoreMenuOfTheHost) {
  Start();
  JoinWithMembers(/*role=*/2);
  ASSERT_TRUE(mgr->GetIsHost());
  QWidget* win = Window(QSize(600, 400));
  // Each tile is a grid tile whose name and uid are both the given string, which the more menu
  // uses to look up the member.
  auto tile_for = [&](const std::string& uid) {
    auto* tile = new CConfView(win, GridTile);
    tile->setGeometry(0, 0, 300, 170);
    tile->UpdateNameText(uid, uid);
    return tile;
  };
  ASSERT_TRUE(ShowActive(win));
  // The menu rows are compared with the studio locale texts for these keys.
  const QString mute = QString::fromStdString(ConfText("Conf.Members.Mute"));
  const QString unmute = QString::fromStdString(ConfText("Conf.Members.UnMute"));
  const QString kick = QString::fromStdString(ConfText("Conf.Members.Kicked"));

  // A joined member with a muted microphone: unmute, separator, kick.
  CConfView* u1 = tile_for("u1");
  {
    MenuProbe probe;
    // Triggering the row inside the menu's loop runs the unmute action, and the frames under 804
    // checked below must then name u1.
    probe.act = [&](QMenu* menu) { ActionWithText(menu, unmute)->trigger(); };
    probe.Arm();
    u1->Overlay()->moreBtn()->click();
    probe.Disarm();
    ASSERT_TRUE(probe.opened);
    ASSERT_EQ(probe.rows.size(), 3u);
    EXPECT_EQ(probe.rows[0], std::make_pair(QString(QChar(0xE6D6)), unmute));
    EXPECT_EQ(probe.rows[1].first, "-");
    EXPECT_EQ(probe.rows[2], std::make_pair(QString(QChar(0xE6D1)), kick));
    // Waits until the fake host has recorded at least one frame under 804.
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(804).empty(); }, kWait));
    EXPECT_NE(Frames(804)[0].find(R"("user_id":"u1")"), std::string::npos) << Frames(804)[0];
    EXPECT_TRUE(LogContains("on_mute_action in more menu"));
  }
  {
    MenuProbe probe;
    probe.act = [&](QMenu* menu) { ActionWithText(menu, kick)->trigger(); };
    probe.Arm();
    u1->Overlay()->moreBtn()->click();
    probe.Disarm();
    ASSERT_TRUE(probe.opened);
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(802).empty(); }, kWait));
    EXPECT_NE(Frames(802)[0].find(R"("user_id":"u1")"), std::string::npos) << Frames(802)[0];
    EXPECT_TRUE(LogContains("on_kick_action in more menu"));
  }
  // The own tile: mute (the own microphone is on) and no kick row.
  CConfView* own = tile_for("me");
  {
    MenuProbe probe;
    probe.act = [&](QMenu* menu) { ActionWithText(menu, mute)->trigger(); };
    probe.Arm();
    own->Overlay()->moreBtn()->click();
    probe.Disarm();
    ASSERT_TRUE(probe.opened);
    // Two rows for the own tile: mute followed by a separator, with no kick row.
    ASSERT_EQ(probe.rows.size(), 2u);
    EXPECT_EQ(probe.rows[0], std::make_pair(QString(QChar(0xE6D3)), mute));
    EXPECT_EQ(probe.rows[1].first, "-");
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(803).empty(); }, kWait));
    EXPECT_NE(Frames(803)[0].find(R"("user_id":"me")"), std::string::npos) << Frames(803)[0];
  }
  // Not joined: the kick row only.
  {
    MenuProbe probe;
    probe.Arm();
    tile_for("u3")->Overlay()->moreBtn()->click();
    probe.Disarm();
    ASSERT_TRUE(probe.opened);
    // A member that has not joined gets only the kick row, with no mute row or separator.
    ASSERT_EQ(probe.rows.size(), 1u);
    EXPECT_EQ(probe.rows[0], std::make_pair(QString(QChar(0xE6D1)), kick));
  }
  // No profile: no menu.
  {
    MenuProbe probe;
    probe.Arm();
    tile_for("nobody")->Overlay()->moreBtn()->click();
    // With no menu, click() returns at once, so the loop runs long enough for the probe to have
    // seen a menu if one had opened.
    RunLoopFor(std::chrono::milliseconds(100));
    probe.Disarm();
    EXPECT_FALSE(probe.opened);
  }
}

TEST_F(ConfTilesTest, ATileMadeBeforeTheUserIsHostKeepsAMoreButtonThatDoesNothing) {
  Start();
  ASSERT_TRUE(pointer.ok());
  JoinWithMembers(/*role=*/0);
  ASSERT_FALSE(mgr->GetIsHost());
  QWidget* win = Window(QSize(400, 300));
  auto* tile = new CConfView(win, GridTile);
  tile->setGeometry(0, 0, 300, 170);
  tile->UpdateNameText("u1", "u1");
  ASSERT_TRUE(ShowActive(win));
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 2, 0, /*role=*/2));
  ASSERT_TRUE(mgr->GetIsHost());
  // Hovering the tile shows the more button now that the user is host.
  ASSERT_TRUE(PointTo(tile, QPoint(150, 85), [&] { return tile->Overlay()->moreBtn()->isVisible(); }));
  MenuProbe probe;
  probe.Arm();
  tile->Overlay()->moreBtn()->click();
  RunLoopFor(std::chrono::milliseconds(100));
  probe.Disarm();
  EXPECT_FALSE(probe.opened);
}

TEST_F(ConfTilesTest, TileTextsCameraPictureAndDevicePreview) {
  Start();
  QWidget* win = Window(QSize(600, 400));
  auto* tile = new CConfView(win, GridTile);
  tile->setGeometry(0, 0, 550, 311);
  ASSERT_TRUE(ShowActive(win));
  // The parent chain the layouts rely on.
  ASSERT_EQ(tile->GetViewWidget()->parentWidget(), tile->ConfVideoHost());
  ASSERT_EQ(tile->GetViewWidget()->parentWidget()->parentWidget(), tile->ConfLayoutView());
  EXPECT_EQ(tile->GetViewWId(), static_cast<IConfRenderView*>(tile->FrameView()));
  EXPECT_EQ(tile->Overlay()->parentWidget(), tile->ConfLayoutView());

  tile->UpdateNameText("<b>x</b>", "u-html");
  EXPECT_EQ(tile->Overlay()->nameLabel()->text(), "<b>x</b>");
  // Plain text, so markup in a name is shown as typed.
  EXPECT_EQ(tile->Overlay()->nameLabel()->textFormat(), Qt::PlainText);
  // For this byte string the name label ends up empty, while the uid is still stored.
  tile->UpdateNameText(std::string("bad \xC3\x28 utf8"), "u-bad");
  EXPECT_EQ(tile->Overlay()->nameLabel()->text(), "");
  EXPECT_EQ(tile->Uid(), "u-bad");
  tile->UpdateNameText("名字", "u-cn");
  EXPECT_EQ(tile->Overlay()->NameText(), QString::fromUtf8("名字"));
  tile->UpdateOrgText("<i>org</i>");
  EXPECT_EQ(tile->Overlay()->orgLabel()->text(), "<i>org</i>");

  // Sizing: the video gets the fitted size, centred between the spacers.
  tile->UpdateSizeChange(320, 180);
  auto centre_of = [&](QWidget* w) { return w->mapTo(tile, w->rect().center()); };
  // 550 / 2 = 275 and 311 / 2 = 155 (rounded down) is the tile's centre, allowing one pixel either
  // way.
  const bool centred = RunLoopUntil(
      [&] {
        const QPoint c = centre_of(tile->FrameView());
        return tile->FrameView()->size() == QSize(320, 180) && std::abs(c.x() - 275) <= 1 && std::abs(c.y() - 155) <= 1;
      },
      kWait);
  EXPECT_TRUE(centred) << centre_of(tile->FrameView()).x() << "," << centre_of(tile->FrameView()).y();
  EXPECT_EQ(tile->Overlay()->size(), tile->ConfLayoutView()->size());

  tile->UpdateCameraMute(true);
  // Muting the camera hides the video host and shows the label in its place, centred the same way.
  EXPECT_FALSE(tile->ConfVideoHost()->isVisible());
  EXPECT_TRUE(tile->CameraMuteLabel()->isVisible());
  const bool camera_centred = RunLoopUntil(
      [&] {
        const QPoint c = centre_of(tile->CameraMuteLabel());
        return std::abs(c.x() - 275) <= 1 && std::abs(c.y() - 155) <= 1;
      },
      kWait);
  EXPECT_TRUE(camera_centred) << centre_of(tile->CameraMuteLabel()).x() << "," << centre_of(tile->CameraMuteLabel()).y();
  tile->UpdateCameraMute(false);
  EXPECT_TRUE(tile->ConfVideoHost()->isVisible());
  EXPECT_FALSE(tile->CameraMuteLabel()->isVisible());

  // The empty tile: dark grey with the loading picture in its middle.
  auto* empty = new CConfView(win, SpeakerBigView);
  empty->setGeometry(0, 0, 400, 300);
  empty->UpdateCameraMute(false);
  // Hiding the frame view exposes the tile's own dark grey background at the corner.
  empty->FrameView()->hide();
  const QImage image = Grab(empty);
  EXPECT_EQ(At(image, 10, 10), qRgb(0x2A, 0x2A, 0x2A));

  // Device preview: the video sits in confLayoutView at the parent's size.
  auto* parent = new QWidget(win);
  parent->resize(400, 300);
  auto* preview = new CConfView(parent, DevicePreview);
  // In a device preview the frame widget is a direct child of the layout view, sized to the
  // parent's 400 x 300, with no buttons.
  EXPECT_EQ(preview->GetViewWidget()->parentWidget(), preview->ConfLayoutView());
  EXPECT_EQ(preview->ConfLayoutView()->size(), QSize(400, 300));
  EXPECT_EQ(preview->GetViewWidget()->size(), QSize(400, 300));
  EXPECT_EQ(preview->Overlay()->controlBtn(), nullptr);
  EXPECT_EQ(preview->Overlay()->moreBtn(), nullptr);
}

TEST_F(ConfTilesTest, UpdatesFromAWorkerNeverBlockAndKeepTheirOrder) {
  Start();
  QWidget* win = Window(QSize(600, 400));
  auto* tile = new CConfView(win, GridTile);
  tile->setGeometry(0, 0, 550, 311);
  ASSERT_TRUE(ShowActive(win));
  // The starting state on the UI thread before the worker posts its updates.
  tile->UpdateNameText("before", "u0");
  tile->UpdateMicStatus(false);
  // The UI thread waits for the worker: a blocking hop would never return.
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    tile->UpdateOrgText("org-1");
    tile->UpdateMicStatus(true);
    tile->UpdateSharingStatus(true);
    tile->UpdateNameText("first", "u1");
    tile->ResetControls();
    tile->UpdateNameText("second", "u2");
    tile->UpdateSizeChange(200, 100);
    tile->UpdateMicStatus(true);
    returned = true;
  });
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(tile->Uid(), "u2");  // stored on the calling thread
  // The worker's updates are only queued: the overlay still shows the values set before the worker
  // ran.
  EXPECT_EQ(tile->Overlay()->NameText(), "before");
  EXPECT_FALSE(tile->Overlay()->micMuteIcon()->isVisible());
  // The size update is the second last call, so once it has applied, the queued updates before it
  // have run in order.
  ASSERT_TRUE(RunLoopUntil([&] { return tile->FrameView()->size() == QSize(200, 100); }, kWait));
  EXPECT_EQ(tile->Overlay()->NameText(), "second");
  // ResetControls ran after the org and sharing updates and cleared both, then the mic update
  // after it showed the icon again.
  EXPECT_EQ(tile->Overlay()->OrgText(), "");            // reset after org-1
  EXPECT_FALSE(tile->Overlay()->sharingIcon()->isVisible());  // reset after sharing
  EXPECT_TRUE(tile->Overlay()->micMuteIcon()->isVisible());   // set again after the reset
}

TEST_F(ConfTilesTest, MenuTextsExistInBothLocales) {
  // The locale files are read from the source tree named by PELLUM_SOURCE_DIR, which has to be set
  // in the environment.
  const char* dir = getenv("PELLUM_SOURCE_DIR");
  ASSERT_NE(dir, nullptr);
  for (const char* locale : {"en-US", "zh-CN"}) {
    const std::string text = ReadFile(std::string(dir) + "/data/studio/locale/" + locale + ".ini");
    for (const char* key : {"Conf.Members.Mute=", "Conf.Members.UnMute=", "Conf.Members.Kicked="})
      EXPECT_NE(text.find(std::string("\n") + key + "\""), std::string::npos) << locale << " " << key;
  }
}
