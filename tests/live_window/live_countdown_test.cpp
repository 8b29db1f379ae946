// The 3-2-1 countdown before a live is created: its ticks, the create
// request (500) to the fake host, a restart, the tear-down flag, and a main
// window that is gone by the third tick (the last test: it deletes it).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <chrono>

#include "HoverTimerWidget.h"
#include "LiveWindowHarness.h"
#include "support/test_loop.h"
#include "ui_HoverTimer.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using pellum::test::FakeHostFrame;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
QString Digit(HoverTimerWidget* w) { return w->Form()->timeLabel->text(); }

size_t CreateRequests() {
  size_t n = 0;
  for (const auto& frame : Host().Frames())
    if (frame.command == 500) ++n;
  return n;
}

TEST(LiveCountdownTest, CountsThreeTwoOneThenAsksTheHostToCreateTheLive) {
  ASSERT_TRUE(WaitFor([] { return Host().HasClient(); }));
  OBSBasic* main = Window();
  const bool centredOnScreen = !main->isVisible() || !main->isActiveWindow();
  const auto start = Clock::now();
  main->ShowLiveHoverWnd();
  HoverTimerWidget* countdown = main->LiveCountdown();
  ASSERT_NE(nullptr, countdown);
  EXPECT_EQ(main, countdown->parentWidget());
  EXPECT_EQ(QSize(160, 160), countdown->size());
  EXPECT_TRUE(countdown->isVisible());
  if (centredOnScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(QPoint((screen.width() - 160) / 2, (screen.height() - 160) / 2), countdown->pos());
  }
  EXPECT_EQ("3", Digit(countdown));
  EXPECT_TRUE(countdown->Timer()->isActive());
  // One tick a second. A busy machine only delivers ticks late, so the
  // clock below gives lower bounds only.
  EXPECT_EQ(1000, countdown->Timer()->interval());

  // A coarse Qt timer: each tick may come up to 5 % early.
  ASSERT_TRUE(WaitFor([&] { return Digit(countdown) == "2"; }));
  EXPECT_GE(Ms(Clock::now() - start), 940);
  ASSERT_TRUE(WaitFor([&] { return Digit(countdown) == "1"; }));
  EXPECT_GE(Ms(Clock::now() - start), 1880);
  ASSERT_TRUE(WaitFor([] { return CreateRequests() == 1; }, 5s));
  FakeHostFrame request;
  for (const auto& frame : Host().Frames())
    if (frame.command == 500) request = frame;
  EXPECT_GE(Ms(request.received - start), 2820);
  EXPECT_FALSE(countdown->Timer()->isActive());
  EXPECT_FALSE(countdown->isVisible());
  EXPECT_EQ(1u, CreateRequests());

  // A second countdown starts again from 3.
  main->ShowLiveHoverWnd();
  EXPECT_EQ("3", Digit(countdown));
  ASSERT_TRUE(WaitFor([&] { return Digit(countdown) == "2"; }));
  ASSERT_TRUE(WaitFor([&] { return CreateRequests() == 2; }, 5s));
  EXPECT_FALSE(countdown->Timer()->isActive());
}

TEST(LiveCountdownTest, TicksDoNothingWhileTheMainWindowIsBeingDestroyed) {
  HoverTimerWidget countdown;
  int ticks = 0;
  QObject::connect(countdown.Timer(), &QTimer::timeout, [&] { ++ticks; });
  countdown.ShowAt(10, 10);
  EXPECT_EQ(QPoint(10, 10), countdown.pos());
  OBSBasic::SetDestoryingForTesting(true);
  ASSERT_TRUE(WaitFor([&] { return ticks >= 4; }, 8s));
  OBSBasic::SetDestoryingForTesting(false);
  EXPECT_EQ("3", Digit(&countdown));
  EXPECT_TRUE(countdown.Timer()->isActive());
  countdown.Timer()->stop();
}

// Deletes the main window: keep it last.
TEST(LiveCountdownTest, ZZ_MainWindowGoneByTheThirdTickOnlyStopsTheTimer) {
  HoverTimerWidget countdown;  // no parent: it outlives the main window
  countdown.ShowAt(10, 10);
  ASSERT_TRUE(WaitFor([&] { return Digit(&countdown) == "1"; }, 5s));
  const size_t before = CreateRequests();
  delete Window();
  ASSERT_EQ(nullptr, Window());
  // The window's tear-down raised the flag; the main window is simply gone now.
  OBSBasic::SetDestoryingForTesting(false);
  ASSERT_TRUE(WaitFor([&] { return !countdown.Timer()->isActive(); }, 5s));
  EXPECT_EQ("1", Digit(&countdown));
  // Anything sent would be on its way by now: the host link is a loopback socket.
  pellum::test::RunLoopFor(300ms);
  EXPECT_EQ(before, CreateRequests());
}

}  // namespace
