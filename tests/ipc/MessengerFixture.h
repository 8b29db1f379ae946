// A messenger client connected to an in-process fake main application in a
// temporary data folder. The client's peer check is replaced by a fixed
// inspector; the real one is tested against the fake-main-app programs.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>

#include "FakeMainApp.h"
#include "ICodeSignInspector.h"
#include "LogCapture.h"
#include "PLIPCMessagerClient.h"
#include "TempDir.h"

namespace pellum::test {

using namespace std::chrono_literals;

// Returns a fixed verdict instead of inspecting the peer, and records how often it was asked and
// for which pid.
class FixedInspector : public ICodeSignInspector {
 public:
  FixedInspector(bool ok, std::string team, std::string error = {})
      : ok_(ok), team_(std::move(team)), error_(std::move(error)) {}
  bool signingInformation(pid_t pid, int pidfd, PLSigningInformation* info, std::string* error) override {
    ++calls;
    last_pid = pid;
    if (!ok_) {
      *error = error_;
      return false;
    }
    // An empty team leaves teamid out of the information, which the client then reports as
    // "(null)".
    if (!team_.empty()) (*info)["teamid"] = team_;
    return true;
  }
  int calls = 0;
  pid_t last_pid = 0;

 private:
  bool ok_;
  std::string team_, error_;
};

// Serves both as the inspector's team and as the team the client requires, so the default
// inspector passes the check.
inline constexpr const char* kFixtureTeam = "TESTTEAM42";

class MessengerFixture : public ::testing::Test {
 protected:
  // XDG_DATA_HOME points at a fresh folder holding the main-app folder with mode 0700, so the
  // client, made after setenv, puts its socket there; the fake host then listens on that path.
  void SetUp() override {
    data_home_ = tmp_ / "share";
    mkdir(data_home_.c_str(), 0700);
    mkdir((data_home_ + "/PellumMac").c_str(), 0700);
    setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    client_ = makeClient();
    host_ = std::make_unique<FakeMainApp>(client_->socketPath());
    ASSERT_TRUE(host_->start());
  }
  void TearDown() override {
    if (host_) host_->stop();
  }

  // Each call replaces inspector_, so it holds the inspector of the latest client; when none is
  // given, a passing FixedInspector is made.
  std::shared_ptr<PLIPCMessagerClient> makeClient(std::shared_ptr<ICodeSignInspector> inspector = nullptr) {
    auto c = std::make_shared<PLIPCMessagerClient>("pellum-dd", "com.orvane.pellum-dd");
    inspector_ = inspector ? inspector : std::make_shared<FixedInspector>(true, kFixtureTeam);
    c->setCodeSignInspector(inspector_);
    c->setTeamIdentifier(kFixtureTeam);
    c->setAppLoginStatusReady(true);
    return c;
  }

  // Connects and waits for the greeting at the fake host.
  void connectAndGreet() {
    ASSERT_TRUE(client_->connect());
    // Any frame counts as the greeting.
    ASSERT_TRUE(host_->waitForFrames([](auto& f) { return !f.empty(); }, 2s));
  }

  size_t countType(uint32_t type) const { return host_->framesOfType(type).size(); }
  // Waits until at least count frames of that type have arrived in total.
  bool waitForType(uint32_t type, size_t count, std::chrono::milliseconds timeout = 2s) {
    return host_->waitForFrames(
        [&](auto& frames) {
          size_t n = 0;
          for (auto& f : frames) n += f.type == type;
          return n >= count;
        },
        timeout);
  }

  // Members are destroyed in reverse order, so the host and client go first, the log capture after
  // them and the temporary folder last.
  TempDir tmp_;
  std::string data_home_;
  LogCapture log_;
  std::shared_ptr<ICodeSignInspector> inspector_;
  std::shared_ptr<PLIPCMessagerClient> client_;
  std::unique_ptr<FakeMainApp> host_;
};

}  // namespace pellum::test
