// The studio's sound end to end: a kivo_test_host process joins a channel with the real media
// engine through the coturn fixture and hands it 5 s of a 1 kHz sine as 441-sample stereo blocks
// at 44,100 Hz; the service's media server decodes what arrives and measures it.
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

extern char** environ;

using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Exit status, or -1 when the process did not end before the deadline (it is then killed).
int WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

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
