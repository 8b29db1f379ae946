/*
 * Builds a frameless panel with the title bar flush at the top and the content widget 5 pixels in,
 * and resizes it with the mouse. Hovering sets nearLeft, nearRight and nearBottom and the matching
 * cursor. A left press then makes later moves shift exactly those edges until release.
 */
#include "CustomFrame.h"

#include "CustomTitleBar.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include <cstdlib>

namespace {
constexpr int kResizeMargin = 6;
}

CustomFrame::CustomFrame() {
  setFrameShape(QFrame::Panel);
  setWindowFlags(Qt::FramelessWindowHint);
  // Tracking delivers moves with no button held, which the hover branch needs to set the edge
  // flags and the cursor.
  setMouseTracking(true);

  titleBar = new CustomTitleBar(this);
  contentWidget = new QWidget(this);
  contentWidget->setMouseTracking(true);

  QVBoxLayout* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(titleBar);

  QVBoxLayout* inner = new QVBoxLayout;
  inner->setContentsMargins(5, 5, 5, 5);
  inner->setSpacing(0);
  inner->addWidget(contentWidget);
  outer->addLayout(inner);
}

void CustomFrame::mousePressEvent(QMouseEvent* event) {
  framePressPos = event->pos();
  leftButtonDown = event->button() == Qt::LeftButton;
}

void CustomFrame::mouseReleaseEvent(QMouseEvent*) { leftButtonDown = false; }

void CustomFrame::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->pos().x();
  const int y = event->pos().y();

  // While dragging, the flags from the last hover stay fixed, so the edges being resized do not
  // change mid-drag.
  if (leftButtonDown) {
    const int dx = x - framePressPos.x();
    const int dy = y - framePressPos.y();
    QRect g = geometry();
    if (nearLeft)
      g.setLeft(g.left() + dx);
    if (nearRight)
      g.setRight(g.right() + dx);
    if (nearBottom)
      g.setBottom(g.bottom() + dy);
    setGeometry(g);
    // Moving the left edge moves the widget's origin with it.
    framePressPos = QPoint(nearLeft ? framePressPos.x() : x, y);
    return;
  }

  // Example: a width of 400 turns nearRight on for x from 394 to 404. Over the title bar the
  // cursor stays an arrow, but the flags are still set, so a press there resizes.
  nearLeft = std::abs(x) < kResizeMargin;
  nearRight = std::abs(x - (width() - 1)) < kResizeMargin;
  nearBottom = std::abs(y - (height() - 1)) < kResizeMargin;

  if (y <= titleBar->height()) {
    setCursor(Qt::ArrowCursor);
  } else if (nearLeft || nearRight) {
    if (!nearBottom)
      setCursor(Qt::SizeHorCursor);
    else
      setCursor(nearLeft ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
  } else if (nearBottom) {
    setCursor(Qt::SizeVerCursor);
  } else {
    setCursor(Qt::ArrowCursor);
  }
}
