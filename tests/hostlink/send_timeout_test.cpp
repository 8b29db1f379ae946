// A host that accepts the link and then stops reading: a synchronous send
// gives up after the send time-out instead of blocking its caller.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "TCPClientManager.h"
#include "recording_receivers.h"
#include "support/test_loop.h"

namespace {
using namespace std::chrono_literals;

TEST(HostLinkSendTimeout, AHostThatStopsReadingDoesNotBlockTheSender) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  socklen_t len = sizeof(addr);
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len));
  ASSERT_EQ(0, listen(listener, 1));
  int small = 4096;
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));

  hostlink_test::RecordingTransportReceiver receiver;
  TCPClientManager::Options options;
  options.ports = {ntohs(addr.sin_port)};
  options.receiver = &receiver;
  options.send_timeout = 300ms;
  TCPClientManager link(options);
  link.startServer();
  const int peer = accept(listener, nullptr, nullptr);  // accepted, never read
  ASSERT_GE(peer, 0);
  for (int i = 0; i < 3000 && !link.isConnected(); i++) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(link.isConnected());

  // The peer stays open and unread until the end: a send without its
  // time-out would block here for good (the test's time-out reports it).
  const std::string block(1 << 20, 'x');
  bool failed = false;
  for (int i = 0; i < 64 && !failed; i++) failed = !link.sendMsg(500, block);
  EXPECT_TRUE(failed) << "the buffers never filled";
  // The cut-off frame ends the link from this side (the peer never closed):
  // its reader reports the channel error.
  EXPECT_TRUE(pellum::test::RunLoopUntil([&] { return receiver.Count("error") == 1; }, 30s));
  EXPECT_FALSE(link.isConnected());
  close(peer);
  close(listener);
}
}  // namespace
