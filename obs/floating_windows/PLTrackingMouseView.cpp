/*
 * Drives the hover bar's expand and collapse from mouse crossings. Qt enter and leave events call
 * mouseEntered and mouseExited: entering asks the owner to expand through setEdgeMode(false), and
 * leaving during a live arms a single-shot collapse timer. When that timer fires, timerArrived
 * collapses the bar and hides the no-mic hint unless the cursor is back inside the window, and it
 * re-arms while the share guide is shown. At most one timer is pending, held in localTimer, and
 * the hooks given at construction are the view's only link to the studio.
 */
#include "PLTrackingMouseView.h"

#include <QApplication>
#include <QCursor>

#include <atomic>
#include <cstdio>

namespace {
// Delay in milliseconds, shared by every view; atomic so a test can change it while views run.
std::atomic<long long> g_collapseDelayMs{3000};
}

void PLTrackingMouseView::SetCollapseDelay(std::chrono::milliseconds delay) { g_collapseDelayMs = delay.count(); }
std::chrono::milliseconds PLTrackingMouseView::CollapseDelay() {
  return std::chrono::milliseconds(g_collapseDelayMs.load());
}

PLTrackingMouseView::PLTrackingMouseView(QWidget* parent, Hooks h) : QWidget(parent), hooks(std::move(h)) {
  // Without a cursorPos hook the real cursor is read, so tests can inject positions.
  if (!hooks.cursorPos) hooks.cursorPos = [] { return QCursor::pos(); };
}

PLTrackingMouseView::~PLTrackingMouseView() {
  removeTrackingArea();
  delete localTimer.data();
}

// True only when the application is active, the cursor lies in the view's visible region, and the
// deepest widget under it is this view; a child widget under the cursor makes it false.
bool PLTrackingMouseView::mouseInView() const {
  if (!window() || !isVisible() || !window()->isVisible()) return false;
  if (QApplication::applicationState() != Qt::ApplicationActive) return false;
  const QPoint local = mapFromGlobal(hooks.cursorPos());
  if (!visibleRegion().contains(local)) return false;
  QWidget* hit = window()->childAt(window()->mapFromGlobal(hooks.cursorPos()));
  return hit == this;
}

void PLTrackingMouseView::enterEvent(QEvent* event) {
  QWidget::enterEvent(event);
  mouseEntered();
}

void PLTrackingMouseView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  mouseExited();
}

void PLTrackingMouseView::mouseEntered() {
  fprintf(stderr, "mouseEntered\n");
  if (hooks.setEdgeMode) hooks.setEdgeMode(false);
}

void PLTrackingMouseView::mouseExited() {
  fprintf(stderr, "mouseExited\n");
  if (hooks.liveActive && hooks.liveActive()) Schedule();
}

void PLTrackingMouseView::Schedule() {
  // Dropping the previous timer restarts the full delay on each new exit or re-arm.
  delete localTimer.data();
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this, timer] {
    // The firing timer is dropped first: a new schedule must not delete it mid-signal.
    if (localTimer == timer) localTimer = nullptr;
    timer->deleteLater();
    timerArrived();
  });
  localTimer = timer;
  timer->start(CollapseDelay());
}

void PLTrackingMouseView::timerArrived() {
  // Bounds are inclusive: for a frame with left 100 and width 200, x from 100 to 300 counts as
  // inside.
  const QRect frame = window() ? window()->frameGeometry() : QRect();
  const QPoint pos = hooks.cursorPos();
  // Bounds included: a mouse on the last row counts as inside.
  if (pos.x() >= frame.left() && pos.x() <= frame.left() + frame.width() && pos.y() >= frame.top() &&
      pos.y() <= frame.top() + frame.height())
    return;
  if (hooks.shareGuideVisible && hooks.shareGuideVisible()) {
    Schedule();
    return;
  }
  if (hooks.setEdgeMode) hooks.setEdgeMode(true);
  if (hooks.hideNoMicHint) hooks.hideNoMicHint();
}
