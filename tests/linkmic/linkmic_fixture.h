// The link-mic bridge's test set-up: one fake host on an ephemeral port with
// the studio's host link connected to it, the facade registered with the host
// link, timers at a hundredth of their time, the application key read from a
// test global.ini. Each test gets a fresh recording engine behind the
// controller and a fresh recording main window.
#pragma once

#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "KivoController.h"
#include "KivoMgr.h"
#include "RecordingKivoEngine.h"
#include "RecordingLinkMicMainWindow.h"
#include "base/time.h"

namespace linkmic_test {

// Timers run at this fraction of their time (35 s -> 350 ms, 1 s -> 10 ms).
constexpr double kTimeScale = 0.01;

pellum::test::FakeHost& Host();
// Every frame the host has received once all that the studio posted so far
// has arrived (a marker is sent behind them on the same link).
std::vector<pellum::test::FakeHostFrame> HostFramesNow();
// The retcodes of the "linkmic_call" usage events (510) received so far.
std::vector<int> CallResults();
// Runs the UI loop until `done` (one overall time-out).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the UI loop until a UI task delayed by `delay` of the scaled clock,
// posted now, has run: every shorter timer posted before it has fired.
void RunTimersFor(base::TimeDelta delay);

class LinkMicTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Switches of the process for this test ("--as-fans", ...).
  void SetSwitches(const std::vector<std::string>& switches);
  // No main window from now on.
  void DropMainWindow();

  KivoController* controller() { return KivoController::sharedInstance(); }
  KivoMgr* mgr() { return KivoMgr::instance(); }

  std::shared_ptr<pellum::test::RecordingKivoEngine> engine;
  pellum::test::RecordingLinkMicMainWindow main;
  std::unique_ptr<QObject> mainOwner;
};

}  // namespace linkmic_test
