// Letterboxing of the link-mic partner's picture into the preview display.
#include <gtest/gtest.h>

#include "RemoteLayoutFit.h"

namespace {

struct FitCase {
  uint32_t cx, cy, sw, sh;
  int x, y, w, h;
  uint32_t projW, projH;
};

class RemoteLayoutFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(RemoteLayoutFitTest, CentresThePictureWithItsAspect) {
  const FitCase& c = GetParam();
  const RemoteLayoutFit fit = FitRemoteLayout(c.cx, c.cy, c.sw, c.sh);
  EXPECT_EQ(c.x, fit.x);
  EXPECT_EQ(c.y, fit.y);
  EXPECT_EQ(c.w, fit.width);
  EXPECT_EQ(c.h, fit.height);
  EXPECT_EQ(c.projW, fit.sourceWidth);
  EXPECT_EQ(c.projH, fit.sourceHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteLayoutFitTest,
    ::testing::Values(
        // Wide display, 4:3 partner: pillars left and right.
        FitCase{1000, 500, 640, 480, 167, 0, 666, 500, 640, 480},
        // Tall display, 16:9 partner: bars above and below.
        FitCase{400, 600, 1280, 720, 0, 188, 400, 225, 1280, 720},
        // Same aspect: fills the display.
        FitCase{1280, 720, 640, 360, 0, 0, 1280, 720, 640, 360},
        // A partner without a size yet counts as 1x1.
        FitCase{800, 600, 0, 0, 100, 0, 600, 600, 1, 1},
        // No display area: nothing to fit.
        FitCase{0, 600, 640, 480, 0, 0, 0, 0, 640, 480}));

}  // namespace
