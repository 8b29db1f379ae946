// Where the remote-guest window goes and how its picture fits: pure
// geometry, no widgets. Thread: any.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>

namespace remote_window {

constexpr int kMinReferenceWidth = 600;  // a reference this wide or narrower keeps the window put
constexpr int kCornerInset = 13;

// The top-left corner that puts the remote window's bottom-right corner
// kCornerInset pixels inside the reference rectangle's (global coordinates);
// nothing when the window should stay where it is. A forced placement ignores
// the width threshold and the minimised state; an empty reference or remote
// size never places.
std::optional<QPoint> Place(const QRect& reference, const QSize& remote, bool force, bool minimized);

// A picture of w x h fitted into a cx x cy area, centred, aspect kept.
struct PictureFit {
  int x = 0, y = 0;        // viewport origin
  int width = 0, height = 0;  // viewport size (scale × picture)
  float scale = 0.0f;
};
// A 0-sized picture counts as 1 x 1 and a 0-sized area as 1 x 1: nothing
// divides by zero.
PictureFit FitPicture(int cx, int cy, uint32_t w, uint32_t h);

}  // namespace remote_window
