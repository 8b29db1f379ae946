// The projector on its own 1920×1080 Xvfb screen with real libobs rendering.
#include "OBSProjector.h"
#include "ProjectorFit.h"
#include "StudioObsEnv.h"
#include "WidgetsHost.h"

#include <QPointer>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace studio_test;

namespace {

// Each case is traced through FitProjector, which scales the base canvas uniformly to fit the
// target and centres it. In the first case the width limits: 1280 / 1920 = 2/3 against 1024 /
// 1080, so the canvas becomes 1280 × 720 and (1024 − 720) / 2 = 152 goes above it. In the second
// case a 1080 × 1920 base in a 1920 × 1080 target takes the smaller ratio, 1080 / 1920 = 0.5625,
// giving a 607-wide band at x 657.
TEST(ProjectorFitTest, FitTable) {
  struct Case {
    uint32_t cx, cy, baseCX, baseCY;
    ProjectorViewport want;
  };
  // A zero base side counts as 1, so a 0 × 0 base becomes a 1080-pixel square scaled by 1080. A
  // 1920 × 0 base becomes a one-pixel line at y 540. A zero target gives an empty viewport with
  // scale 0.
  const Case cases[] = {
      {1280, 1024, 1920, 1080, {0, 152, 1280, 720, 1280.0f / 1920.0f}},
      {1920, 1080, 1080, 1920, {657, 0, 607, 1080, 0.5625f}},
      {1920, 1080, 0, 0, {420, 0, 1080, 1080, 1080.0f}},  // zero size counts as 1 × 1
      {1920, 1080, 1920, 0, {0, 540, 1920, 1, 1.0f}},
      {0, 0, 1920, 1080, {0, 0, 0, 0, 0.0f}},
  };
  for (const Case& c : cases) {
    const ProjectorViewport v = FitProjector(c.cx, c.cy, c.baseCX, c.baseCY);
    EXPECT_EQ(v.x, c.want.x) << c.cx << "x" << c.cy << " base " << c.baseCX << "x" << c.baseCY;
    EXPECT_EQ(v.y, c.want.y);
    EXPECT_EQ(v.cx, c.want.cx);
    EXPECT_EQ(v.cy, c.want.cy);
    EXPECT_FLOAT_EQ(v.scale, c.want.scale);
  }
}

// The application's side of the sleep inhibition: holds and releases.
class SleepHost : public IWidgetsHost {
 public:
  // Keys come back as their own text, so anything the widgets translate through the host shows the
  // raw key.
  QString GetString(const char* key) const override { return QString::fromUtf8(key); }
  QObject* CreateShortcutFilter() const override { return nullptr; }
  std::optional<int> MainWindowSampleRate() const override { return std::nullopt; }
  // Each projector is expected to call this exactly once, and ReleaseSleepInhibition once when it
  // goes away. The two counters let a test check both calls and the net balance.
  void HoldSleepInhibition() override { ++holds; }
  void ReleaseSleepInhibition() override { ++releases; }
  // Net number of holds still outstanding: 0 means every hold was matched by a release.
  int held() const { return holds - releases; }
  int holds = 0, releases = 0;
};

class ProjectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host is installed before any projector exists, so the constructor's hold is counted.
    SetWidgetsHost(&host);
    std::string error;
    ASSERT_TRUE(StartObs(640, 360, &error)) << error;
    // A portrait 1080 × 1920 source, so the landscape monitor must show it as a centred vertical
    // band with black bars.
    red = CreateColorSource("tall red", 0xFF0000FF, 1080, 1920);
  }
  // Clears the host pointer so it does not outlive the host member, which is destroyed with the
  // fixture.
  void TearDown() override { SetWidgetsHost(nullptr); }
  SleepHost host;
  OBSSourceAutoRelease red;
};

