// Opening and closing each preview window many times over a source that is
// being rendered: the draw callback must be gone before any part of the
// window is (run under ASan by scripts/test-sanitizers).
#include <gtest/gtest.h>

#include <functional>

#include "OBSBasicFilters.h"
#include "OBSBasicInteraction.h"
#include "OBSBasicProperties.h"
#include "PropertiesViewTestEnv.h"
#include "SourceDialogsTestEnv.h"
#include "obs_test_env.h"

namespace {

using pv_test::WaitUntil;

template <typename Window>
void OpenAndClose(const std::function<Window*()>& make, int times) {
  for (int i = 0; i < times; i++) {
    SCOPED_TRACE(i);
    QPointer<Window> window = make();
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->Init();
    // Close while the graphics thread is drawing into the preview.
    ASSERT_TRUE(WaitUntil([&] { return window->FramesDrawn() > 0; }));
    window->close();
    ASSERT_TRUE(WaitUntil([&] { return window.isNull(); }));
  }
}

TEST(SourceDialogsTeardown, EachPreviewWindowOpensAndClosesAHundredTimesOverARenderedSource) {
  sd_test::TestHost host;
  OBSSourceAutoRelease colour = obs_source_create("color_source", "teardown colour", nullptr, nullptr);
  sorvi_test::OutputBinding bound(colour);
  OBSSource source(colour.Get());
  constexpr int kTimes = 100;
  ASSERT_NO_FATAL_FAILURE(
      OpenAndClose<OBSBasicFilters>([&] { return new OBSBasicFilters(&host, source); }, kTimes));
  ASSERT_NO_FATAL_FAILURE(
      OpenAndClose<OBSBasicProperties>([&] { return new OBSBasicProperties(&host, source, "S"); }, kTimes));
  ASSERT_NO_FATAL_FAILURE(
      OpenAndClose<OBSBasicInteraction>([&] { return new OBSBasicInteraction(&host, source); }, kTimes));
  obs_source_remove(colour);
}

}  // namespace
