// The floating windows as real top-level windows under Xvfb: the hover bar's
// window and zoom layer, the hover bar's collapse on mouse exit, and the
// link-mic camera viewer with its mask.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include "FloatMainMenuWindow.h"
#include "FloatingGeometry.h"
#include "FloatingPanel.h"
#include "FloatingWindows.h"
#include "PLTrackingMouseView.h"
#include "../support/test_loop.h"

namespace {
using namespace std::chrono_literals;

TEST(FloatingGeometryTest, PlacesOnTheFirstScreen) {
  // 400 x 34 on 1440 x 900: centred, top edge at the screen's top.
  EXPECT_EQ(QRect(520, 0, 400, 34), floating::HoverWindowRect(QRect(0, 0, 1440, 900), QSize(400, 34)));
  EXPECT_EQ(QRect(520, 0, 400, 2), floating::HoverBarRect(QRect(0, 0, 1440, 900), QRect(520, 0, 400, 34), true));
  EXPECT_EQ(QRect(520, 0, 400, 34), floating::HoverBarRect(QRect(0, 0, 1440, 900), QRect(520, 0, 400, 2), false));
  // The camera viewer on 1920 x 1080: top-right, 23 below the top.
  EXPECT_EQ(QRect(1680, 23, 240, 180), floating::CameraViewerRect(QRect(0, 0, 1920, 1080)));
  EXPECT_EQ(QRect(1660, 23, 260, 172), floating::MaskRect(QRect(0, 0, 1920, 1080)));
  // A second screen to the right: coordinates stay that screen's.
  EXPECT_EQ(QRect(1440 + 1680, 23, 240, 180), floating::CameraViewerRect(QRect(1440, 0, 1920, 1080)));
  EXPECT_EQ(QPoint(100, 200), floating::MaskOrigin(QRect(0, 0, 1920, 1080), 100, 200));
}

class FloatingWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = QGuiApplication::screens().first()->geometry();
    PLTrackingMouseView::SetCollapseDelay(100ms);
    FloatingWindowsHooks hooks;
    hooks.liveActive = [this] { return live; };
    hooks.shareGuideVisible = [this] { return guide; };
    hooks.hideNoMicHint = [this] { hintHidden++; };
    SetFloatingWindowsHooks(std::move(hooks));
  }
  void TearDown() override {
    ShowShareScreenElement(false);
    ResetCameraViewerAlwaysOnTop();
    ResetCameraViewerMaskAlwaysOnTop();
    SetFloatingWindowsHooks({});
    PLTrackingMouseView::SetCollapseDelay(3000ms);
  }
  QWidget* MakeBar() {
    bar = new QLabel("hover bar");
    bar->resize(400, 34);
    return bar;
  }
  PLTrackingMouseView* Tracking() { return HoverWindow()->findChild<PLTrackingMouseView*>(); }

  QRect screen;
  bool live = false;
  bool guide = false;
  int hintHidden = 0;
  QPointer<QWidget> bar;
};

TEST_F(FloatingWindowsTest, HoverWindowAndZoomLayerAreFramelessAndStayOnTop) {
  SetAlwaysOnMainMenuTop(MakeBar(), true);
  FloatMainMenuWindow* hover = HoverWindow();
  FloatMainMenuWindow* zoom = ZoomWindow();
  ASSERT_TRUE(hover && zoom);
  EXPECT_FALSE(hover->isVisible());
  EXPECT_FALSE(zoom->isVisible());
  for (QWidget* w : {static_cast<QWidget*>(hover), static_cast<QWidget*>(zoom)}) {
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Qt::Tool, w->windowType());
  }
  EXPECT_EQ(QRect(screen.x() + (screen.width() - 400) / 2, screen.y(), 400, 34), hover->geometry());
  EXPECT_EQ(screen, zoom->geometry());
  EXPECT_TRUE(zoom->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_DOUBLE_EQ(2.0, hover->ContentCornerRadius());
  EXPECT_TRUE(hover->isAncestorOf(bar));

  ShowShareScreenElement(true);
  EXPECT_TRUE(pellum::test::RunLoopUntil([&] { return hover->isVisible() && zoom->isVisible(); }));
  EXPECT_EQ(34, hover->height());
  ShowShareScreenElement(false);
  EXPECT_FALSE(hover->isVisible());
  EXPECT_FALSE(zoom->isVisible());

  // The zoom layer takes red marks.
  AddCaptureZoomView(zoom, QRect(10, 20, 30, 40));
  ASSERT_EQ(1, zoom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
  EXPECT_EQ(QRect(10, 20, 30, 40), zoom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)[0]->geometry());

  // A new hover window replaces the old one; the old window's widget stays its owner's.
  QPointer<FloatMainMenuWindow> old = hover;
  QPointer<QWidget> firstBar = bar;
  SetAlwaysOnMainMenuTop(MakeBar(), true);
  EXPECT_TRUE(old.isNull());
  ASSERT_FALSE(firstBar.isNull());
  delete firstBar.data();
}

