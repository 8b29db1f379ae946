// The display widget against real libobs rendering under Xvfb.
#include "OBSQTDisplay.h"

#include "DisplayInitData.h"

#include "ObsTestEnv.h"
#include "support/test_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <memory>

using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;
using namespace std::chrono_literals;

namespace {

class DisplayTest : public ::testing::Test {
 protected:
  // Starts libobs once for the suite. StartObs returns true at once if it already ran, so suites
  // sharing the program do not restart it.
  static void SetUpTestSuite() { ASSERT_TRUE(widgets_test::StartObs()); }

  // Filled by the signal lambdas. lastHandle records the handle at the moment DisplayCreated
  // fires, so a failed creation leaves it null.
  struct Counters {
    int created = 0;
    int resized = 0;
    obs_display_t* lastHandle = nullptr;
  };

  // The lambdas capture counters by reference, so counters must outlive the display. Every test
  // declares Counters before calling MakeDisplay, so the display is destroyed first.
  std::unique_ptr<OBSQTDisplay> MakeDisplay(Counters& counters, uint32_t color = 0xF8F8F8) {
    auto display = std::make_unique<OBSQTDisplay>(nullptr, Qt::WindowFlags(), color);
    QObject::connect(display.get(), &OBSQTDisplay::DisplayCreated, [&counters](OBSQTDisplay* w) {
      ++counters.created;
      counters.lastHandle = w->GetDisplay();
    });
    QObject::connect(display.get(), &OBSQTDisplay::DisplayResized,
                     [&counters] { ++counters.resized; });
    return display;
  }

  // Reads libobs's own idea of the display size, which the tests compare with the widget's pixel
  // size.
  static QSize ObsSize(obs_display_t* display) {
    uint32_t cx = 0, cy = 0;
    obs_display_size(display, &cx, &cy);
    return QSize(int(cx), int(cy));
  }

  // Returns 2 only when QT_SCALE_FACTOR is exactly "2" and 1 otherwise, so a value such as "1.5"
  // still yields 1.
  static int Ratio() {
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    return scale && std::strcmp(scale, "2") == 0 ? 2 : 1;
  }

  // Compares red, green and blue each within the tolerance and ignores alpha. For example,
  // (64,64,64) matches (66,62,64) at the default of 3.
  static bool NearColor(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  }

