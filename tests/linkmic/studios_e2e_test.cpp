// Two built studios in one link-mic call: the anchor (camera mode, link-mic)
// and the guest (as a fan), each with its own fake host; a link-mic host bridge
// per studio carries its signalling to the fake signalling service, whose
// forwarding media server joins the two through the coturn fixture. The host's
// end of the live ends both.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "LinkMicHostBridge.h"
#include "fake_signaling_service.h"
#include "main_window_fixture.h"
#include "media_probe.h"
#include "nginx_rtmp_server.h"
#include "../support/screen_probe.h"
#include "turn_fixture.h"
#include "support/test_limits.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pellum::test::FakeHost;
using pellum::test::LinkMicHostBridge;

// The studios share one GStreamer plug-in registry, made before they start: in a
// fresh home each would scan every plug-in again when its communication library
// starts GStreamer, on its UI thread, which under load takes tens of seconds.
std::string GstRegistryPath() { return BuildDir() + "/linkmic-studios-gst-registry.bin"; }

void WarmGstRegistry() {
  Shell("GST_REGISTRY_1_0='" + GstRegistryPath() + "' gst-inspect-1.0 webrtcbin >/dev/null 2>&1");
}

// The password of the coturn fixture's second user, "kivo2" (tests/support/kivo/coturn_fixture.sh).
std::string TurnPassword() {
  const char* env = std::getenv("KIVO_TURN_SECRET_PASSWORD");
  return env && *env ? env : "Zq7turnSecret4Kivo";
}

// One studio: its own home, its own fake host and bridge.
struct Studio {
  std::string name;
  std::string home;
  FakeHost host;
  std::unique_ptr<LinkMicHostBridge> bridge;
  std::unique_ptr<StudioProcess> process;

  std::string Log() const { return pellum::test::ReadDailyLogs(home + "/.config/brisko/logs"); }
  // What the studio wrote to its standard output and standard error.
  std::string Output() const { return ReadFile(home + "/stdout.txt") + ReadFile(home + "/stderr.txt"); }
  std::vector<std::string> Payloads(uint32_t command) {
    std::vector<std::string> out;
    for (const auto& f : host.Frames())
      if (f.command == command) out.push_back(f.payload);
    return out;
  }
  bool HasUsage(const char* point, const char* fragment) {
    for (const auto& p : Payloads(510))
      if (p.find(point) != std::string::npos && p.find(fragment) != std::string::npos) return true;
    return false;
  }
  void Launch(std::vector<std::string> args, const std::string& testActions = "") {
    std::map<std::string, std::string> env{
        {"SORVI_TEST_ACTIONS", testActions},
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"QT_QPA_PLATFORM", "xcb"},
        {"SORVI_FAKE_DEVICES", "1"},
        {"SORVI_TEST_HOST_PORT", std::to_string(host.port())},
        {"GST_REGISTRY_1_0", GstRegistryPath()},
    };
    // The studio's own delays (the guest's wait for its call) at the test's
    // time scale: a sanitizer build starts the call's engine slower.
    if (pellum::test::TimeScale() > 1)
      env["SORVI_TASK_POOL_TIME_SCALE"] = std::to_string(pellum::test::TimeScale());
    process = std::make_unique<StudioProcess>(BuildDir() + "/bin/sorvi", std::move(args), env);
    process->SetLogReader([this] { return Log(); });
    process->SetOutputFiles(home + "/stdout.txt", home + "/stderr.txt");
    ASSERT_TRUE(process->Start());
  }
  bool Ready(std::chrono::milliseconds bound) {
    const auto end = Clock::now() + bound;
    return host.WaitForClient(bound) &&
           WaitUntil([&] { return Log().find("main window ready") != std::string::npos; },
                     std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
  }
};

