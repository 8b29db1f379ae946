/*
 * Tests the one-way channel, in which RpcClientManager sends to a FakeOneWayHost over a Unix
 * socket inside a temporary XDG_RUNTIME_DIR. They also test IPCClientManager's PostOneWayMsg,
 * which shares a worker with TCP posts. SetUp must set the environment variable before computing
 * the socket path and initialising the client's root proxy, because the path comes from that
 * variable. TearDown stops the fake server after each case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <QTemporaryDir>
#include <obs/util/base.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FakeHost.h"
#include "FakeOneWayHost.h"
#include "IPCClientManager.h"
#include "KJTransientRootProxy.h"
#include "RpcClientManager.h"
#include "TCPClientManager.h"
#include "log_capture.h"

using hostlink_test::CountLog;
using pellum::test::FakeHost;
using pellum::test::FakeOneWayHost;
using Clock = std::chrono::steady_clock;

namespace {

class OneWayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostlink_test::InstallLogCapture();
    hostlink_test::ClearLog();
    ASSERT_TRUE(dir.isValid());
    // Must come before SocketPathForName, because the socket path is built from this variable.
    setenv("XDG_RUNTIME_DIR", dir.path().toUtf8().constData(), 1);
    path = KJTransientRootProxy::SocketPathForName(kOneWayServerName);
    client.initRootProxy(kOneWayServerName);
  }
  void TearDown() override { server.Stop(); }

  QTemporaryDir dir;
  std::string path;
  FakeOneWayHost server;
  RpcClientManager client;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

TEST_F(OneWayTest, SocketLivesInTheRuntimeFolderOrAPrivateFolder) {
  EXPECT_EQ(path, dir.path().toStdString() + "/" + kOneWayServerName);
  unsetenv("XDG_RUNTIME_DIR");
  // With the variable unset, the path falls back to a per-user folder in /tmp. For example, uid
  // 1000 and name "n" give /tmp/n-1000/n.
  EXPECT_EQ(KJTransientRootProxy::SocketPathForName("n"), "/tmp/n-" + std::to_string(getuid()) + "/n");
  setenv("XDG_RUNTIME_DIR", dir.path().toUtf8().constData(), 1);
}

TEST_F(OneWayTest, NoServerThenAServerStartedLater) {
  // With no server listening, the send fails and logs exactly one warning.
  EXPECT_FALSE(client.sendMsg(510, "first"));
  EXPECT_EQ(CountLog("Try proxyForPluginForProtocol failed", LOG_WARNING), 1);
  ASSERT_TRUE(server.Start(path));
  EXPECT_TRUE(client.sendMsg(510, "second"));
  ASSERT_TRUE(server.WaitForFrames(1));
  EXPECT_EQ(server.Frames()[0].command, 510u);
  EXPECT_EQ(server.Frames()[0].payload, "second");
  EXPECT_TRUE(client.sendMsg(510, "third"));
  ASSERT_TRUE(server.WaitForFrames(2));
  // Two sends that are both acknowledged use one connection.
  EXPECT_EQ(server.Connections(), 1u) << "the connection is kept between calls";
}

TEST_F(OneWayTest, SilentServerTimesOutAndTheNextPostReconnects) {
  ASSERT_TRUE(server.Start(path, FakeOneWayHost::Mode::kNeverAcknowledge));
  const auto start = Clock::now();
  EXPECT_TRUE(client.sendMsg(510, "unanswered"));
  const double waited = SecondsSince(start);
  // The send returns true even though no acknowledgement comes, and only after waiting about two
  // seconds; the window from 1.9 s to 3.5 s allows for scheduling slack.
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 3.5);
  server.SetMode(FakeOneWayHost::Mode::kAcknowledge);
  EXPECT_TRUE(client.sendMsg(510, "next"));
  ASSERT_TRUE(server.WaitForFrames(2));
  // The connection that timed out is not reused, so the next send opens a second one.
  EXPECT_EQ(server.Connections(), 2u);
}

TEST_F(OneWayTest, ServerClosingAfterEachCall) {
  ASSERT_TRUE(server.Start(path, FakeOneWayHost::Mode::kCloseAfterEachCall));
  EXPECT_TRUE(client.sendMsg(510, "a"));
  ASSERT_TRUE(server.WaitForFrames(1));
  // The 50 ms pause gives the server time to close its side before the next send, so that send has
  // to reconnect.
  usleep(50 * 1000);
  EXPECT_TRUE(client.sendMsg(510, "b"));
  ASSERT_TRUE(server.WaitForFrames(2));
  EXPECT_EQ(server.Frames()[1].payload, "b");
  EXPECT_EQ(server.Connections(), 2u);
}

TEST_F(OneWayTest, ServerGoneBetweenPosts) {
  ASSERT_TRUE(server.Start(path));
  EXPECT_TRUE(client.sendMsg(510, "a"));
  server.Stop();
  // Once the server is gone, the next send fails and logs one warning.
  EXPECT_FALSE(client.sendMsg(510, "b"));
  EXPECT_EQ(CountLog("Try proxyForPluginForProtocol failed", LOG_WARNING), 1);
}

TEST(OneWayPeer, ChecksThePeerUid) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Both ends of a socketpair belong to this process, so only the test's own uid matches. A uid
  // one higher does not match.
  EXPECT_TRUE(UnixPeerRunsAsUid(fds[0], getuid()));
  EXPECT_FALSE(UnixPeerRunsAsUid(fds[0], getuid() + 1));
  close(fds[0]);
  close(fds[1]);
  // An invalid descriptor yields false rather than a match.
  EXPECT_FALSE(UnixPeerRunsAsUid(-1, getuid()));
}

TEST_F(OneWayTest, PostOneWayMsgLogsAndDelaysLaterPosts) {
  FakeHost tcp_host;
  ASSERT_TRUE(tcp_host.Start());
  TCPClientManager::Options options;
  options.ports = {tcp_host.port()};
  options.receiver = IPCClientManager::instance();
  TCPClientManager link(options);
  // Routes IPCClientManager's TCP posts through this link until it is reset at the end of the
  // test.
  IPCClientManager::instance()->SetTransportForTesting(&link);
  link.startServer();
  ASSERT_TRUE(tcp_host.WaitForClient());

  // No server: retCode 0.
  IPCClientManager::instance()->PostOneWayMsg(510, R"({"reqs":[]})");
  // Waits for the worker to finish the post, so its log line is present before it is counted.
  IPCClientManager::instance()->FlushWorkerForTesting();
  // retCode 0 is logged when no one-way server is listening.
  EXPECT_EQ(CountLog(R"(SendOnWayMsg: 510, {"reqs":[]}, retCode:0)", LOG_WARNING), 1);

  // A silent server holds "ipc_worker": the TCP post waits for its time-out.
  ASSERT_TRUE(server.Start(path, FakeOneWayHost::Mode::kNeverAcknowledge));
  const auto start = Clock::now();
  IPCClientManager::instance()->PostOneWayMsg(510, "one-way");
  IPCClientManager::instance()->PostMsg(500, "after");
  ASSERT_TRUE(tcp_host.WaitForFrames(1, std::chrono::seconds(5)));
  // "after" is queued on the same worker behind the one-way post, so it reaches the TCP host only
  // after the roughly two-second acknowledgement time-out.
  EXPECT_GE(std::chrono::duration<double>(tcp_host.Frames()[0].received - start).count(), 1.9);
  IPCClientManager::instance()->FlushWorkerForTesting();
  // retCode 1 is logged when the message was delivered, even though it was never acknowledged.
  EXPECT_EQ(CountLog("SendOnWayMsg: 510, one-way, retCode:1", LOG_WARNING), 1);
  ASSERT_TRUE(server.WaitForFrames(1));
  EXPECT_EQ(server.Frames()[0].payload, "one-way");
  // Detaches the link before it is destroyed at the end of the test.
  IPCClientManager::instance()->SetTransportForTesting(nullptr);
}
