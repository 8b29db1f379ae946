// The shared preview fit and the interaction window over the interactive
// test source, which records every call the window makes on it. The same
// program also runs with QT_SCALE_FACTOR=2.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <memory>
#include <optional>
#include <vector>

#include <QPointer>

#include "OBSBasicInteraction.h"
#include "OBSQTDisplay.h"
#include "PropertiesViewTestEnv.h"
#include "SourceDialogsTestEnv.h"
#include "SourcePreview.h"
#include "WidgetsHost.h"
#include "properties_test_module.h"

namespace {

using pv_test::Locale;
using pv_test::WaitUntil;

// Worked case for 1280 x 720 in 800 x 600: scale is the smaller of 800/1280 = 0.625 and 600/720,
// which gives 0.625. The picture is 450 high, so y = (600 - 450) / 2 = 75. A 0 x 0 base becomes 1
// x 1, so scale is min(100, 50) = 50 and x = (100 - 50) / 2 = 25.
TEST(SourcePreviewFit, LetterboxFitAndSourceCoordinates) {
  struct FitCase {
    int baseCX, baseCY, windowCX, windowCY;
    int x, y;
    float scale;
  };
  const FitCase fits[] = {
      {1280, 720, 800, 600, 0, 75, 0.625f},  // bars above and below
      {720, 1280, 800, 600, 232, 0, 0.46875f},  // bars left and right
      {0, 0, 100, 50, 25, 0, 50.0f},  // a 0 x 0 source counts as 1 x 1
      {640, 360, 640, 360, 0, 0, 1.0f},
  };
  for (const FitCase& c : fits) {
    SCOPED_TRACE(testing::Message() << c.baseCX << "x" << c.baseCY << " in " << c.windowCX << "x" << c.windowCY);
    int x = -1, y = -1;
    float scale = 0.0f;
    GetScaleAndCenterPos(c.baseCX, c.baseCY, c.windowCX, c.windowCY, x, y, scale);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_FLOAT_EQ(scale, c.scale);
  }

  // SourceRelativeXY uses the same fit. With (400, 300) it gives (400 - 0) / 0.625 = 640 and (300
  // - 75) / 0.625 = 360. The coordinates are written even when the point is outside: (74 - 75) /
  // 0.625 truncates to -1. The far corner (800, 525) maps to 1280 x 720 and still counts as
  // inside.
  struct PointCase {
    int mouseX, mouseY;
    int relX, relY;
    bool inside;
  };
  const PointCase points[] = {
      {400, 300, 640, 360, true},  {0, 75, 0, 0, true},        {800, 525, 1280, 720, true},
      {400, 40, 640, -56, false},  {400, 560, 640, 776, false}, {400, 74, 640, -1, false},
  };
  for (const PointCase& c : points) {
    SCOPED_TRACE(testing::Message() << c.mouseX << "," << c.mouseY);
    int relX = 0, relY = 0;
    EXPECT_EQ(SourceRelativeXY(c.mouseX, c.mouseY, 800, 600, 1280, 720, relX, relY), c.inside);
    EXPECT_EQ(relX, c.relX);
    EXPECT_EQ(relY, c.relY);
  }
  // Bars left and right: the x offset comes off.
  int relX = 0, relY = 0;
  EXPECT_TRUE(SourceRelativeXY(400, 300, 800, 600, 720, 1280, relX, relY));
  // Here (400 - 232) / 0.46875 = 358.4, which truncates to 358, and 300 / 0.46875 = 640.
  EXPECT_EQ(relX, int(float(400 - 232) / 0.46875f));
  EXPECT_EQ(relY, 640);
  // x = 100 lies in the left bar, which ends at 232.
  EXPECT_FALSE(SourceRelativeXY(100, 300, 800, 600, 720, 1280, relX, relY));
}

// The interactive test source records each call the window makes on it. SetUp creates that source,
// and an ASSERT failure in SetUp skips the test body.
class InteractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<sd_test::TestHost>();
    OBSSourceAutoRelease created = obs_source_create(pv_test::kInteractiveSourceId, "interactive", nullptr, nullptr);
    source = created.Get();
    ASSERT_TRUE(source);
  }
  // The window goes first, before its source is removed and its host dropped.
  void TearDown() override {
    window.reset();
    if (source)
      obs_source_remove(source);
    source = nullptr;
    host.reset();
  }

  // Opens the window with its preview at 800 x 600 device pixels.
  void Open() {
    window = std::make_unique<OBSBasicInteraction>(host.get(), source);
    window->Init();
    // Under QT_SCALE_FACTOR=2 the logical size becomes 400 x 300, which gives 800 x 600 device
    // pixels.
    ratio = window->Display()->devicePixelRatioF();
    if (qgetenv("QT_SCALE_FACTOR") == "2")
      EXPECT_EQ(ratio, 2.0);
    const QSize logical(qRound(800 / ratio), qRound(600 / ratio));
    window->Display()->setFixedSize(logical);
    ASSERT_TRUE(WaitUntil([&] { return window->isVisible() && window->Display()->size() == logical; }));
    // Discards whatever opening sent to the source, so that each test sees only its own events.
    sd_test::TakeInteractions(source);
  }

  // A device-pixel position of the preview in its logical coordinates.
  QPointF At(int x, int y) const { return QPointF(x / ratio, y / ratio); }

  // Builds the event at the logical position for the given device pixel and delivers it
  // synchronously to the preview widget.
  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent event(type, At(x, y), button, buttons, mods);
    QCoreApplication::sendEvent(window->Display(), &event);
  }

  std::unique_ptr<sd_test::TestHost> host;
  OBSSource source;
  std::unique_ptr<OBSBasicInteraction> window;
  qreal ratio = 1.0;
};

