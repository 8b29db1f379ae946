/*
 * Turns a screen rectangle into the frames of the hover window, hover bar, camera viewer and mask.
 */
#include "FloatingGeometry.h"

namespace floating {

QRect HoverWindowRect(const QRect& screen, const QSize& widget) {
  // Centring example: screen x 0, width 1920, widget 400 gives x 760.
  return QRect(screen.x() + (screen.width() - widget.width()) / 2, screen.y(), widget.width(), widget.height());
}

QRect HoverBarRect(const QRect& screen, const QRect& current, bool edge) {
  return QRect(current.x(), screen.y(), current.width(), edge ? kHoverEdgeHeight : kHoverExpandedHeight);
}

QRect CameraViewerRect(const QRect& screen) {
  return QRect(QPoint(screen.x() + screen.width() - kCameraViewerSize.width(), screen.y() + kPanelTopGap),
               kCameraViewerSize);
}

QRect MaskRect(const QRect& screen) {
  return QRect(QPoint(screen.x() + screen.width() - kMaskSize.width(), screen.y() + kPanelTopGap), kMaskSize);
}

// Only y is made relative to the screen; x is used as given.
QPoint MaskOrigin(const QRect& screen, int x, int y) { return QPoint(x, screen.y() + y); }

}  // namespace floating
