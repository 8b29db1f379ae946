// The remote-guest window's placement rules and the fit of its picture.
#include <gtest/gtest.h>

#include <cmath>

#include "RemoteLayoutFit.h"
#include "RemoteWindowGeometry.h"

namespace {
using remote_window::Place;

TEST(RemoteWindowPlacementTest, WidthThresholdInsetAndForce) {
  struct Case {
    QRect reference;
    bool force, minimized;
    bool moves;
  };
  const QSize remote(240, 180);
  const Case cases[] = {
      {QRect(100, 50, 600, 400), false, false, false},  // 600 wide: stays
      {QRect(100, 50, 601, 400), false, false, true},   // 601 wide: moves
      {QRect(100, 50, 600, 400), true, false, true},    // forced: moves whatever the width
      {QRect(100, 50, 900, 400), false, true, false},   // minimised: stays
      {QRect(100, 50, 900, 400), true, true, true},     // forced: moves even when minimised
      {QRect(100, 50, 0, 0), true, false, false},       // nothing to place against
  };
  for (const Case& c : cases) {
    const auto at = Place(c.reference, remote, c.force, c.minimized);
    EXPECT_EQ(c.moves, at.has_value()) << c.reference.width() << " force " << c.force;
    if (!at) continue;
    // Bottom-right corner 13 px inside the reference's.
    const int right = c.reference.x() + c.reference.width() - 1;
    const int bottom = c.reference.y() + c.reference.height() - 1;
    EXPECT_EQ(right - 13, at->x() + remote.width() - 1);
    EXPECT_EQ(bottom - 13, at->y() + remote.height() - 1);
  }
  EXPECT_EQ(QPoint(100 + 601 - 1 - 13 - 239, 50 + 400 - 1 - 13 - 179),
            *Place(QRect(100, 50, 601, 400), remote, false, false));
  EXPECT_FALSE(Place(QRect(0, 0, 900, 400), QSize(0, 0), true, false).has_value());
}

// The remote window draws with the projector's fit: halves are taken of the
// whole window and of the truncated fitted size.
TEST(RemoteWindowPictureTest, FitsCentredAndNeverDividesByZero) {
  struct Case {
    uint32_t cx, cy;
    uint32_t w, h;
    int x, y, width, height;
    uint32_t extentW, extentH;
  };
  const Case cases[] = {
      {240, 180, 640, 360, 0, 23, 240, 135, 640, 360},  // wider picture: bars top and bottom
      {240, 180, 360, 640, 70, 0, 101, 180, 360, 640},  // taller picture: bars left and right
      {240, 180, 0, 0, 30, 0, 180, 180, 1, 1},          // 0 x 0 counts as 1 x 1
      {0, 0, 640, 360, 0, 0, 0, 0, 640, 360},           // an empty area draws nothing
      {240, 0, 640, 360, 0, 0, 0, 0, 640, 360},
  };
  for (const Case& c : cases) {
    const RemoteLayoutFit fit = FitRemoteLayout(c.cx, c.cy, c.w, c.h);
    SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy << " <- " << c.w << "x" << c.h);
    EXPECT_EQ(c.x, fit.x);
    EXPECT_EQ(c.y, fit.y);
    EXPECT_EQ(c.width, fit.width);
    EXPECT_EQ(c.height, fit.height);
    EXPECT_EQ(c.extentW, fit.sourceWidth);
    EXPECT_EQ(c.extentH, fit.sourceHeight);
    EXPECT_TRUE(std::isfinite(fit.scale));
  }
}
}  // namespace
