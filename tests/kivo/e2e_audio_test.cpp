// The studio's sound end to end: a kivo_test_host process joins a channel with the real media
// engine through the coturn fixture and hands it 5 s of a 1 kHz sine as 441-sample stereo blocks
// at 44,100 Hz; the service's media server decodes what arrives and measures it.
#include "child_process.h"
#include "fake_signaling_service.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(KivoE2eAudio, FiveSecondsOfTheHostsToneReachTheMediaServer) {
  const char* buildDir = std::getenv("PELLUM_BUILD_DIR");
  ASSERT_NE(buildDir, nullptr);
  const std::string host = std::string(buildDir) + "/bin/kivo_test_host";
  char dirTemplate[] = "/tmp/kivo-e2e-audio-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;

  FakeSignalingService service;
  ASSERT_TRUE(service.start());
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  const pid_t pusher = Spawn({host, "--port", std::to_string(service.port()), "--user", "userA", "--peer", "userB",
                              "--role", "pusher", "--tone-ms", "5000", "--out", dir + "/a.json", "--timeout-ms",
                              "15000", "--media", "real"});
  ASSERT_GT(pusher, 0);
  const int status = WaitUntil(pusher, deadline);
  EXPECT_EQ(status, 0) << ReadFile(dir + "/a.json");
  WebRtcAnswerer::ReceivedAudio heard;
  ASSERT_TRUE(service.receivedAudio("userA", &heard));
  service.stop();
  std::cout << "media server heard " << heard.seconds << " s at " << heard.frequencyHz << " Hz\n";
  EXPECT_GE(heard.frequencyHz, 980);
  EXPECT_LE(heard.frequencyHz, 1020);
  EXPECT_GE(heard.seconds, 4.8);
  EXPECT_LE(heard.seconds, 5.2);
  std::remove((dir + "/a.json").c_str());
  rmdir(dir.c_str());
}
