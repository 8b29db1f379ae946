// Where the floating windows go on a screen (Qt's global coordinates, y
// growing downwards). Pure functions. Thread: any.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace floating {

constexpr int kHoverExpandedHeight = 34;
constexpr int kHoverEdgeHeight = 2;
constexpr QSize kCameraViewerSize{240, 180};
constexpr QSize kMaskSize{260, 172};
constexpr int kPanelTopGap = 23;  // panels sit this far below the screen's top

// The hover window: the widget's size, centred horizontally, top edge at the screen's top.
QRect HoverWindowRect(const QRect& screen, const QSize& widget);
// The hover window expanded (34 high) or collapsed to its edge (2 high);
// x and width stay as they are.
QRect HoverBarRect(const QRect& screen, const QRect& current, bool edge);
// The camera viewer and its mask: the screen's top-right corner, 23 below the top.
QRect CameraViewerRect(const QRect& screen);
QRect MaskRect(const QRect& screen);
// The mask's top-left when its top edge is y below the top of the screen.
QPoint MaskOrigin(const QRect& screen, int x, int y);

}  // namespace floating