  // Maps the widget's centre to global logical coordinates and scales it by the device pixel
  // ratio. A 240x180 widget at (100,100) with ratio 2 gives logical (220,190) and X position
  // (440,380).
  static QPoint CentreOnScreen(QWidget* w) {
    // X coordinates are device pixels.
    const QPoint logical = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    return logical * w->devicePixelRatio();
  }
};

// Showing the widget creates the libobs display exactly once. Its size is the widget size times
// the ratio, e.g. 400x300 at ratio 2 gives 800x600.
TEST_F(DisplayTest, ShownDisplayIsCreatedOnceWithHandleAndPixelSize) {
  Counters counters;
  auto display = MakeDisplay(counters);
  display->resize(400, 300);
  display->show();
  ASSERT_TRUE(RunLoopUntil([&] { return counters.created > 0; }));
  EXPECT_EQ(counters.created, 1);
  ASSERT_NE(display->GetDisplay(), nullptr);
  EXPECT_EQ(counters.lastHandle, display->GetDisplay());
  EXPECT_EQ(display->devicePixelRatio(), Ratio());
  EXPECT_EQ(display->PixelSize(), QSize(400 * Ratio(), 300 * Ratio()));
  EXPECT_EQ(ObsSize(display->GetDisplay()), QSize(400 * Ratio(), 300 * Ratio()));

  // Later paints do not create it again.
  for (int i = 0; i < 3; ++i) {
    display->repaint();
    RunLoopFor(20ms);
  }
  EXPECT_EQ(counters.created, 1);
}

// A widget that has never been shown gets no libobs display, yet it still emits DisplayResized for
// a delivered resize event.
TEST_F(DisplayTest, HiddenDisplayIsNotCreatedButReportsResizes) {
  Counters counters;
  auto display = MakeDisplay(counters);
  display->resize(200, 100);
  // Qt holds resize events of hidden widgets until they are shown; deliver one.
  QResizeEvent event(QSize(220, 120), QSize(200, 100));
  QCoreApplication::sendEvent(display.get(), &event);
  RunLoopFor(100ms);
  EXPECT_EQ(counters.created, 0);
  EXPECT_EQ(display->GetDisplay(), nullptr);
  EXPECT_EQ(counters.resized, 1);
}

TEST_F(DisplayTest, ResizeFollowsWidgetAndHideShowKeepsDisplay) {
  Counters counters;
  auto display = MakeDisplay(counters);
  display->resize(320, 240);
  display->show();
  ASSERT_TRUE(RunLoopUntil([&] { return display->GetDisplay() != nullptr; }));
  obs_display_t* first = display->GetDisplay();

  const int resizedBefore = counters.resized;
  display->resize(500, 280);
  // Polled, because the libobs resize follows the widget through the event loop rather than
  // synchronously.
  ASSERT_TRUE(RunLoopUntil([&] { return ObsSize(first) == QSize(500 * Ratio(), 280 * Ratio()); }));
  EXPECT_GT(counters.resized, resizedBefore);

  display->hide();
  RunLoopFor(50ms);
  display->resize(260, 200);  // while hidden: the libobs display keeps its size
  RunLoopFor(50ms);
  EXPECT_EQ(ObsSize(first), QSize(500 * Ratio(), 280 * Ratio()));

  display->show();
  // Showing the widget again applies the size it was given while hidden.
  ASSERT_TRUE(RunLoopUntil([&] { return ObsSize(first) == QSize(260 * Ratio(), 200 * Ratio()); }));
  ASSERT_NE(display->windowHandle(), nullptr);

  // The visibility rule alone (no resize event) brings the libobs size back.
  obs_display_resize(first, 10, 10);
  display->windowHandle()->hide();
  display->windowHandle()->show();
  ASSERT_TRUE(RunLoopUntil([&] { return ObsSize(first) == QSize(260 * Ratio(), 200 * Ratio()); }));
  EXPECT_EQ(display->GetDisplay(), first);
  EXPECT_EQ(counters.created, 1);
}

// Constructed with only a parent, the display uses the default background. The native-window and
// paint-on-screen attributes are already set at construction, so a window handle exists before
// show.
TEST_F(DisplayTest, ChildOfFormGetsDefaultBackground) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* display = new OBSQTDisplay(&form);
  layout->addWidget(display);
  EXPECT_EQ(display->BackgroundColor(), 0xF8F8F8u);
  EXPECT_TRUE(display->testAttribute(Qt::WA_NativeWindow));
  EXPECT_NE(display->windowHandle(), nullptr);  // the visibility and screen rules hang on it
  EXPECT_TRUE(display->testAttribute(Qt::WA_PaintOnScreen));
  // A null paint engine means Qt itself draws nothing on this widget.
  EXPECT_EQ(display->paintEngine(), nullptr);

  form.resize(300, 200);
  form.show();
  ASSERT_TRUE(RunLoopUntil([&] { return display->GetDisplay() != nullptr; }));
  EXPECT_EQ(ObsSize(display->GetDisplay()), display->PixelSize());
}

// A failed creation still emits DisplayCreated (with no handle), is logged
// once, and is tried again on the next paint, resize or show.
TEST_F(DisplayTest, FailedCreationIsLoggedOnceAndRetried) {
  // Static so the captureless lambda passed to SetDisplayCreator can use them without capturing
  // anything.
  static int attempts;
  static bool failing;
  attempts = 0;
  failing = true;
  // The creator hook counts every attempt. It returns nullptr while failing is set and otherwise
  // delegates to CreateLibobsDisplay.
  SetDisplayCreator([](const DisplayInitData& request) -> obs_display_t* {
    ++attempts;
    return failing ? nullptr : CreateLibobsDisplay(request);
  });
  widgets_test::LogCapture log;
  Counters counters;
  auto display = MakeDisplay(counters);
  display->resize(200, 150);
  display->show();
  // DisplayCreated fires even though creation failed, and it carries a null handle.
  ASSERT_TRUE(RunLoopUntil([&] { return counters.created > 0; }));
  EXPECT_EQ(display->GetDisplay(), nullptr);
  EXPECT_EQ(counters.lastHandle, nullptr);
  display->resize(210, 150);
  display->repaint();
  RunLoopFor(50ms);
  EXPECT_GE(attempts, 2);
  // Each attempt emits DisplayCreated once, so the signal count equals the number of attempts.
  EXPECT_EQ(counters.created, attempts);
  int logged = 0;
  // At least two attempts were made, yet the failure message must appear in exactly one captured
  // line.
  for (const std::string& line : log.Lines())
    logged += line.find("failed to create the display") != std::string::npos;
  EXPECT_EQ(logged, 1);

  // With the hook now succeeding, the next resize retries and the display gets a real handle.
  failing = false;
  display->resize(220, 150);
  ASSERT_TRUE(RunLoopUntil([&] { return display->GetDisplay() != nullptr; }));
  EXPECT_EQ(counters.lastHandle, display->GetDisplay());
  const int created = counters.created;
  display->repaint();
  RunLoopFor(50ms);
  EXPECT_EQ(counters.created, created);
  // Restores the default creator so later tests do not run through this hook.
  SetDisplayCreator(nullptr);
}

