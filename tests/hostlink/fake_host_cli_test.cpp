// The command-line fake host drives a scripted run: it waits for the link,
// sends a notification, answers a request and prints what it received.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryFile>

#include <cstdlib>
#include <string>

#include "TCPClientManager.h"
#include "recording_receivers.h"
#include "support/test_loop.h"

using hostlink_test::RecordingTransportReceiver;
using pellum::test::RunLoopUntil;

// Launches fake_host from PELLUM_BUILD_DIR with a script: wait up to 5000 ms for a client, send
// command 19, wait up to 5000 ms for a 500 frame, then close. The test plays the client.
TEST(FakeHostCli, ScriptedRun) {
  QTemporaryFile script;
  ASSERT_TRUE(script.open());
  script.write("wait-client 5000\n"
               "send 19 {\"count\":3}\n"
               "expect 500 5000\n"
               "close\n");
  script.flush();
  QProcess host;
  host.start(QString::fromStdString(std::string(std::getenv("PELLUM_BUILD_DIR")) + "/bin/fake_host"),
             {"--script", script.fileName()});
  ASSERT_TRUE(host.waitForStarted());
  ASSERT_TRUE(host.waitForReadyRead(5000));
  const QString first = QString::fromUtf8(host.readLine()).trimmed();
  ASSERT_TRUE(first.startsWith("listening ")) << first.toStdString();
  // The host's first stdout line is "listening <port>". mid(10) skips that prefix, so "listening
  // 40123" yields 40123.
  const uint16_t port = static_cast<uint16_t>(first.mid(10).toUInt());

  RecordingTransportReceiver receiver;
  TCPClientManager::Options options;
  // Only the announced port is tried, not the default port list.
  options.ports = {port};
  options.receiver = &receiver;
  TCPClientManager link(options);
  link.startServer();
  ASSERT_TRUE(RunLoopUntil([&] { return receiver.Count("msg") == 1; }));
  EXPECT_EQ(receiver.calls.back().args, (std::vector<std::string>{"19", R"({"count":3})"}));
  EXPECT_TRUE(link.sendMsg(500, "ab"));
  ASSERT_TRUE(host.waitForFinished(10000));
  EXPECT_EQ(host.exitCode(), 0);
  EXPECT_NE(host.readAllStandardOutput().toStdString().find("recv 500 ab"), std::string::npos);
  // The script's close ends the link, which the client reports as exactly one error.
  ASSERT_TRUE(RunLoopUntil([&] { return receiver.Count("error") == 1; }));
}
