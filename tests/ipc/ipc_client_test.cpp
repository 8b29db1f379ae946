/*
 * Tests the messenger client against the fake main application of MessengerFixture: where its
 * socket path lands, the names of the shared clients, what a second connect or a restarted or
 * replaced host does, and how a peer refused by the signing inspector or by user id leaves the
 * client. The fake host listens at the client's path and records each frame, so tests check
 * connections, closed ends and frames by type there, and check the client's log lines through the
 * capture. Cases within one test share the host, so counts such as closed connections add up
 * across cases.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "MessengerFixture.h"
#include "support/skip_reasons.h"

namespace pellum::test {
namespace {

using ClientTest = MessengerFixture;

// The socket goes inside the main-app folder only when that folder exists, is writable and the
// client is not sandboxed; every other case falls back to /var/tmp with the socket name.
TEST(ClientSocketPath, FollowsTheWritabilityOfTheMainAppFolder) {
  struct Case {
    const char* name;
    bool make_folder;
    mode_t mode;
    bool sandboxed;
    bool inside;
  };
  const Case cases[] = {
      {"writable folder", true, 0700, false, true},
      {"read-only folder", true, 0500, false, false},
      {"missing folder", false, 0, false, false},
      {"sandboxed", true, 0700, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string data = tmp / "data";
    mkdir(data.c_str(), 0700);
    if (c.make_folder) {
      mkdir((data + "/PellumMac").c_str(), 0700);
      // Mode 0500 makes the folder read-only for its owner.
      chmod((data + "/PellumMac").c_str(), c.mode);
    }
    setenv("HOME", tmp.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    PLIPCMessagerClient client("pellum-dd", "com.orvane.pellum-dd");
    client.setIsSandboxed(c.sandboxed);
    EXPECT_EQ(client.socketPath(), c.inside ? data + "/PellumMac/pellum-dd" : std::string("/var/tmp/pellum-dd"));
  }
  // Without XDG_DATA_HOME the folder is ~/.local/share/PellumMac.
  TempDir home;
  const std::string folder = home / ".local/share/PellumMac";
  std::filesystem::create_directories(folder);
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(PLIPCMessagerClient("pellum-pb", "q").socketPath(), folder + "/pellum-pb");
}

TEST(ClientRoles, SharedClientsHaveTheirSocketNames) {
  // The identifier is the socket name plus a suffix; a repeated call returns the same client
  // object, as the last check shows.
  EXPECT_EQ(PLIPCMessagerClient::clientForVoreDrive()->identifier(), "pellum-dd-PLIPCMessagerClient");
  EXPECT_EQ(PLIPCMessagerClient::clientForPBHelper()->sockName(), "pellum-pb");
  EXPECT_EQ(PLIPCMessagerClient::clientForFinderSync()->queueName(), "com.orvane.pellum-fss");
  EXPECT_EQ(PLIPCMessagerClient::clientForVoreDrive().get(), PLIPCMessagerClient::clientForVoreDrive().get());
}

TEST_F(ClientTest, SecondConnectToTheSameSocketFileOpensNothing) {
  connectAndGreet();
  // Returns true without opening anything and logs that it is already connected.
  EXPECT_TRUE(client_->connect());
  EXPECT_TRUE(log_.contains("pellum-dd-PLIPCMessagerClient Already connected!"));
  // Gives a stray connection or greeting time to reach the host before the counts are taken.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(host_->connectionCount(), 1);
  EXPECT_EQ(countType(PLIPCMessagePING), 1u);
  auto greeting = host_->framesOfType(PLIPCMessagePING)[0];
  EXPECT_EQ(greeting.json(), (QJsonObject{{"HELLO", 1}}));
}

TEST_F(ClientTest, RestartedHostIsReconnectedAndGreetedAgain) {
  connectAndGreet();
  host_->stop();
  host_ = std::make_unique<FakeMainApp>(client_->socketPath());
  ASSERT_TRUE(host_->start());
  ASSERT_TRUE(client_->isConnected()) << "nothing was sent, so the client still believes it is connected";
  ASSERT_TRUE(client_->connect());
  ASSERT_TRUE(host_->waitForConnections(1, 2s));
  ASSERT_TRUE(waitForType(PLIPCMessagePING, 1));
  // One "start re-connecting" line for each connect that opened a socket: the first and this one.
  EXPECT_EQ(log_.count("start re-connecting"), 2);
}

TEST_F(ClientTest, ReconnectShutsThePreviousConnectionDown) {
  connectAndGreet();
  // A new main application takes over the path while the old one still holds
  // its connection open.
  FakeMainApp second(client_->socketPath());
  ASSERT_TRUE(second.start());
  // The new host has its own socket file at the same path, and connect opens a connection to it
  // instead of answering already connected.
  ASSERT_TRUE(client_->connect());
  ASSERT_TRUE(second.waitForConnections(1, 2s));
  EXPECT_TRUE(host_->waitForEof(1, 2s)) << "the replaced connection is closed";
  ASSERT_TRUE(second.waitForFrames([](auto& f) { return !f.empty(); }, 2s));
  client_->sendDictionary(QJsonObject{{"filePath", "/x"}}, PLIPCMessageUploadFile);
  // The greeting plus the upload frame.
  EXPECT_TRUE(second.waitForFrames([](auto& f) { return f.size() == 2; }, 2s));
  second.stop();
}

TEST_F(ClientTest, MissingSocketFileFailsToConnect) {
  // Stopping the host leaves no listener at the path, so connect fails and keeps no socket.
  host_->stop();
  EXPECT_FALSE(client_->connect());
  EXPECT_FALSE(client_->isConnected());
  EXPECT_TRUE(log_.contains("start re-connecting"));
  EXPECT_TRUE(log_.contains("Can not create socket!"));
  EXPECT_EQ(client_->remoteSocket(), -1);
}

TEST_F(ClientTest, RejectedPeerGetsNoGreetingAndLeavesTheClientUnconnected) {
  struct Case {
    const char* name;
    std::shared_ptr<FixedInspector> inspector;
    const char* log_line;
  };
  const Case cases[] = {
      {"inspection error", std::make_shared<FixedInspector>(false, "", "boom"), "fail to validate! : boom"},
      {"other team", std::make_shared<FixedInspector>(true, "OTHERTEAM"), "Not allow teamID: OTHERTEAM"},
      {"no team", std::make_shared<FixedInspector>(true, ""), "Not allow teamID: (null)"},
  };
  // Counts connections the shared host has seen closed, over all cases so far.
  int conn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = makeClient(c.inspector);
    // The fake host sends nothing and keeps its end open until the client
    // closes: a drain that waited for input would never return here.
    EXPECT_FALSE(client->connect());
    ++conn;
    EXPECT_TRUE(host_->waitForEof(conn, 30s));
    EXPECT_TRUE(log_.contains(c.log_line));
    // The fake host runs in this process, so the pid seen by the inspector is ours.
    EXPECT_EQ(c.inspector->last_pid, getpid()) << "the listener's pid is inspected";
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(client->remoteSocket(), -1);
    EXPECT_LT(client->sendMessage("{}", PLIPCMessageUploadFile), 0) << "nothing is written to a stale descriptor";
  }
  // No case got a greeting or any other frame.
  EXPECT_TRUE(host_->frames().empty());
}

TEST_F(ClientTest, RejectionIsRetriedOnTheNextConnect) {
  auto inspector = std::make_shared<FixedInspector>(true, "OTHERTEAM");
  auto client = makeClient(inspector);
  EXPECT_FALSE(client->connect());
  EXPECT_FALSE(client->connect());
  // Both connects ran the inspection, so a refusal is not kept as a connection.
  EXPECT_EQ(inspector->calls, 2);
  EXPECT_EQ(log_.count("Already connected!"), 0);
}

// A listener of another user is rejected before any inspection (root only:
// the listener needs another uid).
TEST_F(ClientTest, PeerOfAnotherUserIsRejected) {
  // Only root can run a listener as uid 65534.
  if (geteuid() != 0) GTEST_SKIP() << PELLUM_SKIP_NEEDS_PRIVILEGE "root, to listen as another user";
  // The fake host is stopped so the child can bind the path.
  host_->stop();
  const std::string path = client_->socketPath();
  // The child writes one byte once it listens, so the client connects only after the socket
  // exists.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Lets the child's user pass through the folders and create its socket in the main-app folder.
  chmod(tmp_.path().c_str(), 0711);
  chmod(data_home_.c_str(), 0711);
  chmod((data_home_ + "/PellumMac").c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    // The group is set first, because after setuid the process could no longer change it; exit
    // codes 3 and 4 mark setup failures.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) _exit(4);
    (void)!write(ready[1], "r", 1);
    int c = accept(fd, nullptr, nullptr);
    char buf[64];
    ssize_t n = read(c, buf, sizeof buf);
    _exit(n == 0 ? 0 : 5);  // end of stream without a greeting
  }
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  EXPECT_FALSE(client_->connect());
  // The refusal names the listener's uid.
  EXPECT_TRUE(log_.contains("Not allow uid: 65534"));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The uid check refuses the peer before the inspector is asked.
  EXPECT_EQ(static_cast<FixedInspector*>(inspector_.get())->calls, 0);
  // The child leaves its bound socket file behind, so it is removed here.
  unlink(path.c_str());
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace pellum::test
