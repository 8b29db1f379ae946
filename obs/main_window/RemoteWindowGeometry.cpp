/*
 * Places the remote window so its bottom-right corner sits kCornerInset pixels inside the
 * reference rectangle's, or leaves it where it is.
 */
#include "RemoteWindowGeometry.h"

#include <algorithm>

namespace remote_window {

std::optional<QPoint> Place(const QRect& reference, const QSize& remote, bool force, bool minimized) {
  if (reference.width() <= 0 || reference.height() <= 0 || remote.width() <= 0 || remote.height() <= 0)
    return std::nullopt;
  if (!force && (reference.width() <= kMinReferenceWidth || minimized)) return std::nullopt;
  const int right = reference.left() + reference.width() - 1;
  const int bottom = reference.top() + reference.height() - 1;
  // The -1 terms turn sizes into last-pixel coordinates: a reference at (0,0) of 1000x800 with a
  // 200x150 remote gives right 999, bottom 799 and a top-left of (787, 637).
  return QPoint(right - kCornerInset - (remote.width() - 1), bottom - kCornerInset - (remote.height() - 1));
}

}  // namespace remote_window