// The screen shows the background colour without a draw callback; with one
// that renders a source, the source's colour.
TEST_F(DisplayTest, ScreenShowsBackgroundThenSourceColour) {
  struct Case {
    uint32_t background;
  };
  // Each background is checked on screen with no draw callback. SCOPED_TRACE labels any failure
  // with the value being tested.
  for (const Case c : {Case{0x2060C0}, Case{0x404040}, Case{0xF8F8F8}}) {
    SCOPED_TRACE(c.background);
    Counters counters;
    auto display = MakeDisplay(counters, c.background);
    display->setWindowFlag(Qt::FramelessWindowHint);
    display->setGeometry(100, 100, 240, 180);
    display->show();
    ASSERT_TRUE(RunLoopUntil([&] { return display->GetDisplay() != nullptr; }));
    // Splits 0xRRGGBB into channels, e.g. 0x2060C0 gives (32, 96, 192).
    const QColor expected((c.background >> 16) & 0xFF, (c.background >> 8) & 0xFF,
                          c.background & 0xFF);
    QColor seen;
    // Polls for up to 5 s, because the first presented frames may not be on screen yet when the
    // handle appears.
    EXPECT_TRUE(RunLoopUntil(
        [&] {
          seen = widgets_test::GrabScreenPixel(CentreOnScreen(display.get()));
          return NearColor(seen, expected);
        },
        5s))
        << "seen " << seen.name().toStdString() << " expected " << expected.name().toStdString();
  }

  Counters counters;
  auto display = MakeDisplay(counters, 0x404040);
  display->setWindowFlag(Qt::FramelessWindowHint);
  display->setGeometry(100, 100, 240, 180);
  obs_source_t* source = widgets_test::CreateColorSource("display-green", 0x00FF00);
  ASSERT_NE(source, nullptr);
  // Handed to libobs as the callback's void*. It stays on the stack until the callback is removed
  // below.
  struct DrawData {
    obs_source_t* source;
  } drawData{source};
  // Pushes projection and viewport, maps 0..64 onto the whole cx by cy viewport and renders the
  // 64x64 source, then pops both. The source therefore fills the display and the centre pixel
  // shows its colour.
  auto draw = [](void* data, uint32_t cx, uint32_t cy) {
    auto* d = static_cast<DrawData*>(data);
    gs_projection_push();
    gs_viewport_push();
    gs_ortho(0.0f, 64.0f, 0.0f, 64.0f, -100.0f, 100.0f);
    gs_set_viewport(0, 0, int(cx), int(cy));
    obs_source_video_render(d->source);
    gs_viewport_pop();
    gs_projection_pop();
  };
  // Connected before show, so the callback is added as soon as a display exists. A null handle is
  // skipped.
  QObject::connect(display.get(), &OBSQTDisplay::DisplayCreated, [&](OBSQTDisplay* w) {
    if (w->GetDisplay())
      obs_display_add_draw_callback(w->GetDisplay(), draw, &drawData);
  });
  display->show();
  ASSERT_TRUE(RunLoopUntil([&] { return display->GetDisplay() != nullptr; }));
  QColor seen;
  EXPECT_TRUE(RunLoopUntil(
      [&] {
        seen = widgets_test::GrabScreenPixel(CentreOnScreen(display.get()));
        return NearColor(seen, QColor(0, 255, 0));
      },
      5s))
      << "seen " << seen.name().toStdString();
  // Removes the callback before the widget and the source go away, so libobs no longer calls draw
  // with drawData and a released source.
  obs_display_remove_draw_callback(display->GetDisplay(), draw, &drawData);
  display.reset();
  obs_source_release(source);
}

}  // namespace
