// The guest's process ends with its call: leaving the channel or losing the
// connection closes the remote view and quits the application's event loop.
// Each test runs in its own process (a quit loop takes no more UI tasks), the
// application's loop running as in the studio.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <obs.h>

#include <thread>

#include "KivoController.h"
#include "RecordingKivoEngine.h"
#include "RecordingLinkMicMainWindow.h"
#include "hostlink/log_capture.h"

namespace {
using Event = std::function<void(kivo::KivoEngineDelegate&)>;

// Fires `event` on a library thread once the loop runs; the loop's exit code
// (3: the loop ran for ten seconds without quitting).
int RunLoopAroundEvent(pellum::test::RecordingKivoEngine& engine, const Event& event) {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
  guard.start(10000);
  std::thread library;
  QTimer::singleShot(0, [&] { library = std::thread([&] { engine.Fire("event", event); }); });
  const int code = QCoreApplication::exec();
  guard.stop();
  if (library.joinable()) library.join();
  return code;
}

void ExpectTheGuestQuits(int role, const Event& event, const std::vector<std::string>& ops) {
  auto engine = std::make_shared<pellum::test::RecordingKivoEngine>();
  KivoController* controller = KivoController::sharedInstance();
  controller->setEngineForTesting(engine);
  controller->setRoleType(role);
  controller->logon();
  pellum::test::RecordingLinkMicMainWindow main;
  pellum::test::RecordingMainWindowObject owner(&main);
  SetLinkMicMainWindow(&owner, &main);
  EXPECT_EQ(0, RunLoopAroundEvent(*engine, event));
  EXPECT_EQ(ops, main.Ops());
  for (const auto& call : main.Calls()) EXPECT_TRUE(call.onUiThread) << call.op;
  SetLinkMicMainWindow(nullptr, nullptr);
  controller->setEngineForTesting(nullptr);
}

TEST(LinkMicGuestQuit, LeavingTheChannelClosesTheRemoteViewAndQuits) {
  ExpectTheGuestQuits(1, [](kivo::KivoEngineDelegate& d) { d.onLeaveChannel(""); }, {"CloseLinkliveWnd"});
  EXPECT_EQ(1, hostlink_test::CountLog("onLeaveChannel", LOG_WARNING));
}

TEST(LinkMicGuestQuit, ALostConnectionClosesTheRemoteViewAndQuits) {
  ExpectTheGuestQuits(1, [](kivo::KivoEngineDelegate& d) { d.onConnectionLost(); }, {"CloseLinkliveWnd"});
}

}  // namespace
