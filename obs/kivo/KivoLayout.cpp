/*
 * Scales the big picture to the full 720-row canvas height, centred across the width, and scales
 * the small one into a 320-pixel-wide tile whose bottom sits at row 597. Both are then converted
 * to per mille. Each derived value passes through Truncate, so a size ratio that is not finite, or
 * that overflows an int, refuses the layout instead of wrapping.
 */
#include "KivoLayout.h"

#include <cmath>
#include <limits>

namespace kivo_layout {
namespace {

constexpr double kCanvasWidth = 1280;
constexpr double kCanvasHeight = 720;
constexpr double kPerMilleX = 0.78125;             // 1000 / 1280
constexpr double kPerMilleY = 1.3888888888888888;  // 1000 / 720
constexpr double kSmallWidth = 320;
constexpr double kSmallBottom = 597;

// Drops the fraction; nothing when the value is not a finite int.
std::optional<int> Truncate(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  // Checked on the truncated double before the cast, since casting an out-of-range double to int
  // is undefined. Truncation is toward zero, so -218.75 gives -218.
  if (t < std::numeric_limits<int>::min() || t > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(t);
}

}  // namespace

std::optional<Layout> TwoTiles(const Picture& big, const Picture& small, std::string* why) {
  auto refuse = [why](const char* reason) -> std::optional<Layout> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (big.width <= 0 || big.height <= 0 || small.width <= 0 || small.height <= 0)
    return refuse("a picture size is not known");
  if (big.userId.empty() || small.userId.empty()) return refuse("a user id is missing");

  // A 720 x 720 picture gives a margin of (1280 - 720) / 2 = 280, so x = 218 and width = 562 per
  // mille. A picture wider than 16:9 gives a negative margin, an x below 0 and a width above 1000.
  const std::optional<int> margin =
      Truncate((static_cast<double>(big.width) / big.height * (-kCanvasHeight) + kCanvasWidth) * 0.5);
  if (!margin) return refuse("the big tile does not fit");
  const std::optional<int> bigX = Truncate(*margin * kPerMilleX);
  const std::optional<int> bigWidth = Truncate((kCanvasWidth - 2.0 * *margin) * kPerMilleX);

  // A 640 x 640 picture gives h = 320, so y = 277 x 1.389 = 384 and height = 444 per mille.
  const std::optional<int> h = Truncate(kSmallWidth / (static_cast<double>(small.width) / small.height));
  if (!h) return refuse("the small tile does not fit");
  const std::optional<int> smallY = Truncate((kSmallBottom - *h) * kPerMilleY);
  const std::optional<int> smallHeight = Truncate(*h * kPerMilleY);
  if (!bigX || !bigWidth || !smallY || !smallHeight) return refuse("a tile does not fit");

  kivo::KivoEngineKitVideoLayoutItem bigTile;
  bigTile.x = *bigX;
  bigTile.y = 0;
  bigTile.z = 0;
  bigTile.width = *bigWidth;
  bigTile.height = 1000;
  kivo::KivoEngineKitVideoLayoutItem smallTile;
  smallTile.x = 725;
  smallTile.y = *smallY;
  smallTile.z = 1;
  smallTile.width = 250;
  smallTile.height = *smallHeight;

  Layout layout;
  layout[big.userId] = bigTile;
  layout[small.userId] = smallTile;  // the same user id keeps only this one
  return layout;
}

}  // namespace kivo_layout