// The loopback HTTP server of solid-colour avatars (tests/support/http_test_server.py),
// on an ephemeral port.
class AvatarServer {
 public:
  AvatarServer() {
    // The server ends when its standard input closes: the write end is held until the end.
    int out[2], in[2];
    if (pipe(out) != 0) return;
    if (pipe(in) != 0) return;
    const std::string script = std::string(std::getenv("PELLUM_SOURCE_DIR")) + "/tests/support/http_test_server.py";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(in[0], STDIN_FILENO);
      for (int fd : {out[0], out[1], in[0], in[1]}) ::close(fd);
      execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    FILE* from = fdopen(out[0], "r");
    char line[64] = {0};
    if (from && fgets(line, sizeof line, from) && std::strncmp(line, "port ", 5) == 0) port_ = std::atoi(line + 5);
    if (from) fclose(from);
  }
  ~AvatarServer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Requests(const std::string& path) const { return std::atoi(Shell("curl -s " + Url("/count" + path)).c_str()); }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

void WriteProfile(const std::string& home, const std::string& text) {
  fs::path dir = fs::path(home) / ".config/brisko/basic/profiles/未命名";
  fs::create_directories(dir);
  std::ofstream(dir / "basic.ini") << text;
}

class LinkMicStudios : public ::testing::Test {
 protected:
  // One bound for the whole test, each step waiting for the effect of the one
  // before it.
  std::chrono::milliseconds Left() const { return deadline_.Left(); }
  // Waits for `done` within the test's bound while every launched studio is
  // running: a studio that ended stops the wait at once, with its report.
  bool WhileUp(const std::function<bool()>& done) {
    bool met = false;
    Studio* ended = nullptr;
    WaitUntil(
        [&] {
          if ((met = done())) return true;
          for (auto* s : {&anchor_, &guest_})
            if (s->process && s->process->Ended()) ended = s;
          return ended != nullptr;
        },
        Left());
    if (ended) std::fprintf(stderr, "%s ended early:\n%s\n", ended->name.c_str(), ended->process->Report().c_str());
    return met;
  }

  void SetUp() override {
    deadline_.Restart(std::chrono::seconds(240));
    for (auto* s : {&anchor_, &guest_}) {
      char tmpl[] = "/tmp/sorvi-lm-XXXXXX";
      s->home = mkdtemp(tmpl);
      ASSERT_TRUE(s->host.Start(0));
      s->bridge = std::make_unique<LinkMicHostBridge>(s->host);
    }
    anchor_.name = "anchor";
    guest_.name = "guest";
    WriteProfile(anchor_.home, "[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\n");
    WarmGstRegistry();
    // A relay user of its own whose password appears nowhere else, so the
    // secrets check means something.
    service_.setTurnServers({kivo::testsupport::SharedTurn("kivo2", TurnPassword())});
    service_.enableForwarding();
    ASSERT_TRUE(service_.start());
  }
  void TearDown() override {
    for (auto* s : {&anchor_, &guest_}) {
      if (s->process && !s->process->exited()) {
        s->process->Signal(SIGKILL);
        s->process->Wait(10s);
      }
      s->bridge->Stop();
      s->host.Stop();
    }
    service_.stop();
    if (!HasFailure())
      for (auto* s : {&anchor_, &guest_}) fs::remove_all(s->home);
    else
      for (auto* s : {&anchor_, &guest_}) std::fprintf(stderr, "%s home kept: %s\n", s->name.c_str(), s->home.c_str());
  }

  // What the forwarding media server saw of each user's media.
  std::string Forwarded() {
    std::string out;
    for (const char* user : {"anchorU", "guestU"}) {
      const auto c = service_.forwarding()->counters(user);
      out += std::string(user) + ": video in " + std::to_string(c.videoIn) + " out " + std::to_string(c.videoOut) +
             ", audio in " + std::to_string(c.audioIn) + " out " + std::to_string(c.audioOut) + ", key requests in " +
             std::to_string(c.keyFrameRequestsIn) + " out " + std::to_string(c.keyFrameRequestsOut) +
             ", key frames forwarded " + std::to_string(service_.forwarding()->keyFramesForwarded(user)) + "\n";
    }
    return out;
  }

  kivo::testsupport::FakeSignalingService service_;
  Studio anchor_, guest_;
  pellum::test::Deadline deadline_{std::chrono::seconds(240)};
};

// The secrets of the run stay out of a studio's log and its output.
void ExpectNoSecrets(const Studio& s, const std::vector<std::string>& secrets) {
  const std::string log = s.Log(), output = s.Output();
  EXPECT_NE(std::string::npos, output.find("[kivo log]")) << s.name << " wrote no library log lines to its output";
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    EXPECT_EQ(std::string::npos, log.find(secret)) << s.name << " log holds " << secret;
    EXPECT_EQ(std::string::npos, output.find(secret)) << s.name << " output holds " << secret;
  }
}

Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &v, &errors)) return Json::Value();
  return v;
}