TEST_F(InteractionTest, ClicksMovesWheelKeysAndFocusReachTheSourceInItsPixels) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Mouse(QEvent::MouseButtonPress, 400, 300, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, 400, 300, Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, 400, 300, Qt::RightButton, Qt::RightButton);
  Mouse(QEvent::MouseButtonDblClick, 400, 300, Qt::MiddleButton, Qt::MiddleButton);
  // Above the picture: the press is dropped, the release still goes out.
  Mouse(QEvent::MouseButtonPress, 400, 40, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, 400, 40, Qt::LeftButton, Qt::NoButton);
  // A button libobs has no name for is not forwarded.
  Mouse(QEvent::MouseButtonPress, 400, 300, Qt::BackButton, Qt::BackButton);
  // Seven events give five records. The press above the picture and the Back press produce
  // nothing, while the release above the picture goes out at -56.
  EXPECT_EQ(sd_test::TakeInteractions(source),
            QStringList({"click 640 360 16 0 0 1", "click 640 360 0 0 1 1", "click 640 360 64 2 0 1",
                         "click 640 360 32 1 0 2", "click 640 -56 0 0 1 1"}));

  // The move above the picture and the leave both carry a final 1. The leave goes out as a move at
  // 0 0, and the enter as a plain move at its position.
  Mouse(QEvent::MouseMove, 400, 300, Qt::NoButton, Qt::NoButton);
  Mouse(QEvent::MouseMove, 400, 40, Qt::NoButton, Qt::NoButton);
  {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window->Display(), &leave);
    QEnterEvent enter(At(400, 300), At(400, 300), At(400, 300));
    QCoreApplication::sendEvent(window->Display(), &enter);
  }
  EXPECT_EQ(sd_test::TakeInteractions(source),
            QStringList({"move 640 360 0 0", "move 640 -56 0 1", "move 0 0 0 1", "move 640 360 0 0"}));

  // Sends a wheel event at the given device pixel, with its global position mapped from the
  // preview.
  auto wheel = [&](int x, int y, QPoint pixel, QPoint angle) {
    QWheelEvent event(At(x, y), QPointF(window->Display()->mapToGlobal(At(x, y).toPoint())), pixel, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window->Display(), &event);
  };
  wheel(400, 40, QPoint(), QPoint(0, 120));  // over the bars: dropped
  wheel(400, 300, QPoint(), QPoint(0, 120));
  wheel(400, 300, QPoint(), QPoint(-120, 0));
  // When a pixel delta is present it is used instead of the angle delta, so 7 is forwarded rather
  // than 120.
  wheel(400, 300, QPoint(0, 7), QPoint(0, 120));
  EXPECT_EQ(sd_test::TakeInteractions(source),
            QStringList({"wheel 640 360 0 0 120", "wheel 640 360 0 -120 0", "wheel 640 360 0 0 7"}));

  {
    // The native scan code and key value are passed through unchanged, 38 and 0x61 = 97. The
    // modifier bits for Shift plus keypad come to 2 + 512 = 514.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0, "a");
    QCoreApplication::sendEvent(window->Display(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_5, Qt::KeypadModifier | Qt::ShiftModifier, 84, 0xffb5, 1, "5");
    QCoreApplication::sendEvent(window->Display(), &release);
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(window->Display(), &in);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(window->Display(), &out);
  }
  EXPECT_EQ(sd_test::TakeInteractions(source),
            QStringList({"key 0 a 0 38 97 0", "key 514 5 1 84 65461 1", "focus 1", "focus 0"}));
  // Focus in asked the host once to adjust the remote window, and focus out asked nothing.
  EXPECT_EQ(host->adjustCalls, std::vector<bool>({false}));
  EXPECT_EQ(host->calls, QStringList({"AdjustRemoteWindow"}));
}

