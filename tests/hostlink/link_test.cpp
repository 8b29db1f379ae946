/*
 * Tests TCPClientManager on its own against a FakeHost. MakeLink builds a link with the given port
 * list, a RecordingTransportReceiver and a send time-out, and starts it at once. The receiver
 * records each connected, msg and error notice with its arguments and whether it ran on the main
 * thread. Tests use that record to check framing, ordering, port fallback, closing, header errors,
 * and sends made before or without a connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "FakeHost.h"
#include "HostFrame.h"
#include "TCPClientManager.h"
#include "recording_receivers.h"
#include "support/test_loop.h"

using hostlink_test::RecordingTransportReceiver;
using pellum::test::FakeHost;
using pellum::test::RunLoopFor;
using pellum::test::RunLoopUntil;

namespace {

// Binds a probe host and then stops it, so the returned port has no listener.
uint16_t DeadPort() {
  FakeHost probe;
  EXPECT_TRUE(probe.Start(0));
  const uint16_t port = probe.port();
  probe.Stop();
  return port;
}

std::unique_ptr<TCPClientManager> MakeLink(std::vector<uint16_t> ports, RecordingTransportReceiver* receiver,
                                          std::chrono::milliseconds send_timeout = std::chrono::seconds(2)) {
  TCPClientManager::Options options;
  options.ports = std::move(ports);
  options.receiver = receiver;
  options.send_timeout = send_timeout;
  auto link = std::make_unique<TCPClientManager>(options);
  link->startServer();
  return link;
}

}  // namespace

// The frames cover each reader case: two in one write, one split after 15 bytes with a 100 ms
// pause, an empty payload, junk bytes before a valid frame, and a 200000-byte payload. After six
// msg notices and 600 ms more, exactly seven calls must exist: connected, then the six payloads in
// order, all on the main thread. The junk produces no notice of its own.
TEST(TcpLink, DeliversHostFramesOnceInOrderOnTheMainThread) {
  FakeHost host;
  ASSERT_TRUE(host.Start());
  RecordingTransportReceiver receiver;
  auto link = MakeLink({host.port()}, &receiver);
  ASSERT_TRUE(host.WaitForClient());

  const std::string split = FakeHost::EncodeFrame(3, "split-payload");
  const std::string big(200000, 'z');
  ASSERT_TRUE(host.SendRaw(FakeHost::EncodeFrame(1, "one") + FakeHost::EncodeFrame(2, "two")));
  ASSERT_TRUE(host.SendRaw(split.substr(0, 15)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(host.SendRaw(split.substr(15)));
  ASSERT_TRUE(host.SendFrame(4, ""));
  ASSERT_TRUE(host.SendRaw("\x01garbage\x86\x06" + FakeHost::EncodeFrame(5, "after garbage")));
  ASSERT_TRUE(host.SendFrame(6, big));

  ASSERT_TRUE(RunLoopUntil([&] { return receiver.Count("msg") >= 6; }, std::chrono::seconds(10)));
  RunLoopFor(std::chrono::milliseconds(600));  // nothing more may arrive
  ASSERT_EQ(receiver.calls.size(), 7u);
  EXPECT_EQ(receiver.calls[0].op, "connected");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1", "one"}, {"2", "two"}, {"3", "split-payload"}, {"4", ""}, {"5", "after garbage"}, {"6", big}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& call = receiver.calls[i + 1];
    EXPECT_EQ(call.op, "msg");
    EXPECT_EQ(call.args[0], expected[i].first);
    EXPECT_EQ(call.args[1], expected[i].second) << "frame " << expected[i].first;
  }
  for (const auto& call : receiver.calls)
    EXPECT_TRUE(call.on_main_thread) << call;
}

// With both ports dead the link never connects. sendMsg returns false, isConnected is false, and
// the receiver gets neither a connected nor an error notice.
TEST(TcpLink, NoHostMeansNoNoticeAndRefusedSends) {
  RecordingTransportReceiver receiver;
  auto link = MakeLink({DeadPort(), DeadPort()}, &receiver);
  RunLoopFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(link->sendMsg(500, "x"));
  EXPECT_FALSE(link->isConnected());
  RunLoopFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(receiver.calls.empty()) << "neither connected nor error";
}

// The first port in the list is refused, so the link goes on to the host on the second port and
// can send through it.
TEST(TcpLink, FallsBackToTheSecondPort) {
  FakeHost host;
  ASSERT_TRUE(host.Start());
  RecordingTransportReceiver receiver;
  auto link = MakeLink({DeadPort(), host.port()}, &receiver);
  ASSERT_TRUE(host.WaitForClient());
  ASSERT_TRUE(RunLoopUntil([&] { return receiver.Count("connected") == 1; }));
  EXPECT_TRUE(link->sendMsg(7, "hello"));
  ASSERT_TRUE(host.WaitForFrames(1));
  EXPECT_EQ(host.Frames()[0].payload, "hello");
}

// After the host closes, 200 sends of 4096 bytes race the close. The receiver must get exactly one
// error notice, still one after another 1.2 s, and sends made after it return false.
TEST(TcpLink, HostClosingGivesOneChannelErrorAndLaterSendsAreSafe) {
  FakeHost host;
  ASSERT_TRUE(host.Start());
  RecordingTransportReceiver receiver;
  auto link = MakeLink({host.port()}, &receiver);
  ASSERT_TRUE(host.WaitForClient());
  ASSERT_TRUE(RunLoopUntil([&] { return receiver.Count("connected") == 1; }));

  host.CloseClient();
  // Sends racing the close write to a socket the peer has reset; without
  // MSG_NOSIGNAL the SIGPIPE would end this process.
  for (int i = 0; i < 200; ++i) {
    link->sendMsg(500, std::string(4096, 'p'));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(RunLoopUntil([&] { return receiver.Count("error") == 1; }, std::chrono::seconds(5)));
  RunLoopFor(std::chrono::milliseconds(1200));
  EXPECT_EQ(receiver.Count("error"), 1u);
  for (const auto& call : receiver.calls)
    EXPECT_TRUE(call.on_main_thread);
  EXPECT_FALSE(link->sendMsg(500, "after"));
  EXPECT_FALSE(link->isConnected());
}

// Writing 0x7f at byte 8 makes the header claim a huge length. The link treats that as a channel
// error rather than waiting for the body. The complete frame ahead of it is still delivered, and
// later sends fail.
TEST(TcpLink, OversizedHeaderIsAChannelError) {
  FakeHost host;
  ASSERT_TRUE(host.Start());
  RecordingTransportReceiver receiver;
  auto link = MakeLink({host.port()}, &receiver);
  ASSERT_TRUE(host.WaitForClient());
  std::string header = FakeHost::EncodeFrame(1, "");
  header[8] = 0x7f;  // length 0x7f000000
  ASSERT_TRUE(host.SendRaw(FakeHost::EncodeFrame(2, "before") + header));
  ASSERT_TRUE(RunLoopUntil([&] { return receiver.Count("error") == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(receiver.Count("msg"), 1u) << "the frame before the bad header still arrives";
  EXPECT_FALSE(link->sendMsg(1, "x"));
}

// A frame that was read but not yet dispatched when the link is destroyed never reaches the
// receiver, even after the loop runs.
TEST(TcpLink, NoticesOfADestroyedLinkAreDropped) {
  FakeHost host;
  ASSERT_TRUE(host.Start());
  RecordingTransportReceiver receiver;
  auto link = MakeLink({host.port()}, &receiver);
  ASSERT_TRUE(host.WaitForClient());
  ASSERT_TRUE(host.SendFrame(1, "late"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // frame posted, not yet run
  link.reset();
  RunLoopFor(std::chrono::milliseconds(100));
  EXPECT_EQ(receiver.Count("msg"), 0u);
}

// A frame sent right after the link is started, before its thread has
// connected, still reaches the host: the studio sends its start-up events
// that early.
TEST(TcpLink, FramesSentWhileConnectingAreNotLost) {
  FakeHost host;
  ASSERT_TRUE(host.Start());
  // Forty rounds repeat the race between the first sendMsg and the link's connect. Each round
  // waits up to 5 s for command 510, then clears the host's frames and pumps the loop once after
  // destroying the link.
  for (int i = 0; i < 40; ++i) {
    RecordingTransportReceiver receiver;
    auto link = MakeLink({host.port()}, &receiver);
    EXPECT_TRUE(link->sendMsg(510, "early " + std::to_string(i))) << "attempt " << i;
    ASSERT_TRUE(host.WaitForCommand(510, std::chrono::seconds(5)).has_value()) << "attempt " << i;
    host.ClearFrames();
    link.reset();
    RunLoopFor(std::chrono::milliseconds(1));
  }
}

// With no host the send fails as soon as every port has refused: the end
// of the connect attempts, not the send time-out (an hour here, far past the
// test's own time-out), lets it go.
TEST(TcpLink, SendWithoutHostFailsPromptly) {
  RecordingTransportReceiver receiver;
  auto link = MakeLink({DeadPort()}, &receiver, std::chrono::hours(1));
  EXPECT_FALSE(link->sendMsg(510, "nobody"));
  EXPECT_FALSE(link->isConnected());
}
