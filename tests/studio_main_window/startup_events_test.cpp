// The built studio with a host: the start-up usage events (command 510) reach
// the host over the TCP link (the fake host on an ephemeral port).
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>

#include "FakeHost.h"
#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

class StartupEventsTest : public MainWindowTest {};

// The fake host listens on port 0, so the system picks a free port. That port reaches the studio
// through SORVI_TEST_HOST_PORT.
TEST_F(StartupEventsTest, LaunchAndScreenEventsReachTheHost) {
  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  auto p = Start("", {"--channel=studio-test"}, {{"SORVI_TEST_HOST_PORT", std::to_string(host.port())}});
  ASSERT_TRUE(host.WaitForClient(limit_.Left())) << Log();
  std::string launch, screen;
  // All frames received so far are rescanned every 50 ms until both events are found or the time
  // limit passes.
  while ((launch.empty() || screen.empty()) && !limit_.Passed()) {
    for (const auto& f : host.Frames()) {
      if (f.command != 510) continue;
      if (f.payload.find("\"monitorPoint\":\"launch\"") != std::string::npos) launch = f.payload;
      if (f.payload.find("\"monitorPoint\":\"screen_resolution\"") != std::string::npos) screen = f.payload;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(std::string::npos, launch.find("run_program_init")) << launch;
  // The event's details arrive as a JSON string nested inside the payload, so their quotes appear
  // escaped as \".
  EXPECT_NE(std::string::npos, screen.find("\\\"width\\\":1440")) << screen;
  EXPECT_NE(std::string::npos, screen.find("\\\"mode\\\":\\\"2\\\"")) << screen;
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
}

}  // namespace
