#include "RemoteWindowGeometry.h"

#include <algorithm>

namespace remote_window {

std::optional<QPoint> Place(const QRect& reference, const QSize& remote, bool force, bool minimized) {
  if (reference.width() <= 0 || reference.height() <= 0 || remote.width() <= 0 || remote.height() <= 0)
    return std::nullopt;
  if (!force && (reference.width() <= kMinReferenceWidth || minimized)) return std::nullopt;
  const int right = reference.left() + reference.width() - 1;
  const int bottom = reference.top() + reference.height() - 1;
  return QPoint(right - kCornerInset - (remote.width() - 1), bottom - kCornerInset - (remote.height() - 1));
}

PictureFit FitPicture(int cx, int cy, uint32_t w, uint32_t h) {
  const double sw = std::max<uint32_t>(w, 1);
  const double sh = std::max<uint32_t>(h, 1);
  const double acx = std::max(cx, 1);
  const double acy = std::max(cy, 1);
  const double aspect = sw / sh;
  double drawnW, drawnH, scale;
  if (acx / acy > aspect) {
    drawnH = acy;
    drawnW = aspect * acy;
    scale = acy / sh;
  } else {
    drawnW = acx;
    drawnH = acx / aspect;
    scale = acx / sw;
  }
  PictureFit fit;
  fit.x = int(acx / 2 - drawnW / 2);
  fit.y = int(acy / 2 - drawnH / 2);
  fit.width = int(scale * sw);
  fit.height = int(scale * sh);
  fit.scale = float(scale);
  return fit;
}

}  // namespace remote_window