int IntOf(const Json::Value& v) {
  if (v.isInt()) return v.asInt();
  if (v.isString()) return std::atoi(v.asCString());
  if (v.isDouble()) return int(v.asDouble());
  return -1;
}

// The library's performance records among a studio's usage batches (510).
std::vector<Json::Value> PerfRecords(Studio& s) {
  std::vector<Json::Value> out;
  for (const auto& payload : s.Payloads(510)) {
    const Json::Value batch = ParseJson(payload);
    for (const auto& req : batch["reqs"]) {
      if (req["monitorPoint"].asString() != "KivoInfo") continue;
      const Json::Value arg = ParseJson(req["arg"].asString());
      if (arg["mtp"].asString() == "perf") out.push_back(arg);
    }
  }
  return out;
}

// True when one record received video and sent pictures of width x height.
bool HasPerf(const std::vector<Json::Value>& records, int width, int height) {
  for (const auto& r : records)
    if (IntOf(r["vfrr"]) > 0 && IntOf(r["width"]) == width && IntOf(r["hight"]) == height) return true;
  return false;
}

std::string Describe(const std::vector<Json::Value>& records) {
  std::string out;
  for (const auto& r : records)
    out += "vfrr=" + r["vfrr"].toStyledString() + " width=" + r["width"].toStyledString() +
           " hight=" + r["hight"].toStyledString() + "\n";
  return out;
}

// What the anchor's remote-guest window drew, as its test driver logged it;
// false before the line.
struct RemoteDrawing {
  bool shown = false;
  mw_test::PixelRect rect;
  unsigned long long drawn = 0;
  unsigned width = 0;
};
bool ReadRemoteDrawing(const std::string& log, RemoteDrawing* out) {
  const size_t at = log.find("remote window rect: ");
  if (at == std::string::npos) return false;
  mw_test::PixelRect& r = out->rect;
  out->shown = std::sscanf(log.c_str() + at, "remote window rect: %d %d %d %d (drawn %llu, last width %u)", &r.x,
                           &r.y, &r.w, &r.h, &out->drawn, &out->width) == 6;
  return true;
}

// The time of day (ms) of the first log line holding `text` at or after line
// `from` (-1 when none); the line's number goes to *at.
long long LineTime(const std::string& log, const std::string& text, size_t from = 0, size_t* at = nullptr) {
  std::istringstream lines(log);
  std::string line;
  for (size_t n = 0; std::getline(lines, line); ++n) {
    if (n < from || line.find(text) == std::string::npos) continue;
    int h = 0, m = 0, sec = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4) continue;
    if (at) *at = n;
    return ((h * 60LL + m) * 60 + sec) * 1000 + ms;
  }
  return -1;
}

// The studio's last leave of a channel (the end of the call) got its reply:
// the reply came in while the library waited for it, the wait ended by the
// reply, not by its time-out (which it logs), and, where the studio waits for
// it (`leaveEvent`), the leave event came. (An anchor ends its library right
// after its leave returns: the event the library queues for it may be dropped
// by that end. An anchor whose link-mic restarted, after an audio desync under
// load, left an earlier channel too.)
void ExpectLeaveAnswered(const Studio& s, bool leaveEvent) {
  const std::string log = s.Log();
  size_t at = 0, next = 0, returned = 0, reply = 0;
  long long begin = LineTime(log, "KivoNativeEngineImpl::leaveChannel 1", 0, &at);
  for (long long later; (later = LineTime(log, "KivoNativeEngineImpl::leaveChannel 1", at + 1, &next)) >= 0;) {
    begin = later;
    at = next;
  }
  const long long end = LineTime(log, "KivoNativeEngineImpl::leaveChannel 2", at, &returned);
  ASSERT_GE(begin, 0) << s.name << " did not leave";
  ASSERT_GE(end, 0) << s.name << " leave did not return";
  EXPECT_LT(LineTime(log, "KivoNativeEngineImpl::leaveChannel: no leave reply within", at), 0)
      << s.name << " leave waited for its time-out";
  EXPECT_GE(LineTime(log, R"({"api":"leaveChannel")", at, &reply), 0) << s.name << " got no leave reply";
  EXPECT_LT(reply, returned) << s.name << " leave returned before its reply";
  if (leaveEvent) EXPECT_GE(LineTime(log, "onLeaveChannel", at), 0) << s.name << " got no leave event";
}

