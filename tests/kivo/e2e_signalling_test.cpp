// Two host processes and the fake signalling service on 127.0.0.1: A creates and joins a channel
// and calls B; B answers and joins from inside onAnswer on the engine's loop thread; both
// connect (scripted media engine); A kicks B; both leave.
#include "child_process.h"
#include "fake_signaling_service.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kivo::testsupport;
using namespace std::chrono_literals;

namespace {

Json::Value ReadJson(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errs;
  std::istringstream is(ss.str());
  Json::parseFromStream(b, is, &v, &errs);
  return v;
}

bool Has(const Json::Value& summary, const std::string& prefix) {
  for (const auto& c : summary["callbacks"])
    if (c.asString().rfind(prefix, 0) == 0) return true;
  return false;
}

// KIVO_E2E_MEDIA names the media engine of both hosts: "fake" (scripted negotiation) or "real"
// (webrtcbin through the coturn fixture, answered by the service's media server).
#ifndef KIVO_E2E_MEDIA
#define KIVO_E2E_MEDIA "fake"
#endif

TEST(KivoE2eSignalling, CallAnswerJoinKickLeave) {
  const char* buildDir = std::getenv("PELLUM_BUILD_DIR");
  ASSERT_NE(buildDir, nullptr);
  const std::string host = std::string(buildDir) + "/bin/kivo_test_host";
  char dirTemplate[] = "/tmp/kivo-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;

  FakeSignalingService service;
  ASSERT_TRUE(service.start());
  const std::string port = std::to_string(service.port());
  // One bound for the whole call, the hosts' own included: only a fault,
  // never a slow machine, runs into it.
  const auto deadline = std::chrono::steady_clock::now() + 90s;

  const pid_t b = Spawn({host, "--port", port, "--user", "userB", "--peer", "userA", "--role", "callee", "--out",
                         dir + "/b.json", "--timeout-ms", "80000", "--media", KIVO_E2E_MEDIA});
  ASSERT_GT(b, 0);
  ASSERT_TRUE(service.waitForUser("userB", 60s));
  const pid_t a = Spawn({host, "--port", port, "--user", "userA", "--peer", "userB", "--role", "caller", "--out",
                         dir + "/a.json", "--timeout-ms", "80000", "--media", KIVO_E2E_MEDIA});
  ASSERT_GT(a, 0);
  const int statusA = WaitUntil(a, deadline);
  const int statusB = WaitUntil(b, deadline);
  service.stop();

  const Json::Value sa = ReadJson(dir + "/a.json");
  const Json::Value sb = ReadJson(dir + "/b.json");
  EXPECT_EQ(statusA, 0) << sa.toStyledString();
  EXPECT_EQ(statusB, 0) << sb.toStyledString();
  for (const char* c : {"onCreateChannelSuccess", "onJoinChannelSuccess", "onCall ", "onAnswered ", "onKick ",
                        "onLeaveChannel done"})
    EXPECT_TRUE(Has(sa, c)) << "A lacks " << c;
  for (const char* c : {"onCalled ", "onAnswer ", "onJoinChannelSuccess", "onKicked ", "onLeaveChannel kicked"})
    EXPECT_TRUE(Has(sb, c)) << "B lacks " << c;
  // B joined the channel A created.
  const std::string channel = sa["callbacks"][0].asString().substr(strlen("onCreateChannelSuccess "));
  EXPECT_TRUE(Has(sb, "onJoinChannelSuccess " + channel));

  // The service saw both sides negotiate and leave.
  const auto got = service.received();
  auto saw = [&](const std::string& line) { return std::find(got.begin(), got.end(), line) != got.end(); };
  for (const char* line : {"userA joinChannel", "userB joinChannel", "userA call", "userB answer",
                           "userA sdpCandidate", "userB sdpCandidate", "userA kick", "userA leaveChannel",
                           "userB leaveChannel"})
    EXPECT_TRUE(saw(line)) << line;
  std::remove((dir + "/a.json").c_str());
  std::remove((dir + "/b.json").c_str());
  rmdir(dir.c_str());
}

}  // namespace
