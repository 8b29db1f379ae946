// The studio's sound end to end: a kivo_test_host process joins a channel with the real media
// engine through the coturn fixture and hands it 5 s of a 1 kHz sine as 441-sample stereo blocks
// at 44,100 Hz; the service's media server decodes what arrives and measures it. Muting the
// local sound through the engine API silences what the media server hears.
#include "child_process.h"
#include "fake_signaling_service.h"
#include "test_time_scale.h"

#include <json/json.h>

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
  const auto deadline = std::chrono::steady_clock::now() + Scaled(40s);
  const pid_t pusher = Spawn({host, "--port", std::to_string(service.port()), "--user", "userA", "--peer", "userB",
                              "--role", "pusher", "--tone-ms", "5000", "--out", dir + "/a.json", "--timeout-ms",
                              std::to_string(Scaled(15000ms).count()), "--media", "real"});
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

// The studio mutes through the public engine API for the middle second of three: the media
// server's decoded sound is quiet from at most 200 ms after the mute (measured back from the end
// of the stream) to at most 200 ms after the unmute, and the API answered true both times.
TEST(KivoE2eAudio, MutingThroughTheEngineApiSilencesWhatTheMediaServerHears) {
  const char* buildDir = std::getenv("PELLUM_BUILD_DIR");
  ASSERT_NE(buildDir, nullptr);
  const std::string host = std::string(buildDir) + "/bin/kivo_test_host";
  char dirTemplate[] = "/tmp/kivo-e2e-mute-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;

  FakeSignalingService service;
  ASSERT_TRUE(service.start());
  const auto deadline = std::chrono::steady_clock::now() + Scaled(40s);
  const int lengthMs = 3000, muteMs = 1000, unmuteMs = 2000;
  const pid_t pusher = Spawn({host, "--port", std::to_string(service.port()), "--user", "userA", "--peer", "userB",
                              "--role", "pusher", "--tone-ms", std::to_string(lengthMs), "--mute-ms",
                              std::to_string(muteMs) + "-" + std::to_string(unmuteMs), "--out", dir + "/a.json",
                              "--timeout-ms", std::to_string(Scaled(15000ms).count()), "--media", "real"});
  ASSERT_GT(pusher, 0);
  const int status = WaitUntil(pusher, deadline);
  const std::string summaryText = ReadFile(dir + "/a.json");
  EXPECT_EQ(status, 0) << summaryText;
  WebRtcAnswerer::ReceivedAudio heard;
  ASSERT_TRUE(service.receivedAudio("userA", &heard));
  service.stop();
  Json::Value summary;
  std::istringstream in(summaryText);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &summary, nullptr)) << summaryText;
  ASSERT_EQ(summary["muteAnswers"].size(), 2u) << summaryText;
  EXPECT_TRUE(summary["muteAnswers"][0].asBool());
  EXPECT_TRUE(summary["muteAnswers"][1].asBool());
  const QuietRun quiet = LongestQuietRun(heard.pcm, 48000, 16000 / 100);
  ASSERT_TRUE(quiet.found);
  std::cout << "quiet from " << quiet.startFromEndMs << " to " << quiet.endFromEndMs << " ms before the end of "
            << heard.seconds << " s\n";
  EXPECT_LE(quiet.startFromEndMs, lengthMs - muteMs + 40);
  EXPECT_GE(quiet.startFromEndMs, lengthMs - muteMs - 200);
  EXPECT_LE(quiet.endFromEndMs, lengthMs - unmuteMs + 40);
  EXPECT_GE(quiet.endFromEndMs, lengthMs - unmuteMs - 200);
  const size_t last = 48000 / 2;
  ASSERT_GT(heard.pcm.size(), last);
  EXPECT_NEAR(DominantFrequency(heard.pcm.data() + heard.pcm.size() - last, last, 48000), 1000, 20);
  std::remove((dir + "/a.json").c_str());
  rmdir(dir.c_str());
}