std::vector<std::string> IcePasswords(const std::vector<std::string>& descriptions) {
  std::vector<std::string> out;
  const std::regex pwd("a=ice-pwd:([^\\r\\n]+)");
  for (const auto& d : descriptions)
    for (std::sregex_iterator it(d.begin(), d.end(), pwd), end; it != end; ++it) out.push_back((*it)[1].str());
  return out;
}

TEST_F(LinkMicStudios, TheHostsCallAndTheAnchorsEndEndBothStudios) {
  // The anchor tells what its remote-guest window drew once the guest has
  // joined and the test has seen the call run; the guest's camera mode takes
  // the green fake camera.
  const std::string callSeen = anchor_.home + "/call-seen";
  anchor_.Launch({"--type=live", "--link-mic", "--live-mode=0", "--channel=anchor"},
                 "until-log:User join channel id=guestU,until-file:" + callSeen +
                     ",remote-window-raise,until-log:remote window drawn after raise,remote-window-rect");
  guest_.Launch({"--type=live", "--as-fans", "--channel=guest"}, "camera:Fake Camera 1");
  ASSERT_TRUE(anchor_.Ready(Left())) << anchor_.Log();
  ASSERT_TRUE(guest_.Ready(Left())) << guest_.Log();
  ASSERT_TRUE(anchor_.bridge->Start(service_.port(), "anchorU"));
  ASSERT_TRUE(guest_.bridge->Start(service_.port(), "guestU"));
  ASSERT_TRUE(service_.waitForUser("anchorU", Left()));
  ASSERT_TRUE(service_.waitForUser("guestU", Left()));

  // The anchor's live: its join carries the push address and the bit rate.
  ASSERT_TRUE(anchor_.host.SendFrame(0, R"({"cid":"c1","title":"Mic","uid":"anchorU","liveType":0,"orgId":7})"));
  ASSERT_TRUE(anchor_.host.SendFrame(
      1, R"({"cid":"c1","liveUuid":"L1","liveUrl":"rtmp://127.0.0.1:1/live/KEY-SECRET","status":1})"));
  ASSERT_TRUE(WhileUp([&] { return anchor_.HasUsage("linkmic_connect", R"(\"retcode\":0)"); })) << anchor_.Log();
  const Json::Value join = service_.joinRequest("anchorU");
  EXPECT_NE(std::string::npos, join.toStyledString().find("rtmp://127.0.0.1:1/live/KEY-SECRET")) << join;
  EXPECT_NE(std::string::npos, join.toStyledString().find("1800000")) << join;

  // The guest's start, then the host's call to it (the avatar server runs
  // before: the guest's 5-s wait for the call starts with 15).
  AvatarServer avatars;
  ASSERT_GT(avatars.port(), 0);
  ASSERT_TRUE(guest_.host.SendFrame(15, R"({"did":"dev-g","uid":"guestU"})"));
  ASSERT_TRUE(anchor_.host.SendFrame(
      14, R"({"uid":"guestU","avatar_url":")" + avatars.Url("/avatar/0000ff.png") + R"(","nick":"Guest"})"));
  ASSERT_TRUE(WhileUp([&] { return !guest_.Payloads(506).empty(); })) << guest_.Log();
  const std::string called = guest_.Payloads(506).front();
  const Json::Value call = ParseJson(called);
  EXPECT_EQ("anchorU", call["anchor_id"].asString()) << called;
  EXPECT_TRUE(call.isMember("cid") && call.isMember("liveUuid")) << called;
  ASSERT_TRUE(guest_.host.SendFrame(16, R"({"answer":1,"cid":"c1","liveUuid":"L1","liveTitle":"Mic"})"));
  ASSERT_TRUE(WhileUp([&] { return anchor_.HasUsage("linkmic_call", R"(\"retcode\":0)"); })) << anchor_.Log();
  ASSERT_TRUE(service_.waitForVideoLayout("anchorU", Left()));
  // The call is up once each studio has been sent a key frame of the other's
  // pictures: the guest joins the channel only after its answer, and its media
  // connection may take seconds more on a loaded machine.
  auto* media = service_.forwarding();
  ASSERT_TRUE(WhileUp([&] { return media->keyFramesForwarded("guestU") > 0; })) << Forwarded();
  ASSERT_TRUE(WhileUp([&] { return media->keyFramesForwarded("anchorU") > 0; })) << Forwarded();
  const uint64_t audioAtCallUp = media->counters("guestU").audioOut;


  EXPECT_TRUE(WaitUntil([&] { return avatars.Requests("/avatar/0000ff.png") > 0; }, Left()));
  const Json::Value layout = service_.videoLayout("anchorU");
  std::map<std::string, std::vector<int>> tiles;
  for (const auto& item : layout["videoLayoutList"])
    tiles[item["userId"].asString()] = {item["x"].asInt(), item["y"].asInt(), item["width"].asInt(),
                                        item["height"].asInt()};
  EXPECT_EQ(tiles["anchorU"], (std::vector<int>{0, 0, 1280, 720})) << layout.toStyledString();
  EXPECT_EQ(tiles["guestU"], (std::vector<int>{928, 356, 320, 238})) << layout.toStyledString();

  // Ten seconds of call, counted in the anchor's audio the media server
  // forwarded to the guest (20-ms packets: the call's own clock, which a
  // loaded machine slows down with everything the libraries time); the
  // anchor's remote-guest window drew the guest's pictures (of the guest's
  // size and colour). Then the host ends the anchor's live.
  constexpr uint64_t kTenSecondsOfAudio = 500;
  ASSERT_TRUE(WhileUp([&] { return media->counters("guestU").audioOut >= audioAtCallUp + kTenSecondsOfAudio; }))
      << Forwarded();
  std::ofstream(callSeen) << "seen\n";
  RemoteDrawing drawing;
  ASSERT_TRUE(WhileUp([&] { return ReadRemoteDrawing(anchor_.Log(), &drawing); })) << anchor_.Log();
  EXPECT_TRUE(drawing.shown);
  EXPECT_GT(drawing.drawn, 0u);
  EXPECT_EQ(1024u, drawing.width);
  // The window shows the guest's camera: after its raise above the guest's
  // windows (they share the screen), most of it is the green of fake camera 1
  // in a screen grab. The guest's first pictures of the call may still be of
  // the camera its studio showed before the call's camera mode (fake camera
  // 0, red), so the grab is taken again until the guest's camera shows.
  const std::string shot = anchor_.home + "/remote-window.png";
  const auto grabStart = std::chrono::steady_clock::now();
  double green = 0;
  const bool shown = WhileUp([&] {
    mw_test::ScreenPixels pixels;
    if (!mw_test::TakeScreenshot(shot) || !pixels.Load(shot)) return false;
    green = pixels.ShareNear(mw_test::Rgb{0, 255, 0}, 60, drawing.rect);
    return green > 0.6;
  });
  std::fprintf(stderr, "remote window green share %.2f after %lld ms of grabs\n", green,
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - grabStart)
                                          .count()));
  EXPECT_TRUE(shown) << "remote window " << drawing.rect << ": green share " << green << ", mean "
                     << mw_test::MeanColour(shot, drawing.rect.x, drawing.rect.y, drawing.rect.w, drawing.rect.h);
  ASSERT_TRUE(anchor_.host.SendFrame(4, "{}"));
  EXPECT_TRUE(anchor_.process->Wait(Left())) << anchor_.process->Report();
  EXPECT_TRUE(guest_.process->Wait(Left())) << guest_.process->Report();
  EXPECT_EQ(0, anchor_.process->exit_code());
  EXPECT_EQ(0, guest_.process->exit_code());

  // Both leaves were answered while the studios waited for them.
  ExpectLeaveAnswered(anchor_, false);
  ExpectLeaveAnswered(guest_, true);

  // The guest saw the anchor leave: its usage batch, then 507 with an empty payload.
  const auto guestFrames = guest_.host.Frames();
  int firstBatch = -1, stop = -1;
  for (size_t i = 0; i < guestFrames.size(); ++i) {
    if (guestFrames[i].command == 510 && firstBatch < 0) firstBatch = int(i);
    if (guestFrames[i].command == 507 && stop < 0) stop = int(i);
  }
  ASSERT_GE(stop, 0) << guest_.Log();
  EXPECT_EQ("", guestFrames[size_t(stop)].payload);
  EXPECT_GE(firstBatch, 0);
  EXPECT_LT(firstBatch, stop);
  // Both flushed batches carry the library's performance records of the call.
  const auto anchorPerf = PerfRecords(anchor_), guestPerf = PerfRecords(guest_);
  EXPECT_TRUE(HasPerf(anchorPerf, 1280, 720)) << Describe(anchorPerf) << Forwarded();
  EXPECT_TRUE(HasPerf(guestPerf, 1024, 768)) << Describe(guestPerf) << Forwarded();

  std::vector<std::string> all = IcePasswords(service_.descriptions());
  ASSERT_FALSE(all.empty());
  all.push_back("KEY-SECRET");
  all.push_back(TurnPassword());
  ExpectNoSecrets(anchor_, all);
  ExpectNoSecrets(guest_, all);
}

