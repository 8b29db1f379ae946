// Runs against the real host ports 1938/1939: CTest's lock "hostports" within
// a run, and the machine-wide lock "host-ports" against other runs.
#include <gtest/gtest.h>

#include <obs/util/base.h>

#include "FakeHost.h"
#include "IPCClientManager.h"
#include "TCPClientManager.h"
#include "log_capture.h"
#include "recording_receivers.h"
#include "support/machine_lock.h"
#include "support/test_loop.h"

using hostlink_test::RecordingMainWindow;
using hostlink_test::RecordingTransportReceiver;
using pellum::test::FakeHost;
using pellum::test::MachineLock;
using pellum::test::RunLoopUntil;

// Binds and releases 1938 to confirm it is free, then listens only on 1939. A client with default
// options tries 1938 first, so it must fall back. The machine lock keeps other runs off both ports
// meanwhile.
TEST(HostPorts, FallsBackFrom1938To1939) {
  MachineLock ports("host-ports");
  ASSERT_TRUE(ports.held());
  FakeHost probe;
  // A busy port means some other program holds it, so the case skips instead of failing.
  if (!probe.Start(1938))
    GTEST_SKIP() << "port 1938 is taken by another program";
  probe.Stop();
  FakeHost host;
  if (!host.Start(1939))
    GTEST_SKIP() << "port 1939 is taken by another program";
  RecordingTransportReceiver receiver;
  TCPClientManager::Options options;  // 1938, then 1939
  options.receiver = &receiver;
  TCPClientManager link(options);
  link.startServer();
  ASSERT_TRUE(host.WaitForClient());
  ASSERT_TRUE(RunLoopUntil([&] { return receiver.Count("connected") == 1; }));
  EXPECT_TRUE(link.sendMsg(500, "ab"));
  ASSERT_TRUE(host.WaitForFrames(1));
  EXPECT_EQ(host.Frames()[0].payload, "ab");
}

// Drives the process-wide IPCClientManager singleton. PostMsg reaches the host as command 500, an
// incoming frame 4 becomes SetLiveStopSuccess on the registered window, and closing the client
// shows up on the window as OnChannelError.
TEST(HostPorts, ProcessWideLinkOn1938DeliversBothWays) {
  hostlink_test::InstallLogCapture();
  MachineLock ports("host-ports");
  ASSERT_TRUE(ports.held());
  FakeHost host;
  if (!host.Start(1938))
    GTEST_SKIP() << "port 1938 is taken by another program";
  RecordingMainWindow window;
  SetHostLinkMainWindow(&window, &window);
  EXPECT_TRUE(IPCClientManager::instance()->ConnectPellum("ignored-channel"));
  ASSERT_TRUE(host.WaitForClient());
  IPCClientManager::instance()->PostMsg(500, "ab");
  ASSERT_TRUE(host.WaitForFrames(1));
  EXPECT_EQ(host.Frames()[0].command, 500u);
  ASSERT_TRUE(host.SendFrame(4, "x"));
  ASSERT_TRUE(RunLoopUntil([&] { return !window.calls.empty(); }));
  EXPECT_EQ(window.calls[0].op, "SetLiveStopSuccess");
  host.CloseClient();
  ASSERT_TRUE(RunLoopUntil([&] { return window.calls.size() == 2; }));
  EXPECT_EQ(window.calls[1].op, "OnChannelError");
  // Unregisters the stack-local window before it goes out of scope, because the singleton outlives
  // the test.
  SetHostLinkMainWindow(nullptr, nullptr);
}
