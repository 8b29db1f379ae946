// The file-manager extension's build of the messenger: the peer check stops
// after the pid and uid, with no identity inspection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FakeMainApp.h"
#include "PLIPCMessagerClient.h"
#include "TempDir.h"

namespace pellum::test {
namespace {

using namespace std::chrono_literals;

TEST(PidOnlyMessenger, AcceptsAPeerOfOurUserWithoutInspection) {
  TempDir tmp;
  const std::string data = tmp / "data";
  std::filesystem::create_directories(data + "/PellumMac");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  auto client = PLIPCMessagerClient::clientForFinderSync();
  EXPECT_EQ(client->socketPath(), data + "/PellumMac/pellum-fss");
  FakeMainApp host(client->socketPath());
  ASSERT_TRUE(host.start());
  client->setAppLoginStatusReady(true);
  ASSERT_TRUE(client->connect());
  ASSERT_TRUE(host.waitForFrames([](auto& f) { return !f.empty(); }, 2s));
  EXPECT_EQ(host.frames()[0].json(), (QJsonObject{{"HELLO", 1}}));
  // The process-wide client outlives the test: its reader is stopped here.
  client->stop();
  host.stop();
}

}  // namespace
}  // namespace pellum::test
