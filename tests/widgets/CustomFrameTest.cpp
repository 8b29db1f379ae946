// The frameless panel: resize cursors, maximise and restore, dragging.
#include "CustomFrame.h"
#include "CustomTitleBar.h"

#include "support/test_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;
using namespace std::chrono_literals;

namespace {

// The global position comes from mapToGlobal at send time, and sendEvent delivers the event
// synchronously, so its effect can be checked right after the call without running the event loop.
void Send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

// Moving with no button held is what sets the frame's cursor shape and its resize edge before a
// press.
void Hover(QWidget* w, QPoint pos) { Send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton); }

// Both images are converted to ARGB32 because the icon's pixmap and the stored pixmap may differ
// in format while holding the same pixels.
bool SameImage(const QIcon& icon, const QPixmap& pixmap) {
  return icon.pixmap(pixmap.size()).toImage().convertToFormat(QImage::Format_ARGB32) ==
         pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

class CustomFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame.setGeometry(200, 150, 400, 300);
    frame.show();
    // The window system may apply the geometry later, so the test waits until the frame is shown
    // at 400×300.
    ASSERT_TRUE(RunLoopUntil([&] { return frame.isVisible() && frame.size() == QSize(400, 300); }));
  }
  CustomFrame frame;
};

TEST_F(CustomFrameTest, ConstructionAndTitle) {
  EXPECT_TRUE(frame.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(frame.frameShape(), QFrame::Panel);
  EXPECT_EQ(frame.windowTitle(), "Window Title");
  EXPECT_TRUE(frame.hasMouseTracking());
  EXPECT_TRUE(frame.ContentWidget()->hasMouseTracking());
  EXPECT_EQ(frame.TitleBar()->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_GE(frame.TitleBar()->MaximizeButton()->minimumHeight(), 20);
}

// Points within a few pixels of the left, right or bottom edge give resize shapes, and the bottom
// corners give diagonals. The top edge and the top-right corner give the arrow, and so does x=2 at
// the title bar's height.
TEST_F(CustomFrameTest, CursorTableAtTheEdges) {
  const int title = frame.TitleBar()->height();
  struct Case {
    QPoint pos;
    Qt::CursorShape shape;
  };
  for (const Case& c : {Case{{2, 150}, Qt::SizeHorCursor}, Case{{397, 150}, Qt::SizeHorCursor},
                        Case{{397, 297}, Qt::SizeFDiagCursor}, Case{{2, 297}, Qt::SizeBDiagCursor},
                        Case{{200, 296}, Qt::SizeVerCursor}, Case{{200, 150}, Qt::ArrowCursor},
                        Case{{2, title}, Qt::ArrowCursor}, Case{{200, 0}, Qt::ArrowCursor},
                        Case{{397, 2}, Qt::ArrowCursor}}) {
    Hover(&frame, c.pos);
    EXPECT_EQ(frame.cursor().shape(), c.shape) << c.pos.x() << "," << c.pos.y();
  }
}

// Right edge: a 30 px drag gives width 400+30=430. Bottom-left: a move of (-20,+20) puts x at
// 200-20=180, width at 430+20=450 and height at 300+20=320. A drag on the top edge leaves the
// geometry unchanged.
TEST_F(CustomFrameTest, DraggingEdgesResizesButNotTheTop) {
  // Right edge.
  Hover(&frame, {398, 150});
  Send(&frame, QEvent::MouseButtonPress, {398, 150}, Qt::LeftButton, Qt::LeftButton);
  Send(&frame, QEvent::MouseMove, {428, 150}, Qt::NoButton, Qt::LeftButton);
  Send(&frame, QEvent::MouseButtonRelease, {428, 150}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(frame.geometry(), QRect(200, 150, 430, 300));

  // Bottom-left corner: the left edge moves out, the bottom down.
  Hover(&frame, {1, 298});
  Send(&frame, QEvent::MouseButtonPress, {1, 298}, Qt::LeftButton, Qt::LeftButton);
  Send(&frame, QEvent::MouseMove, {-19, 318}, Qt::NoButton, Qt::LeftButton);
  Send(&frame, QEvent::MouseButtonRelease, {-19, 318}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(frame.geometry(), QRect(180, 150, 450, 320));

  // The top edge is not a resize edge.
  Hover(&frame, {200, 1});
  Send(&frame, QEvent::MouseButtonPress, {200, 1}, Qt::LeftButton, Qt::LeftButton);
  Send(&frame, QEvent::MouseMove, {200, -30}, Qt::NoButton, Qt::LeftButton);
  Send(&frame, QEvent::MouseButtonRelease, {200, -30}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(frame.geometry(), QRect(180, 150, 450, 320));
}

TEST_F(CustomFrameTest, MaximiseRestoreAndTitleDrag) {
  CustomTitleBar* bar = frame.TitleBar();
  ASSERT_TRUE(SameImage(bar->MaximizeButton()->icon(), bar->MaximizePixmap()));

  // Dragging the title bar moves the window.
  const QPoint start = frame.pos();
  const QPoint press(50, 5);
  Send(bar, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  // The pointer moves by (30,20) in both local and global coordinates, so the window must move by
  // the same offset.
  QMouseEvent move(QEvent::MouseMove, press + QPoint(30, 20), bar->mapToGlobal(press) + QPoint(30, 20),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &move);
  Send(bar, QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(frame.pos(), start + QPoint(30, 20));

  bar->MaximizeButton()->click();
  EXPECT_TRUE(bar->IsMaximized());
  EXPECT_TRUE(frame.windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(SameImage(bar->MaximizeButton()->icon(), bar->RestorePixmap()));

  // While maximised the title bar does not move the window.
  RunLoopFor(50ms);
  const QPoint maxPos = frame.pos();
  Send(bar, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  QMouseEvent move2(QEvent::MouseMove, press + QPoint(40, 40), bar->mapToGlobal(press) + QPoint(40, 40),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &move2);
  EXPECT_EQ(frame.pos(), maxPos);

  // The same button toggles back, and the icon returns to the maximise pixmap.
  bar->MaximizeButton()->click();
  EXPECT_FALSE(bar->IsMaximized());
  EXPECT_FALSE(frame.windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(SameImage(bar->MaximizeButton()->icon(), bar->MaximizePixmap()));

  bar->MinimizeButton()->click();
  EXPECT_TRUE(frame.windowState() & Qt::WindowMinimized);

  bar->CloseButton()->click();
  EXPECT_FALSE(frame.isVisible());
}

}  // namespace