TEST_F(ProjectorTest, CoversMonitorAndShowsCentredBand) {
  // Relies on the Xvfb screen being the only monitor, at 1920 × 1080.
  ASSERT_EQ(OBSProjector::MonitorRects().size(), 1u);
  ASSERT_EQ(OBSProjector::MonitorRects()[0], QRect(0, 0, 1920, 1080));
  // An open projector holds the application's sleep inhibition.
  QPointer<OBSProjector> projector = new OBSProjector(nullptr, red);
  // The hold is taken by the constructor alone, before Init opens any window.
  EXPECT_EQ(host.holds, 1);
  EXPECT_EQ(host.held(), 1);
  ASSERT_TRUE(projector->Init(0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(projector.data()));
  EXPECT_EQ(projector->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_TRUE(projector->windowFlags().testFlag(Qt::FramelessWindowHint));

  auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 50 && c.blue() < 50; };
  auto isBlack = [](const QColor& c) { return c.red() < 20 && c.green() < 20 && c.blue() < 20; };
  // Rendering arrives asynchronously, so the test waits for the centre pixel to turn red before
  // sampling the edges.
  ASSERT_TRUE(WaitUntil([&] { return isRed(GrabScreenPixel(QPoint(960, 540))); }));
  // Band x 657 .. 1263, black bars on both sides.
  EXPECT_TRUE(isRed(GrabScreenPixel(QPoint(658, 10))));
  EXPECT_TRUE(isRed(GrabScreenPixel(QPoint(1262, 1070))));
  // These samples sit two pixels outside each edge of the 657 .. 1263 band, so they check where
  // the band stops.
  EXPECT_TRUE(isBlack(GrabScreenPixel(QPoint(655, 540))));
  EXPECT_TRUE(isBlack(GrabScreenPixel(QPoint(1265, 540))));
  EXPECT_TRUE(isBlack(GrabScreenPixel(QPoint(100, 100))));
  int redColumns = 0;
  for (int x = 600; x < 1320; ++x)
    if (isRed(GrabScreenPixel(QPoint(x, 540))))
      ++redColumns;
  // Scans 600 .. 1319 across the middle row. The count should match the 607-wide band from the fit
  // table, give or take one column for rounding at the edges.
  EXPECT_NEAR(redColumns, 607, 1);

  // The Escape action works while the projector is the active window.
  projector->activateWindow();
  // The key is only delivered to the window once it is active, so the test waits for activation
  // before sending Escape.
  ASSERT_TRUE(QTest::qWaitForWindowActive(projector.data()));
  QTest::keyClick(projector.data(), Qt::Key_Escape);
  // The QPointer turns null once the widget is deleted, which shows that Escape closed and
  // destroyed the projector.
  EXPECT_TRUE(WaitUntil([&] { return projector.isNull(); }));
  // The release comes from the projector's destruction, so the net count returns to zero.
  EXPECT_EQ(host.releases, 1);
  EXPECT_EQ(host.held(), 0);
}

TEST_F(ProjectorTest, CloseEntryAndSourceRemovalCloseIt) {
  QPointer<OBSProjector> projector = new OBSProjector(nullptr, red);
  ASSERT_TRUE(projector->Init(0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(projector.data()));
  // The right-click below runs the context menu in its own blocking loop. This timer fires inside
  // that loop and drives the popup with Down and Return; the projector then being deleted shows
  // the choice closed it.
  QTimer::singleShot(200, [] {
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTest::mouseClick(projector.data(), Qt::RightButton, {}, QPoint(50, 50));
  EXPECT_TRUE(WaitUntil([&] { return projector.isNull(); }));

  // A second projector on a separate source, so removing that source affects only this projector.
  OBSSourceAutoRelease doomed = CreateColorSource("doomed", 0xFF0000FF, 64, 64);
  projector = new OBSProjector(nullptr, doomed);
  ASSERT_TRUE(projector->Init(0));
  // Removing the projected source from libobs is enough to close the projector, with no user
  // action.
  obs_source_remove(doomed);
  EXPECT_TRUE(WaitUntil([&] { return projector.isNull(); }));
  // Every projector let go of the inhibition it held.
  EXPECT_EQ(host.holds, 2);
  EXPECT_EQ(host.held(), 0);
}

TEST_F(ProjectorTest, MonitorIndexOutOfRangeOpensNothing) {
  auto* projector = new OBSProjector(nullptr, red);
  // With one monitor, 3 and −1 are both out of range, and Init refuses them without showing a
  // window.
  EXPECT_FALSE(projector->Init(3));
  EXPECT_FALSE(projector->Init(-1));
  EXPECT_FALSE(projector->isVisible());
  delete projector;
  // The constructor still took its hold, and deleting the never-opened projector gives it back.
  EXPECT_EQ(host.holds, 1);
  EXPECT_EQ(host.held(), 0);
}

}  // namespace