// The library cannot join: the host's error notice turns the anchor's live
// into a plain push (degrade) to the push address.
TEST_F(LinkMicStudios, ARefusedJoinDegradesTheAnchorToAPlainPush) {
  const std::string nginxDir = anchor_.home + "/nginx";
  fs::create_directories(nginxDir);
  outputs_test::NginxRtmpServer nginx(nginxDir);
  ASSERT_TRUE(nginx.Start(0)) << nginx.ErrorLog();
  service_.refuseJoin("anchorU");
  anchor_.Launch({"--type=live", "--link-mic", "--live-mode=0", "--channel=anchor"});
  ASSERT_TRUE(anchor_.Ready(Left())) << anchor_.Log();
  ASSERT_TRUE(anchor_.bridge->Start(service_.port(), "anchorU"));
  ASSERT_TRUE(service_.waitForUser("anchorU", Left()));

  ASSERT_TRUE(anchor_.host.SendFrame(0, R"({"cid":"c1","title":"Mic","uid":"anchorU","liveType":0,"orgId":7})"));
  ASSERT_TRUE(anchor_.host.SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + nginx.Url("live") +
                                            R"(/KEY-SECRET","status":1})"));
  // The refused join is reported to the host as a failed connection.
  ASSERT_TRUE(WhileUp([&] { return anchor_.HasUsage("linkmic_connect", R"(\"result\":0)"); })) << anchor_.Log();
  ASSERT_TRUE(anchor_.host.SendFrame(17, R"({"scene":"joinChannel","code":"403","errMsg":"refused"})"));
  ASSERT_TRUE(WhileUp([&] { return !anchor_.Payloads(518).empty(); })) << anchor_.Log();
  EXPECT_NE(std::string::npos, anchor_.Log().find("start degrade living!"));
  // Six seconds of push, on the stream's own clock, then the host ends the live.
  const std::string recording = nginx.RecordingPath("KEY-SECRET");
  ASSERT_TRUE(WhileUp([&] { return outputs_test::RecordedVideoSeconds(recording) >= 6.0; }))
      << outputs_test::RecordedVideoSeconds(recording);
  ASSERT_TRUE(anchor_.host.SendFrame(4, "{}"));
  EXPECT_TRUE(anchor_.process->Wait(Left())) << anchor_.process->Report();
  EXPECT_EQ(0, anchor_.process->exit_code());
  nginx.Stop();
  const outputs_test::MediaProbe probe = outputs_test::ProbeMedia(recording);
  ASSERT_TRUE(probe.ok) << probe.error;
  EXPECT_EQ("h264", probe.video_codec);
  EXPECT_GE(probe.duration, 5.0);
  ExpectNoSecrets(anchor_, {"KEY-SECRET"});
}

// A guest told of a call that never comes ends itself after five seconds.
TEST_F(LinkMicStudios, AGuestWithoutACallEndsItself) {
  guest_.Launch({"--type=live", "--as-fans", "--channel=guest"});
  ASSERT_TRUE(guest_.Ready(Left())) << guest_.Log();
  ASSERT_TRUE(guest_.bridge->Start(service_.port(), "guestU"));
  ASSERT_TRUE(guest_.host.SendFrame(15, R"({"did":"dev-g","uid":"guestU"})"));
  const auto told = Clock::now();
  ASSERT_TRUE(guest_.process->Wait(Left())) << guest_.process->Report();
  // Not before its five seconds, and by its own time-out (nothing else ends it).
  EXPECT_GE(Clock::now() - told, 4500ms);
  EXPECT_EQ(0, guest_.process->exit_code());
  EXPECT_NE(std::string::npos, guest_.Log().find("link-mic guest call not set up in time"));
}

}  // namespace