// Each Qt modifier or button maps to one bit. Shift, Control and the left button together give 2 +
// 128 + 16 = 146. The keypad modifier adds nothing to mouse events, but it gives 512 on key
// events, which the Enter press below checks.
TEST_F(InteractionTest, ModifierBits) {
  ASSERT_NO_FATAL_FAILURE(Open());
  struct Case {
    Qt::KeyboardModifiers mods;
    Qt::MouseButtons buttons;
    uint32_t bits;
  };
  const Case cases[] = {
      {Qt::ShiftModifier, Qt::NoButton, 2},     {Qt::AltModifier, Qt::NoButton, 8},
      {Qt::MetaModifier, Qt::NoButton, 4},      {Qt::ControlModifier, Qt::NoButton, 128},
      {Qt::NoModifier, Qt::LeftButton, 16},     {Qt::NoModifier, Qt::MiddleButton, 32},
      {Qt::NoModifier, Qt::RightButton, 64},    {Qt::ShiftModifier | Qt::ControlModifier, Qt::LeftButton, 146},
      {Qt::KeypadModifier, Qt::NoButton, 0},  // key events only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Mouse(QEvent::MouseMove, 400, 300, Qt::NoButton, c.buttons, c.mods);
    EXPECT_EQ(sd_test::TakeInteractions(source), QStringList(QString("move 640 360 %1 0").arg(c.bits)));
  }
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, 104, 0xff8d, 0, "\r");
  QCoreApplication::sendEvent(window->Display(), &key);
  const QStringList keys = sd_test::TakeInteractions(source);
  ASSERT_EQ(keys.size(), 1);
  EXPECT_TRUE(keys[0].startsWith("key 512 ")) << keys[0].toStdString();
}

// The application's shortcut filter as a recorder of the events it sees.
class RecordingFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) keyPressesOn.push_back(watched);
    return false;
  }
  std::vector<QObject*> keyPressesOn;
};

// A host that forwards strings to the previous host and hands out a new RecordingFilter on each
// request. It keeps QPointers to those filters so the test can see when one is deleted. The vector
// is mutable because CreateShortcutFilter is const.
class ShortcutFilterHost : public IWidgetsHost {
 public:
  explicit ShortcutFilterHost(IWidgetsHost& texts) : texts(texts) {}
  QString GetString(const char* key) const override { return texts.GetString(key); }
  QObject* CreateShortcutFilter() const override {
    filters.push_back(new RecordingFilter);
    return filters.back().data();
  }
  std::optional<int> MainWindowSampleRate() const override { return std::nullopt; }
  IWidgetsHost& texts;
  mutable std::vector<QPointer<RecordingFilter>> filters;
};

// Hotkeys reach libobs while the window has the focus: it installs the
// application's shortcut filter on itself, which goes with the window.
TEST_F(InteractionTest, InstallsTheShortcutFilterOnItself) {
  IWidgetsHost& previous = WidgetsHost();
  ShortcutFilterHost filterHost(previous);
  // The window asks for the filter while it opens, so the recording host is only needed around
  // Open.
  SetWidgetsHost(&filterHost);
  ASSERT_NO_FATAL_FAILURE(Open());
  SetWidgetsHost(&previous);
  // Exactly one filter was requested.
  ASSERT_EQ(filterHost.filters.size(), 1u);
  RecordingFilter* filter = filterHost.filters[0].data();
  ASSERT_NE(filter, nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &press);
  EXPECT_EQ(filter->keyPressesOn, std::vector<QObject*>{window.get()});
  // The filter's QPointer goes null once the window is destroyed, so the filter does not outlive
  // it.
  window.reset();
  EXPECT_TRUE(filterHost.filters[0].isNull());
}

TEST_F(InteractionTest, SavedSizeTitleRenameAndRemoval) {
  struct Case {
    int cx, cy;
    QSize opened;
  };
  // A saved 401 x 401 is used as it is. A saved 400 x 900 is not taken, and the window opens at
  // 664 x 562 instead.
  for (const Case& c : {Case{401, 401, QSize(401, 401)}, Case{400, 900, QSize(664, 562)}}) {
    SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
    config_set_int(host->global, "InteractionWindow", "cx", c.cx);
    config_set_int(host->global, "InteractionWindow", "cy", c.cy);
    OBSBasicInteraction window(host.get(), source);
    EXPECT_EQ(window.size(), c.opened);
    window.Init();
    ASSERT_TRUE(WaitUntil([&] { return window.isVisible(); }));
    window.resize(640, 480);
    ASSERT_TRUE(WaitUntil([&] { return window.size() == QSize(640, 480); }));
    // Closing stores the current 640 x 480 in the config, whatever size was loaded.
    window.close();
    EXPECT_EQ(config_get_int(host->global, "InteractionWindow", "cx"), 640);
    EXPECT_EQ(config_get_int(host->global, "InteractionWindow", "cy"), 480);
  }

  ASSERT_NO_FATAL_FAILURE(Open());
  QString title = Locale("Basic.InteractionWindow");
  EXPECT_EQ(window->windowTitle(), QString(title).replace("%1", "interactive"));
  obs_source_set_name(source, "renamed");
  EXPECT_TRUE(WaitUntil([&] { return window->windowTitle() == QString(title).replace("%1", "renamed"); }));
  // The preview must have drawn before the source is removed.
  ASSERT_TRUE(WaitUntil([&] { return window->FramesDrawn() > 0; }));
  obs_source_remove(source);
  EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
}

}  // namespace
