#include "PopupPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

// The screen under `point`, else the one whose area lies nearest to it.
QScreen* ScreenFor(const QPoint& point) {
  if (QScreen* screen = QGuiApplication::screenAt(point)) return screen;
  QScreen* best = QGuiApplication::primaryScreen();
  long bestDistance = LONG_MAX;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    const long dx = std::max({area.left() - point.x(), 0, point.x() - area.right()});
    const long dy = std::max({area.top() - point.y(), 0, point.y() - area.bottom()});
    if (dx * dx + dy * dy < bestDistance) {
      bestDistance = dx * dx + dy * dy;
      best = screen;
    }
  }
  return best;
}

int Clamp(int value, int low, int sizeOnAxis, int highEdge) {
  // The far edge first, so that a pop-up wider than the screen keeps its
  // near edge visible.
  value = std::min(value, highEdge - sizeOnAxis + 1);
  return std::max(value, low);
}

}  // namespace

QPoint KeepPopupOnScreen(const QPoint& wanted, const QSize& size) {
  QScreen* screen = ScreenFor(wanted);
  if (!screen) return wanted;
  const QRect area = screen->geometry();
  return QPoint(Clamp(wanted.x(), area.left(), size.width(), area.right()),
                Clamp(wanted.y(), area.top(), size.height(), area.bottom()));
}

void MovePopupOnScreen(QWidget* popup, const QPoint& wanted) {
  // The frame a window manager may add counts; frameless pop-ups have none.
  const QSize frame = popup->frameGeometry().size().expandedTo(popup->size());
  popup->move(KeepPopupOnScreen(wanted, frame));
}
