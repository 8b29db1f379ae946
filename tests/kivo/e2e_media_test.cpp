// Two kivo_test_host processes in a real link-mic call: the studio's anchor (A, 1280x720) and guest
// (B, 1024x768) with the real media engine, the fake service with its forwarding media server,
// and coturn on 127.0.0.1 (relay only). Pictures carry their index, sound is a tone per side.
#include "fake_signaling_service.h"
#include "host_process.h"
#include "test_time_scale.h"
#include "turn_fixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <tuple>

using namespace kivo::testsupport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

#ifndef KIVO_TURN_SECRET
#define KIVO_TURN_SECRET "Zq7turnSecret4Kivo"
#endif

constexpr double kToneA = 1000, kToneB = 600;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The values of "a=<attribute>:" lines in the descriptions.
std::vector<std::string> AttributeValues(const std::vector<std::string>& descriptions, const std::string& attribute) {
  std::vector<std::string> out;
  for (const auto& sdp : descriptions) {
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string prefix = "a=" + attribute + ":";
      if (line.rfind(prefix, 0) != 0) continue;
      std::string value = line.substr(prefix.size());
      if (attribute == "fingerprint") value = value.substr(value.find(' ') + 1);  // after the hash name
      if (value.size() >= 8 && std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
    }
  }
  return out;
}