TEST_F(FloatingWindowsTest, LeavingTheBarCollapsesItOnlyDuringALive) {
  SetAlwaysOnMainMenuTop(MakeBar(), true);
  ShowShareScreenElement(true);
  FloatMainMenuWindow* hover = HoverWindow();
  ASSERT_TRUE(pellum::test::RunLoopUntil([&] { return hover->isVisible(); }));
  QCursor::setPos(screen.center());

  // Neither streaming nor in a call: the bar stays expanded.
  Tracking()->mouseExited();
  EXPECT_FALSE(Tracking()->HasPendingTimer());
  pellum::test::RunLoopFor(250ms);
  EXPECT_EQ(34, hover->height());

  // Streaming: collapsed to the 2-pixel edge after the delay.
  live = true;
  Tracking()->mouseExited();
  EXPECT_TRUE(Tracking()->HasPendingTimer());
  EXPECT_TRUE(pellum::test::RunLoopUntil([&] { return hover->height() == 2; }, 2s));
  EXPECT_EQ(0, hover->y() - screen.y());
  EXPECT_EQ(1, hintHidden);

  // Entering the edge expands at once.
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(Tracking(), &enter);
  EXPECT_EQ(34, hover->height());

  // The mouse back inside before the delay: nothing happens.
  Tracking()->mouseExited();
  QCursor::setPos(hover->geometry().center());
  pellum::test::RunLoopFor(300ms);
  EXPECT_EQ(34, hover->height());

  // The share-screen guide postpones the collapse again and again.
  QCursor::setPos(screen.center());
  guide = true;
  Tracking()->mouseExited();
  pellum::test::RunLoopFor(450ms);
  EXPECT_EQ(34, hover->height());
  EXPECT_TRUE(Tracking()->HasPendingTimer());
  guide = false;
  EXPECT_TRUE(pellum::test::RunLoopUntil([&] { return hover->height() == 2; }, 2s));
  EXPECT_EQ(2, hintHidden);
}

TEST_F(FloatingWindowsTest, CameraViewerAndMaskPanels) {
  // Nothing to show or reset yet: harmless.
  ShowCameraViewerAlwaysOnTop();
  ResetCameraViewerAlwaysOnTop();
  ResetCameraViewerAlwaysOnTop();
  EXPECT_EQ(nullptr, CameraViewerPanel());

  QPointer<QWidget> viewer = new QLabel("camera");
  SetCameraViewerAlwaysOnTop(viewer);
  FloatingPanel* panel = CameraViewerPanel();
  ASSERT_NE(nullptr, panel);
  EXPECT_TRUE(pellum::test::RunLoopUntil([&] { return panel->isVisible() && viewer->isVisible(); }));
  EXPECT_EQ(QRect(screen.right() + 1 - 240, screen.y() + 23, 240, 180), panel->geometry());
  EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(panel->IsMovable());
  EXPECT_EQ(panel, viewer->window());

  QPointer<QWidget> mask = new QLabel("mask");
  SetCameraViewerMaskAlwaysOnTop(mask);
  FloatingPanel* maskPanel = CameraViewerMaskPanel();
  ASSERT_NE(nullptr, maskPanel);
  EXPECT_EQ(QRect(screen.right() + 1 - 260, screen.y() + 23, 260, 172), maskPanel->geometry());
  EXPECT_FALSE(maskPanel->IsMovable());
  EXPECT_TRUE(maskPanel->testAttribute(Qt::WA_TranslucentBackground));
  MoveCameraViewerMask(100, 200);
  EXPECT_EQ(QPoint(100, QGuiApplication::primaryScreen()->geometry().y() + 200), maskPanel->pos());

  // Dragging the viewer by its background moves it.
  const QPoint before = panel->pos();
  QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QMouseEvent move(QEvent::MouseMove, QPointF(25, 15), panel->mapToGlobal(QPoint(25, 15)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &move);
  QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, QPoint(25, 15));
  EXPECT_EQ(before + QPoint(20, 10), panel->pos());

  // A new viewer replaces the old panel and the widget it hosted.
  QPointer<FloatingPanel> oldPanel = panel;
  SetCameraViewerAlwaysOnTop(new QLabel("camera 2"));
  EXPECT_TRUE(oldPanel.isNull());
  EXPECT_TRUE(viewer.isNull());

  // A reset deletes the panel with its hosted widget; twice is harmless.
  ResetCameraViewerMaskAlwaysOnTop();
  ResetCameraViewerMaskAlwaysOnTop();
  EXPECT_TRUE(mask.isNull());
  EXPECT_EQ(nullptr, CameraViewerMaskPanel());
  ShowCameraViewerMaskAlwaysOnTop();
}

}  // namespace
