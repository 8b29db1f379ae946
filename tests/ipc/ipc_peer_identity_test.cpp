// The real peer check against fake main applications installed into a
// temporary prefix, with and without the identity note.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FakeMainAppProcess.h"
#include "LogCapture.h"
#include "PLIPCMessagerClient.h"
#include "PLLinuxCodeSignInspector.h"
#include "TempDir.h"
#include <gtest/gtest.h>

namespace pellum::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PeerIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_home_ = tmp_ / "share";
    fs::create_directories(data_home_ + "/PellumMac");
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    prefix_ = tmp_ / "prefix";
    fs::create_directories(prefix_ + "/bin");
  }

  // Copies a built fake main application into the prefix with `mode`.
  std::string install(const char* name, mode_t mode, uid_t owner = uid_t(-1)) {
    const std::string src = std::string(getenv("PELLUM_BUILD_DIR")) + "/bin/" + name;
    const std::string dst = prefix_ + "/bin/" + name;
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    if (owner != uid_t(-1)) {
      EXPECT_EQ(chown(dst.c_str(), owner, gid_t(-1)), 0);
    }
    chmod(dst.c_str(), mode);
    return dst;
  }

  std::shared_ptr<PLIPCMessagerClient> client(std::vector<std::string> prefixes) {
    auto c = std::make_shared<PLIPCMessagerClient>("pellum-dd", "com.orvane.pellum-dd");
    c->setCodeSignInspector(std::make_shared<PLLinuxCodeSignInspector>(std::move(prefixes)));
    c->setTeamIdentifier(PELLUM_TEST_TEAM_ID);
    c->setAppLoginStatusReady(true);
    return c;
  }

  TempDir tmp_;
  std::string data_home_, prefix_;
  LogCapture log_;
};

TEST_F(PeerIdentityTest, HostWithoutTheNoteIsRejectedBeforeAnyGreeting) {
  auto c = client({prefix_});
  FakeMainAppProcess host;
  ASSERT_TRUE(host.start(install("fake-main-app", 0555), c->socketPath(), tmp_ / "record.jsonl"));
  EXPECT_FALSE(c->connect());
  EXPECT_TRUE(log_.contains("Not allow teamID:"));
  ASSERT_TRUE(host.waitForEvent("eof", 2s));
  for (auto& e : host.events()) EXPECT_NE(e.value("event").toString(), "frame");
}

TEST_F(PeerIdentityTest, HostWithTheNoteIsGreeted) {
  auto c = client({prefix_});
  FakeMainAppProcess host;
  ASSERT_TRUE(host.start(install("fake-main-app-signed", 0555), c->socketPath(), tmp_ / "record.jsonl"));
  ASSERT_TRUE(c->connect());
  ASSERT_TRUE(host.waitForEvent("frame", 2s));
  auto events = host.events();
  QJsonObject frame;
  for (auto& e : events)
    if (e.value("event") == "frame") frame = e;
  EXPECT_EQ(frame.value("type").toInt(), 0);
  EXPECT_EQ(frame.value("payload").toString(), R"({"HELLO":1})");
}

// Installation rules: where the executable may live and who may write it.
TEST_F(PeerIdentityTest, ExecutableMustBeInstalledAndUnwritable) {
  struct Case {
    const char* name;
    mode_t mode;
    bool trusted_prefix;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"group-writable", 0575, true, "writable by group or others"},
      {"owner-writable", 0755, true, "writable by us"},
      {"outside the prefix", 0555, false, "not installed"},
      {"installed", 0555, true, nullptr},
  };
  // Root owns every file it copies, and root-owned files pass the location
  // rule; hand the copy to another user so the prefix rule still decides.
  const bool root = geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (root && std::string(c.name) == "owner-writable") continue;
    auto cl = client(c.trusted_prefix ? std::vector<std::string>{prefix_} : std::vector<std::string>{});
    FakeMainAppProcess host;
    ASSERT_TRUE(host.start(install("fake-main-app-signed", c.mode, root ? 65534 : uid_t(-1)), cl->socketPath(),
                           tmp_ / (std::string(c.name) + ".jsonl")));
    EXPECT_EQ(cl->connect(), c.error == nullptr);
    if (c.error) {
      EXPECT_TRUE(log_.contains(c.error)) << c.error;
    }
    host.stop();
  }
}

TEST(LinuxInspector, RefusesWritableExecutablesAndMissingProcesses) {
  // The test program itself carries no note: inspection works, no team.
  PLLinuxCodeSignInspector inspector({"/"});
  PLSigningInformation info;
  std::string error;
  // The test program is writable by its owner (us, or root owning the
  // build tree): inspection refuses it before looking for a note.
  EXPECT_FALSE(inspector.signingInformation(getpid(), -1, &info, &error));
  EXPECT_NE(error.find("writable"), std::string::npos) << error;
  EXPECT_FALSE(inspector.signingInformation(999999999, -1, &info, &error));
}

}  // namespace
}  // namespace pellum::test