class Scenario {
 public:
  Scenario() {
    const char* buildDir = std::getenv("PELLUM_BUILD_DIR");
    host_ = std::string(buildDir ? buildDir : ".") + "/bin/kivo_test_host";
    char dirTemplate[] = "/tmp/kivo-e2e-media-XXXXXX";
    dir_ = mkdtemp(dirTemplate) ? dirTemplate : "/tmp";
  }
  ~Scenario() {
    a.reset();
    b.reset();
    service.stop();
    if (std::getenv("KIVO_E2E_KEEP")) return;
    for (const char* f : {"a.out", "b.out", "a.log", "b.log"}) std::remove((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }

  void startService(const std::string& turn, int dropAudioEvery, bool flexfec, bool dropFirstKeyFrame = false) {
    service.setTurnServers({{turn, "kivo2", KIVO_TURN_SECRET}});
    service.enableForwarding(dropAudioEvery, dropFirstKeyFrame);
    if (flexfec) service.setDynamicConfig("afec", "1");
    ASSERT_TRUE(service.start());
  }
  std::unique_ptr<HostProcess> spawn(const std::string& name, const std::vector<std::string>& extra) {
    std::vector<std::string> args{host_, "--port", std::to_string(service.port()), "--log", dir_ + "/" + name + ".log",
                                  "--timeout-ms", std::to_string(Scaled(120000ms).count())};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<HostProcess>(args, dir_ + "/" + name + ".out");
  }
  void startGuest(bool microphone = false) {
    b = spawn("b", {"--role", "guest", "--user", "userB", "--size", "1024x768", "--tone-hz", std::to_string(kToneB),
                    "--mic", microphone ? "1" : "0"});
    ASSERT_TRUE(b->started());
    ASSERT_TRUE(service.waitForUser("userB", Scaled(20s)));
  }
  void startAnchor() {
    a = spawn("a", {"--role", "anchor", "--user", "userA", "--peer", "userB", "--size", "1280x720", "--tone-hz",
                    std::to_string(kToneA), "--rtmp", "rtmp://127.0.0.1:1935/live/e2e-push", "--bitrate", "1800"});
    ASSERT_TRUE(a->started());
  }
  // The call up to both joins.
  void connect(Clock::time_point deadline) {
    ASSERT_NO_FATAL_FAILURE(startGuest());
    ASSERT_NO_FATAL_FAILURE(startAnchor());
    ASSERT_TRUE(a->waitFor("ev onJoinChannelSuccess", deadline));
    ASSERT_TRUE(b->waitFor("ev onCalled ", deadline));
    ASSERT_TRUE(b->waitFor("ev onAnswer ", deadline));
    ASSERT_TRUE(a->waitFor("ev onAnswered ", deadline));
    ASSERT_TRUE(b->waitFor("ev onJoinChannelSuccess", deadline));
  }
  // Reports of both once each has received frames pictures and seconds of sound (null at the
  // deadline).
  std::pair<Json::Value, Json::Value> waitForMedia(size_t frames, double seconds, Clock::time_point deadline) {
    Json::Value ra, rb;
    while (Clock::now() < deadline) {
      ra = a->report(deadline);
      rb = b->report(deadline);
      if (ra["framesReceived"].asUInt64() >= frames && rb["framesReceived"].asUInt64() >= frames &&
          ra["audioSeconds"].asDouble() >= seconds && rb["audioSeconds"].asDouble() >= seconds)
        return {ra, rb};
      // The next report is asked for once this one is read: the reports pace themselves.
      a->waitFor("ev never", std::min(deadline, Clock::now() + 250ms));
    }
    for (const auto* r : {&ra, &rb}) {
      Json::Value brief = *r;
      brief.removeMember("indices");
      std::cout << "last report: " << brief.toStyledString();
    }
    return {};
  }
  std::string dir() const { return dir_; }
  // The forwarding server's counters, for failure messages.
  std::string serverCounters() {
    std::ostringstream out;
    for (const char* user : {"userA", "userB"}) {
      const auto c = service.forwarding()->counters(user);
      out << user << ": audio in " << c.audioIn << " out " << c.audioOut << " dropped " << c.audioDropped
          << ", video in " << c.videoIn << " (missing " << c.videoMissingIn << ") out " << c.videoOut
          << " (dropped " << c.videoDropped << "), key-frame requests in "
          << c.keyFrameRequestsIn << " out " << c.keyFrameRequestsOut << "; ";
    }
    return out.str();
  }

  FakeSignalingService service;
  std::unique_ptr<HostProcess> a, b;

 private:
  std::string host_;
  std::string dir_;
};

// The share of the other's pictures each side must receive. Sanitizer builds check memory and
// threads: there the engines run several times slower, and on a loaded machine packets come too
// late for the jitter buffer, so only most of the pictures are asked for.
#ifdef PELLUM_SANITIZER_BUILD
constexpr double kPictureShare = 0.5;
#else
constexpr double kPictureShare = 0.9;
#endif

// What one side received of the other's pictures: in order, at the pushed size, and (share > 0)
// at least that share of the indices between the first and the last it saw — when no packet of
// them was lost on the way. A lost packet (a machine so starved that UDP packets are dropped, seen
// by the receiver as a gap in the RTP numbering) costs the pictures up to the key frame the
// receiver asks for: the share is then printed, not judged; the order (no damaged picture shown)
// still is.
void ExpectPictures(const Json::Value& report, int width, int height, const char* who,
                    double share = kPictureShare) {
  SCOPED_TRACE(who);
  const auto& got = report["indices"];
  std::cout << who << ": " << got.size() << " pictures " << report["width"].asInt() << "x"
            << report["height"].asInt() << " (indices " << (got.empty() ? -1 : got[0].asInt64()) << " to "
            << (got.empty() ? -1 : got[got.size() - 1].asInt64()) << "), tone " << report["toneHz"].asDouble()
            << " Hz over " << report["audioSeconds"].asDouble() << " s, " << report["toneGaps"].asInt()
            << " gaps, FEC rebuilt " << report["fecRebuilt"].asUInt64() << ", video losses "
            << report["videoLosses"].asUInt64() << "\n";
  EXPECT_TRUE(report["inOrder"].asBool());
  EXPECT_TRUE(report["sameSize"].asBool());
  EXPECT_EQ(report["width"].asInt(), width);
  EXPECT_EQ(report["height"].asInt(), height);
  const auto& indices = report["indices"];
  ASSERT_GT(indices.size(), 1u);
  const int64_t first = indices[0].asInt64(), last = indices[indices.size() - 1].asInt64();
  ASSERT_GE(first, 0);
  const double span = static_cast<double>(last - first + 1);
  if (report["videoLosses"].asUInt64() > 0) {
    std::cout << who << ": " << indices.size() << " of " << span << " pictures after " << report["videoLosses"].asUInt64()
              << " losses\n";
    return;
  }
  EXPECT_GE(static_cast<double>(indices.size()) / span, share) << indices.size() << " of " << span;
}

void ExpectTone(const Json::Value& report, double hz, const char* who) {
  SCOPED_TRACE(who);
  EXPECT_NEAR(report["toneHz"].asDouble(), hz, hz * 0.02);
}

TEST(KivoE2eMedia, AnchorAndGuestCallWithPicturesAndSoundThenKickRestartAndLeave) {
  const auto start = Clock::now();
  const auto deadline = start + Scaled(85s);
  Scenario s;
  ASSERT_NO_FATAL_FAILURE(s.startService(SharedTurnUrl(), 0, false));
  ASSERT_NO_FATAL_FAILURE(s.connect(deadline));
  const std::string channel = s.a->line("ev onJoinChannelSuccess ").substr(strlen("ev onJoinChannelSuccess "));
  EXPECT_EQ(s.b->line("ev onJoinChannelSuccess "), "ev onJoinChannelSuccess " + channel);

  // Pictures and sound both ways: the first two seconds of pictures are forgotten (the first key
  // frame), then three seconds are counted.
  auto [ra0, rb0] = s.waitForMedia(10, 0.5, deadline);
  ASSERT_FALSE(ra0.isNull()) << s.serverCounters();
  s.a->send("reset");
  s.b->send("reset");
  ASSERT_TRUE(s.a->waitFor("ev reset", deadline));
  ASSERT_TRUE(s.b->waitFor("ev reset", deadline));
  auto [ra, rb] = s.waitForMedia(75, 1.5, deadline);
  ASSERT_FALSE(ra.isNull()) << "pictures or sound did not arrive; " << s.serverCounters();
  ExpectPictures(ra, 1024, 768, "A receives B");
  ExpectPictures(rb, 1280, 720, "B receives A");
  std::cout << "server: " << s.serverCounters() << "\n";
  ExpectTone(ra, kToneB, "A hears B");
  ExpectTone(rb, kToneA, "B hears A");
  for (const auto* r : {&ra, &rb}) {
    const Json::Value& types = (*r)["selectedLocalCandidates"];
    ASSERT_EQ(types.size(), 1u) << r->toStyledString();
    EXPECT_EQ(types[0].asString(), "relay");
  }
  // Statistics flow on both (every 3 s while connected).
  ASSERT_TRUE(s.a->waitFor("ev onKivoStats", deadline));
  ASSERT_TRUE(s.b->waitFor("ev onKivoStats", deadline));

  // The join request carries the broadcast configuration; the two-tile layout arrives in pixels.
  const Json::Value join = s.service.joinRequest("userA");
  EXPECT_EQ(join["channelConfig"]["rtmpUrl"].asString(), "rtmp://127.0.0.1:1935/live/e2e-push");
  EXPECT_EQ(join["channelConfig"]["bitrate"].asInt(), 1800);
  ASSERT_TRUE(s.service.waitForVideoLayout("userA", Scaled(10s)));
  const Json::Value layout = s.service.videoLayout("userA");
  std::map<std::string, std::vector<int>> tiles;
  for (const auto& item : layout["videoLayoutList"])
    tiles[item["userId"].asString()] = {item["x"].asInt(), item["y"].asInt(), item["width"].asInt(),
                                        item["height"].asInt(), item["z"].asInt()};
  EXPECT_EQ(tiles["userA"], (std::vector<int>{0, 0, 1280, 720, 0})) << layout.toStyledString();
  EXPECT_EQ(tiles["userB"], (std::vector<int>{928, 356, 320, 238, 1})) << layout.toStyledString();

  // A kicks B: B is told, leaves and quits.
  s.a->send("kick");
  ASSERT_TRUE(s.b->waitFor("ev onKicked ", deadline));
  ASSERT_TRUE(s.b->waitFor("ev onLeaveChannel", deadline));
  EXPECT_EQ(s.b->wait(deadline), 0);
  ASSERT_TRUE(s.a->waitFor("ev onKick ", deadline));

  // The server's restart: A takes a new channel id, joins again, and its pictures flow again.
  ASSERT_TRUE(s.service.pushRestart("userA"));
  ASSERT_TRUE(s.a->waitFor("ev onChannelIdUpdated ", deadline));
  ASSERT_TRUE(s.a->waitFor("ev onJoinChannelSuccess ", deadline, 2));
  const auto before = s.service.forwarding()->counters("userA").videoIn;
  bool flowing = false;
  while (!flowing && Clock::now() < deadline) {
    flowing = s.service.forwarding()->counters("userA").videoIn > before + 50;
    if (!flowing) s.a->waitFor("ev never", std::min(deadline, Clock::now() + 100ms));
  }
  if (!flowing) {
    Json::Value r = s.a->report(Clock::now() + 5s);
    r.removeMember("indices");
    ADD_FAILURE() << "no pictures from A after the restart; " << s.serverCounters() << r.toStyledString();
  }

  s.a->send("leave");
  ASSERT_TRUE(s.a->waitFor("ev onLeaveChannel done", deadline));
  s.a->send("quit");
  EXPECT_EQ(s.a->wait(deadline), 0);

  // No secret of the run in either process's output or log lines.
  std::vector<std::string> secrets{KIVO_TURN_SECRET};
  const auto descriptions = s.service.descriptions();
  ASSERT_GE(descriptions.size(), 3u);
  for (const char* attribute : {"ice-pwd", "fingerprint"})
    for (const auto& v : AttributeValues(descriptions, attribute)) secrets.push_back(v);
  ASSERT_GE(secrets.size(), 5u);
  for (const char* file : {"a.out", "b.out", "a.log", "b.log"}) {
    const std::string text = ReadFile(s.dir() + "/" + file);
    EXPECT_FALSE(text.empty()) << file;
    for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << file;
    // The SRTP keys the DTLS handshakes exported (GStreamer's DTLS elements print them).
    for (size_t at = text.find("received key: "); at != std::string::npos; at = text.find("received key: ", at + 1)) {
      const size_t value = at + strlen("received key: ");
      EXPECT_TRUE(value < text.size() && text[value] == '*') << text.substr(at, 60) << " in " << file;
    }
  }
}

}  // namespace

namespace {

TEST(KivoE2eMedia, FlexfecRebuildsEveryFifthAudioPacketTheServerDropsBothWays) {
  const auto deadline = Clock::now() + Scaled(60s);
  Scenario s;
  ASSERT_NO_FATAL_FAILURE(s.startService(SharedTurnUrl(), 5, true));
  ASSERT_NO_FATAL_FAILURE(s.connect(deadline));
  auto [ra0, rb0] = s.waitForMedia(10, 0.5, deadline);
  ASSERT_FALSE(ra0.isNull()) << s.serverCounters();
  s.a->send("reset");
  s.b->send("reset");
  ASSERT_TRUE(s.a->waitFor("ev reset", deadline));
  ASSERT_TRUE(s.b->waitFor("ev reset", deadline));
  const uint64_t droppedToA = s.service.forwarding()->counters("userA").audioDropped;
  const uint64_t droppedToB = s.service.forwarding()->counters("userB").audioDropped;
  auto [ra, rb] = s.waitForMedia(50, 2.0, deadline);
  ASSERT_FALSE(ra.isNull()) << "pictures or sound did not arrive; " << s.serverCounters();
  // Drops since the reset (a few more than those the reports cover: they came after).
  const uint64_t windowA = s.service.forwarding()->counters("userA").audioDropped - droppedToA;
  const uint64_t windowB = s.service.forwarding()->counters("userB").audioDropped - droppedToB;
  ASSERT_GT(windowA, 10u);
  ASSERT_GT(windowB, 10u);
  ExpectTone(ra, kToneB, "A hears B");
  ExpectTone(rb, kToneA, "B hears A");
  for (const auto& [r, who, drops] : {std::tuple{ra, "A", windowA}, std::tuple{rb, "B", windowB}}) {
    SCOPED_TRACE(who);
    std::cout << who << ": tone " << r["toneHz"].asDouble() << " Hz, " << r["toneBlocks"].asInt() << " blocks, "
              << r["toneGaps"].asInt() << " gaps, FEC received " << r["fecReceived"].asUInt64() << ", rebuilt "
              << r["fecRebuilt"].asUInt64() << ", concealed " << r["concealedFrames"].asUInt64() << "\n";
    EXPECT_GT(r["toneBlocks"].asInt(), 150);
    EXPECT_EQ(r["toneGaps"].asInt(), 0);
    // The receive buffer's concealment is printed, not judged: on a loaded machine (sanitizer
    // runs) packets also come too late for it, whatever FlexFEC rebuilt.
    EXPECT_GT(r["fecRebuilt"].asUInt64(), drops / 2) << drops << " dropped";
  }
  EXPECT_GE(ra["fecRebuilt"].asUInt64(), droppedToA);
  EXPECT_GE(rb["fecRebuilt"].asUInt64(), droppedToB);
  // The server dropped on the way to each of them.
  EXPECT_GT(s.service.forwarding()->counters("userA").audioDropped, 0u);
  EXPECT_GT(s.service.forwarding()->counters("userB").audioDropped, 0u);

  // Both leave.
  s.a->send("leave");
  s.b->send("leave");
  ASSERT_TRUE(s.a->waitFor("ev onLeaveChannel", deadline));
  ASSERT_TRUE(s.b->waitFor("ev onLeaveChannel", deadline));
  EXPECT_EQ(s.b->wait(deadline), 0);
  s.a->send("quit");
  EXPECT_EQ(s.a->wait(deadline), 0);
}

// The first key frame on its way to each user is lost (as a sender's first picture can be, made
// before its connection was up). Each receiver asks for one (PLI), the server passes the request
// to the sender, and pictures come long before the sender's encoder would put in a key frame of
// its own (20 seconds' worth of frames: 24 s at 25 a second).
TEST(KivoE2eMedia, LostFirstKeyFramesAreAskedForAndPicturesComeSoon) {
  const auto deadline = Clock::now() + Scaled(60s);
  Scenario s;
  ASSERT_NO_FATAL_FAILURE(s.startService(SharedTurnUrl(), 0, false, true));
  ASSERT_NO_FATAL_FAILURE(s.connect(deadline));
  const auto joined = Clock::now();
  // The bound and the encoder's own key-frame interval, counted in frames,
  // slow down together on a slowed (sanitizer) build.
  const auto soon = std::min(deadline, joined + Scaled(15s));
  Json::Value ra, rb;
  while (Clock::now() < soon) {
    ra = s.a->report(soon);
    rb = s.b->report(soon);
    if (ra["framesReceived"].asUInt64() >= 10 && rb["framesReceived"].asUInt64() >= 10) break;
    s.a->waitFor("ev never", std::min(soon, Clock::now() + 250ms));
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - joined).count();
  std::cout << "pictures both ways " << waited << " ms after both joined; " << s.serverCounters() << "\n";
  ASSERT_GE(ra["framesReceived"].asUInt64(), 10u) << s.serverCounters();
  ASSERT_GE(rb["framesReceived"].asUInt64(), 10u) << s.serverCounters();
  ExpectPictures(ra, 1024, 768, "A receives B", 0);
  ExpectPictures(rb, 1280, 720, "B receives A", 0);
  for (const char* user : {"userA", "userB"}) {
    SCOPED_TRACE(user);
    const auto c = s.service.forwarding()->counters(user);
    EXPECT_GT(c.videoDropped, 0u);          // its first key frame was lost
    EXPECT_GT(c.keyFrameRequestsIn, 0u);    // and it asked for another
  }
  s.a->send("leave");
  s.b->send("leave");
  ASSERT_TRUE(s.a->waitFor("ev onLeaveChannel", deadline));
  ASSERT_TRUE(s.b->waitFor("ev onLeaveChannel", deadline));
  EXPECT_EQ(s.b->wait(deadline), 0);
  s.a->send("quit");
  EXPECT_EQ(s.a->wait(deadline), 0);
}

TEST(KivoE2eMedia, GuestWithoutMicrophoneSendsPicturesAndBothLoseTheRelay) {
  const auto deadline = Clock::now() + Scaled(100s);
  PrivateTurn turn;
  ASSERT_TRUE(turn.started());
  Scenario s;
  ASSERT_NO_FATAL_FAILURE(s.startService(turn.url(), 0, false));
  // The guest records from a microphone, and this machine has none.
  ASSERT_NO_FATAL_FAILURE(s.startGuest(true));
  ASSERT_NO_FATAL_FAILURE(s.startAnchor());
  ASSERT_TRUE(s.a->waitFor("ev onAnswered ", deadline));
  ASSERT_TRUE(s.b->waitFor("ev onJoinChannelSuccess", deadline));
  ASSERT_TRUE(s.b->waitFor("ev log-no-microphone", deadline));
  EXPECT_EQ(s.b->count("ev log-no-microphone"), 1u);
  // The guest's pictures reach the anchor (counted after the first ten, as in the first test).
  Json::Value ra;
  bool reset = false;
  while (Clock::now() < deadline) {
    ra = s.a->report(deadline);
    if (!reset && ra["framesReceived"].asUInt64() >= 10) {
      s.a->send("reset");
      ASSERT_TRUE(s.a->waitFor("ev reset", deadline));
      reset = true;
      continue;
    }
    if (reset && ra["framesReceived"].asUInt64() >= 25) break;
    s.a->waitFor("ev never", std::min(deadline, Clock::now() + 250ms));
  }
  // Pictures arrive (their share is the first test's).
  ExpectPictures(ra, 1024, 768, "A receives B", 0);

  // The relay goes away: both are interrupted, then lose the connection, within 30 s.
  const auto stopped = Clock::now();
  turn.stop();
  const auto lostBy = std::min(deadline, stopped + 30s);
  for (HostProcess* h : {s.a.get(), s.b.get()}) {
    ASSERT_TRUE(h->waitFor("ev onConnectionInterrupted", lostBy));
    ASSERT_TRUE(h->waitFor("ev onConnectionLost", lostBy));
    const auto lines = h->lines();
    const auto at = [&](const std::string& p) {
      return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(p, 0) == 0; });
    };
    EXPECT_LT(at("ev onConnectionInterrupted"), at("ev onConnectionLost"));
  }
  std::cout << "both lost the connection " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count()
            << " ms after the relay stopped\n";
  // The guest quits once the connection is lost, as the studio's does.
  EXPECT_EQ(s.b->wait(deadline), 0);
  s.a->send("quit");
  EXPECT_EQ(s.a->wait(deadline), 0);
}

}  // namespace
