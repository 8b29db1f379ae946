// The conference manager against the conference library, the fake host and
// recording doubles of the windows and layouts. The manager is a process-wide
// singleton that reads switches when it is made: every case runs in a process
// of its own (see CMakeLists.txt).
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <obs/util/base.h>

#include "CConferenceManager.h"
#include "FakeHost.h"
#include "IPCClientManager.h"
#include "TCPClientManager.h"
#include "base/command_line.h"
#include "log_capture.h"
#include "SecretMask.h"
#include "paths.h"
#include "quorel/quorel_control.h"
#include "recording_conf_layout.h"
#include "support/fake_main_app/TempDir.h"
#include "support/test_loop.h"
#include "task_pool.h"

using hostlink_test::CountLog;
using hostlink_test::LogContains;
using pellum::test::FakeHost;
using pellum::test::FakeHostReply;
using pellum::test::RunLoopUntil;

namespace {

// Drives CConferenceManager end to end. Start points the config root at a fresh temp dir, installs
// the switches and log capture, and connects the IPC client to a FakeHost. It then hands the
// manager three recording layouts through the layout factory, loads a library script before
// fetching the singleton, calls Init and hooks the manager to the host. Cases feed input either as
// host frames or by calling the manager's OnIpc* and On* methods directly, then read back host
// frames by command number, the library call trace flattened by Calls, captured log lines and the
// recording windows. Every wait runs the UI loop through RunLoopUntil and gives up after kWait, so
// a missing event fails the case instead of hanging it.
constexpr auto kWait = std::chrono::seconds(10);

// Default library script: own uid "me" with camera stream "self-cam" and token "tok", plus two
// members whose scripted streams carry sizes and a colour.
// EveryTileShowsThePictureOfTheMemberPutThere looks for these colours at the centre of the tiles'
// frames, and EnlargedViewResubscribesAtTheEnlargedTilesSize expects u1's 320 x 180 in the
// subscribe log.
const char* kTwoMembers = R"({"token":"tok","self":{"uid":"me","camera":{"stream":"self-cam"}},
  "members":[{"uid":"u1","stream":"s1","width":320,"height":180,"color":"#ff0000"},
             {"uid":"u2","stream":"s2","width":320,"height":240,"color":"#00ff00"}]})";

// Join request sent as host frame 100 or passed straight to OnIpcConfJoin; its device_id "dev-1"
// is the own device that OwnJoinFromAnotherDeviceLeaves compares against.
const char* kJoin = R"({"conference_id":"c","token":"tok","self_id":"me","device_id":"dev-1"})";

// Builds a member-changed notification for conference "c" by plain concatenation, so uid, nick and
// device must not hold quotes or backslashes. For example, MemberNtf("a", 3, 100, "Ann") gives
// {"conference_id":"c","user_id":"a","nick":"Ann","role":0,"attend_status":3,"sub_status":0,"camera_status":0,"mic_status":0,"device_id":"","start_timestamp":100}.
// Joined sends status 3, and the tests mark status 6 as leaving.
std::string MemberNtf(const std::string& uid, int status, int64_t stamp, const std::string& nick = "",
                      const std::string& device = "", int mic = 0, int camera = 0, int role = 0) {
  std::ostringstream s;
  s << R"({"conference_id":"c","user_id":")" << uid << R"(","nick":")" << nick << R"(","role":)" << role
    << R"(,"attend_status":)" << status << R"(,"sub_status":0,"camera_status":)" << camera << R"(,"mic_status":)"
    << mic << R"(,"device_id":")" << device << R"(","start_timestamp":)" << stamp << "}";
  return s.str();
}

// Equal as parsed JSON (member order aside).
::testing::AssertionResult SameJson(const std::string& a, const std::string& b) {
  // Both texts are parsed and compared as rapidjson values. Object members match in any order, but
  // array elements must match in order, so receiver lists are still checked element by element.
  rapidjson::Document da, db;
  da.Parse(a.c_str());
  db.Parse(b.c_str());
  // An unparsable side fails even when both texts are identical, and the message shows both texts.
  if (da.HasParseError() || db.HasParseError() || da != db)
    return ::testing::AssertionFailure() << a << " vs " << b;
  return ::testing::AssertionSuccess();
}

// True for any existing path, a directory as well as a file, since only stat's result is checked.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Reads the whole file as bytes. A missing file yields an empty string rather than an error, so
// callers wait for FileExists first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback HTTP server on an ephemeral port: "/a.png" answers 200 with a
// small body, every other path 404.
class TinyHttpServer {
 public:
  // Binds to loopback with port 0 so the kernel picks a free port, then reads it back with
  // getsockname. The socket calls' results are not checked, so a failure shows up only as failed
  // fetches in the test.
  TinyHttpServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // sin_port is in network byte order; ntohs converts it to the number used in the test's URLs.
    port_ = ntohs(addr.sin_port);
    listen(fd_, 8);
    // The serving thread starts only after listen, so a fetch issued right after construction
    // finds the port already accepting.
    thread_ = std::thread([this] { Serve(); });
  }
  // shutdown and close of the listening socket make the blocked accept return a negative value,
  // which ends Serve. Without them, join would wait forever.
  ~TinyHttpServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  uint16_t port() const { return port_; }
  // Expected avatar bytes. The trailing \x01\x02 make the cache comparison check bytes beyond
  // printable text; the literal holds no nul, so std::string keeps all of it.
  static const char* Body() { return "PNGDATA\x01\x02"; }
  // Counts connections answered, the 404s included, and is read from the test thread, hence the
  // atomic.
  int Served() const { return served_.load(); }

 private:
  // Accepts one connection at a time, reads one request, answers it and closes the connection. A
  // negative accept, as after the destructor's shutdown, ends the loop.
  void Serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[1024];
      // Reads until the blank line ending the headers. EOF or a read error stops early, and a
      // reply, a 404 if nothing useful arrived, is still written.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof(buf));
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // rfind at position 0 is a starts-with test. The trailing space in the prefix means only the
      // exact path "/a.png" gets a 200; "/a.png?x" or "/a.pngx" gets a 404.
      const bool ok = req.rfind("GET /a.png ", 0) == 0;
      const std::string body = ok ? Body() : "missing";
      // Content-Length and Connection: close let the client finish reading without waiting for
      // more data.
      const std::string reply = std::string(ok ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
      (void)!write(c, reply.data(), reply.size());
      close(c);
      // Incremented after close, so a test that sees Served() >= 2 knows both replies were fully
      // sent.
      ++served_;
    }
  }
  // Listening socket; its closing in the destructor is also the signal that stops Serve.
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> served_{0};
  // Joined in the destructor after the socket is shut down; it must be declared after served_ and
  // port_ so those exist before Serve starts.
  std::thread thread_;
};

// Fixture owning the fake host, the recording windows and layouts and the temp config root for one
// case; mgr is the process-wide singleton and is not owned.
class ConfManagerTest : public ::testing::Test {
 protected:
  // mgr is set only once Start got past the singleton, so a case that failed early skips the
  // release. The host hook is removed before the client is released so no frame reaches a
  // half-torn-down manager.
  void TearDown() override {
    if (mgr) {
      SetHostConference(nullptr);
      mgr->ReleaseClient();
    }
    // Runs even when Start failed, so the IPC worker is flushed in every case before the process
    // exits.
    IPCClientManager::instance()->FlushWorkerForTesting();
  }

  // Starts the manager with these switches on this script; the layouts are
  // recording doubles (grid: 26 tiles, 25 a page; speaker and share views:
  // `small_page` tiles a page).
  void Start(std::vector<std::string> switches, const std::string& script, int small_page = 4,
             bool with_members_window = true) {
    // A fresh temp dir per case. XDG_CONFIG_HOME points the manager's config root there, which is
    // why tests build paths as config_root + "/" + GetLogFolder().
    config_dir = std::make_unique<pellum::test::TempDir>();
    config_root = config_dir->path();
    ASSERT_FALSE(config_root.empty());
    setenv("XDG_CONFIG_HOME", config_root.c_str(), 1);
    // argv[0] is a fixed program name, followed by the switches. The pointers come from
    // `switches`, which lives until Start returns.
    std::vector<const char*> argv{"conf_manager_tests"};
    for (auto& s : switches) argv.push_back(s.c_str());
    CommandLine::Reset();
    CommandLine::Init(static_cast<int>(argv.size()), argv.data());
    // Capture is installed before the host and the manager start, so lines they log during setup
    // are countable.
    hostlink_test::InstallLogCapture();
    // Port 0 lets the fake host choose a free port, which the TCP client is then told to use as
    // its only default port.
    ASSERT_TRUE(host.Start(0));
    TCPClientManager::SetDefaultPortsForTesting({host.port()});
    IPCClientManager::instance()->ConnectPellum("test");
    // Waiting for the client means frames the test sends later, such as the join on command 100,
    // have a connection to travel on.
    ASSERT_TRUE(host.WaitForClient());

    // The layouts outlive the library client (TearDown releases it first).
    layouts.push_back(std::make_unique<RecordingConfLayout>(26, 25));
    // Speaker and share doubles have small_page + 1 tiles and small_page a page. With small_page 0
    // that is one tile and a page size of 0, the case PageSizeZeroPagesAsOne covers.
    layouts.push_back(std::make_unique<RecordingConfLayout>(small_page + 1, small_page));
    layouts.push_back(std::make_unique<RecordingConfLayout>(small_page + 1, small_page));
    // Non-owning views into `layouts`; the vector keeps the doubles alive past TearDown's release
    // of the library client.
    grid = layouts[0].get();
    speaker = layouts[1].get();
    share = layouts[2].get();
    // Every request for a mode returns the same double, so calls recorded across mode changes
    // accumulate on it. Any mode other than grid or speaker gets the share double.
    CConferenceManager::SetLayoutFactoryForTesting([this](ConfViewMode mode, QWidget*) -> IConfViewContainer* {
      return mode == kConfViewGrid ? grid : mode == kConfViewSpeaker ? speaker : share;
    });
    // The library client comes into being with the singleton (ClientForTesting is checked right
    // after), so the script must be loaded before instance(). Clearing it afterwards keeps it from
    // applying to anything made later.
    quorel_control::LoadScript(script);
    mgr = CConferenceManager::instance();
    quorel_control::ClearScript();
    ASSERT_NE(mgr->ClientForTesting(), nullptr);
    // The second argument is passed as null. with_members_window false passes no members window,
    // and the members double then records nothing.
    mgr->Init(&main_window, nullptr, with_members_window ? &members : nullptr);
    // Hooks the manager to the host link; HostCommandsArriveThroughTheHostLink relies on this for
    // frames 101 and 106.
    SetHostConference(mgr);
  }

  // Becomes null after ReleaseClient, so it is only used while the client is alive.
  IConfClient* client() { return mgr->ClientForTesting(); }

  // The first frame with `command`, running the UI loop while waiting.
  std::string WaitFrame(uint32_t command) {
    if (!RunLoopUntil([&] { return !Frames(command).empty(); }, kWait)) return "<none>";
    return Frames(command).front();
  }

  // Scans every frame the host has received, in arrival order, each time it is called.
  std::vector<std::string> Frames(uint32_t command) {
    std::vector<std::string> out;
    for (const auto& f : host.Frames())
      if (f.command == command) out.push_back(f.payload);
    return out;
  }

  // Library calls of `op` so far, as their parsed argument objects.
  std::vector<std::string> Calls(const std::string& op) {
    // Rebuilt from the whole trace on each call. Lines that are not JSON objects and entries of
    // other kinds or ops are skipped.
    std::vector<std::string> out;
    for (const auto& line : quorel_control::TraceLines(client())) {
      rapidjson::Document d;
      d.Parse(line.c_str());
      if (d.HasParseError() || !d.IsObject()) continue;
      if (std::string(d["kind"].GetString()) != "call" || op != d["op"].GetString()) continue;
      std::string args;
      auto it = d.FindMember("args");
      if (it != d.MemberEnd()) {
        // Flattens arguments as "name=value;" in the order the trace lists them. For example, a
        // mute of track 1 gives "track=1;mute=true;", and a call without args gives "". A double,
        // object or array argument gives only "name=;".
        for (auto& m : it->value.GetObject()) {
          args += std::string(m.name.GetString()) + "=";
          if (m.value.IsString())
            args += m.value.GetString();
          else if (m.value.IsBool())
            args += m.value.GetBool() ? "true" : "false";
          else if (m.value.IsInt64())
            args += std::to_string(m.value.GetInt64());
          else if (m.value.IsNull())
            args += "null";
          args += ";";
        }
      }
      out.push_back(args);
    }
    return out;
  }

  // Succeeds at n or more calls, so later extra calls do not fail the wait; callers check exact
  // counts separately.
  bool WaitForCalls(const std::string& op, size_t n) {
    return RunLoopUntil([&] { return Calls(op).size() >= n; }, kWait);
  }

  bool WaitForLog(const std::string& fragment) {
    return RunLoopUntil([&] { return LogContains(fragment); }, kWait);
  }

  // Joins and waits for the join report and the camera's publish report.
  void JoinAndPublish() {
    // Frame 800 carries the join report and frame 810 the camera's publish report. Both are
    // awaited so later steps find the own stream published.
    ASSERT_TRUE(host.SendFrame(100, kJoin));
    ASSERT_NE(WaitFrame(800), "<none>");
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(810).empty(); }, kWait));
  }

  // The default stamp 1 can be reused, because a stamp equal to the stored one is still applied
  // (see MemberUpdatesFollowTheirTimestamps).
  void Joined(const std::string& uid, int64_t stamp = 1, const std::string& nick = "") {
    mgr->OnIpcConfMemberChanged(MemberNtf(uid, 3, stamp, nick));
  }

  // Owns the temp config root for the whole case, so files the manager writes there stay until the
  // fixture ends.
  std::unique_ptr<pellum::test::TempDir> config_dir;
  std::string config_root;
  // Host end of the link; it records every frame received and can send frames or answer requests.
  FakeHost host;
  std::vector<std::unique_ptr<RecordingConfLayout>> layouts;
  RecordingConfLayout* grid = nullptr;
  RecordingConfLayout* speaker = nullptr;
  RecordingConfLayout* share = nullptr;
  RecordingConfMainWindow main_window;
  RecordingConfMembersWindow members;
  // Set by Start from CConferenceManager::instance(); TearDown uses it as the sign that Start got
  // that far.
  CConferenceManager* mgr = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- join

TEST_F(ConfManagerTest, JoinReportsSuccessAndWritesTheParticipantIdBesideTheLibraryLog) {
  // The --conference-id switch decides the log folder, brisko/logs/c/<stamp>, checked below.
  Start({"--conference-id=c"}, kTwoMembers);
  ASSERT_TRUE(host.SendFrame(100, kJoin));
  EXPECT_EQ(WaitFrame(800),
            R"({"conference_id":"c","user_id":"me","is_successed":true,"error_reason":"","is_caller":false,)"
            R"("participant_id":"pid-me"})");
  // Exactly one Join call, and its arguments carry the token from the join request.
  EXPECT_EQ(Calls("Join").size(), 1u);
  EXPECT_NE(Calls("Join")[0].find("tok"), std::string::npos);
  ASSERT_TRUE(WaitForCalls("Publish", 1));
  // The first publish is the camera, traced as source 2; ShareScreen later publishes source 1.
  EXPECT_EQ(Calls("Publish")[0], "source=2;");
  const std::string folder = config_root + "/" + mgr->GetLogFolder();
  ASSERT_EQ(mgr->GetLogFolder().rfind("brisko/logs/c/", 0), 0u) << mgr->GetLogFolder();
  // year-month-day_hourminutesecond without leading zeros
  const std::string stamp = mgr->GetLogFolder().substr(std::string("brisko/logs/c/").size());
  // The stamp must contain both '-' and '_' separators.
  EXPECT_TRUE(stamp.find('_') != std::string::npos && stamp.find('-') != std::string::npos) << stamp;
  // Index 5 is the first month digit after a four-digit year and '-'; a '0' there would mean a
  // leading zero.
  EXPECT_NE(stamp.substr(5, 1), "0") << stamp;
  // The participant id file is written asynchronously, so the case waits for it to appear rather
  // than checking at once.
  ASSERT_TRUE(RunLoopUntil([&] { return FileExists(folder + "/participantID.txt"); }, kWait));
  EXPECT_EQ(ReadFile(folder + "/participantID.txt"), "pid-me");
  EXPECT_TRUE(FileExists(folder + "/quorel.log"));
  EXPECT_TRUE(LogContains("OnIpcConfJoin:"));
  EXPECT_TRUE(mgr->IsJoined());
}

// --as-caller sets is_caller in the join report and answers GetIsHost until an own profile
// arrives.
TEST_F(ConfManagerTest, JoinAsCallerReportsTheCallerFlag) {
  Start({"--conference-id=c", "--as-caller"}, kTwoMembers);
  EXPECT_TRUE(mgr->GetIsHost());  // no own profile yet: the switch
  ASSERT_TRUE(host.SendFrame(100, kJoin));
  EXPECT_NE(WaitFrame(800).find(R"("is_caller":true)"), std::string::npos);
  // with the own profile the role bit decides
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 1, "me", "", 0, 0, /*role=*/1));
  // With an own profile the role decides: role 1 gives false, then role 2 at the newer stamp 2
  // gives true.
  EXPECT_FALSE(mgr->GetIsHost());
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 2, "me", "", 0, 0, /*role=*/2));
  EXPECT_TRUE(mgr->GetIsHost());
}

// The script makes Join fail with code 7 and message "boom". The report still names the
// participant id, the error is logged once, and neither a second Join nor a Publish follows.
TEST_F(ConfManagerTest, JoinErrorIsReportedOnceWithoutRetry) {
  Start({"--conference-id=c"},
        R"({"self":{"uid":"me"},"join":{"result":"error","code":7,"message":"boom"}})");
  ASSERT_TRUE(host.SendFrame(100, kJoin));
  EXPECT_EQ(WaitFrame(800),
            R"({"conference_id":"c","user_id":"me","is_successed":false,"error_reason":"boom","is_caller":false,)"
            R"("participant_id":"pid-me"})");
  EXPECT_TRUE(WaitForLog("CConferenceManager::OnConnectMcsError, code=7, boom"));
  EXPECT_EQ(Calls("Join").size(), 1u);
  EXPECT_EQ(Calls("Publish").size(), 0u);
  EXPECT_FALSE(mgr->IsJoined());
}

// A null error message becomes an empty error_reason rather than a missing field.
TEST_F(ConfManagerTest, JoinErrorWithNullMessageReportsAnEmptyReason) {
  Start({"--conference-id=c"}, R"({"self":{"uid":"me"},"join":{"result":"error","code":9,"message":null}})");
  ASSERT_TRUE(host.SendFrame(100, kJoin));
  EXPECT_NE(WaitFrame(800).find(R"("is_successed":false,"error_reason":"")"), std::string::npos);
}

// An unparsable connect text still counts as a successful join: the camera is published and the id
// file written, but no member list is read, so nothing is subscribed.
TEST_F(ConfManagerTest, ConnectTextThatIsNoJsonStillJoinsPublishesAndWritesTheFile) {
  Start({"--conference-id=c"}, R"({"self":{"uid":"me"},"join":{"connect_text":"not json {"}})");
  ASSERT_TRUE(host.SendFrame(100, kJoin));
  EXPECT_NE(WaitFrame(800).find(R"("is_successed":true)"), std::string::npos);
  ASSERT_TRUE(WaitForCalls("Publish", 1));
  EXPECT_EQ(Calls("Publish")[0], "source=2;");
  EXPECT_EQ(Calls("Subscribe").size(), 0u);
  const std::string file = config_root + "/" + mgr->GetLogFolder() + "/participantID.txt";
  ASSERT_TRUE(RunLoopUntil([&] { return FileExists(file); }, kWait));
  EXPECT_EQ(ReadFile(file), "pid-me");
}

// An empty self_id is refused with a warning and no Join call. An empty device_id is accepted and
// leads to a normal join report.
TEST_F(ConfManagerTest, JoinWithoutSelfIdWarnsAndJoinsNothingWhileAnEmptyDeviceIdIsAccepted) {
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->OnIpcConfJoin(R"({"conference_id":"c","token":"tok","self_id":"","device_id":"d"})");
  EXPECT_EQ(CountLog("conference_id_ or token_ is empty", LOG_WARNING), 1);
  EXPECT_EQ(Calls("Join").size(), 0u);
  mgr->OnIpcConfJoin(R"({"conference_id":"c","token":"tok","self_id":"me","device_id":""})");
  EXPECT_EQ(Calls("Join").size(), 1u);
  EXPECT_NE(WaitFrame(800).find(R"("is_successed":true)"), std::string::npos);
}

// Without --conference-id there is neither a per-conference folder nor a stamp: the log folder is
// brisko/logs, and quorel.log exists right after Start.
TEST_F(ConfManagerTest, WithoutConferenceIdTheLogFolderIsTheLogsFolder) {
  Start({}, kTwoMembers);
  EXPECT_EQ(mgr->GetLogFolder(), "brisko/logs");
  EXPECT_TRUE(FileExists(config_root + "/brisko/logs/quorel.log"));
  ASSERT_TRUE(host.SendFrame(100, kJoin));
  ASSERT_NE(WaitFrame(800), "<none>");
  ASSERT_TRUE(RunLoopUntil([&] { return FileExists(config_root + "/brisko/logs/participantID.txt"); }, kWait));
}

// SafeFolderName replaces '/', so "../../x" becomes ".._.._x". Nothing is created outside the logs
// folder, while GetConferenceId keeps the raw id.
TEST_F(ConfManagerTest, ConferenceIdWithPathPartsStaysInsideTheLogsFolder) {
  Start({"--conference-id=../../x"}, kTwoMembers);
  EXPECT_EQ(mgr->GetLogFolder().rfind("brisko/logs/.._.._x/", 0), 0u) << mgr->GetLogFolder();
  EXPECT_FALSE(FileExists(config_root + "/x"));
  EXPECT_FALSE(FileExists(config_root + "/brisko/x"));
  // the id itself is used unchanged
  EXPECT_EQ(mgr->GetConferenceId(), "../../x");
  struct {
    std::string in, out;
  } cases[] = {{"", "_"}, {".", "_"}, {"..", "_"}, {"a/b", "a_b"}, {"ok-1.2_3", "ok-1.2_3"},
               {std::string(200, 'a'), std::string(128, 'a')}};
  // Worked cases: an empty name, "." and ".." each become "_", "a/b" becomes "a_b", allowed
  // characters pass unchanged, and a 200-character name is cut to 128.
  for (const auto& c : cases) EXPECT_EQ(CConferenceManager::SafeFolderName(c.in), c.out) << c.in;
}

// With the own entry in the connect list, the mixed audio is subscribed through its own call
// exactly once. No plain Subscribe names the mixed stream or the own camera.
TEST_F(ConfManagerTest, ConnectListSubscribesTheMixedAudioOnceAndNeverTheOwnStream) {
  Start({"--conference-id=c"}, R"({"self":{"uid":"me","in_list":true,"camera":{"stream":"self-cam"}},
      "members":[{"uid":"u1","stream":"s1"}]})");
  ASSERT_TRUE(host.SendFrame(100, kJoin));
  ASSERT_NE(WaitFrame(800), "<none>");
  ASSERT_TRUE(WaitForCalls("Publish", 1));
  EXPECT_EQ(Calls("SubscribeMcuAudio").size(), 1u);
  for (const auto& c : Calls("Subscribe")) {
    EXPECT_EQ(c.find("mcu"), std::string::npos) << c;
    EXPECT_EQ(c.find("self-cam"), std::string::npos) << c;
  }
  // entries without uid or id are skipped with the warning
  mgr->OnConnectMcsSuccess(R"({"list":[{"id":"x"},{"uid":"y"}]})");
  // Each of the two entries lacks either uid or id, so each is skipped with one warning.
  EXPECT_EQ(CountLog("OnJoinSuccess, uid or id is empty", LOG_WARNING), 2);
}

// ---------------------------------------------------------------- adapter

TEST_F(ConfManagerTest, AdapterDeliversCallbacksFromBothLibraryThreadsInOrderOnTheUiThread) {
  // 1000 callbacks alternate between the library's two threads by parity, and every third one is
  // an error. The log must show all ids in firing order, proving the adapter keeps one order
  // across both threads.
  Start({"--conference-id=c"}, kTwoMembers);
  const int n = 1000;
  for (int i = 0; i < n; ++i) {
    const std::string thread = i % 2 ? "media" : "session";
    // The error callback passes code 5 and a null message; the log below must still show "code: 5,
    // msg: ".
    std::string cb = i % 3 == 0 ? R"({"name":"OnUnSubscribeError","args":[")" + std::to_string(i) + R"(",5,null]})"
                                : R"({"name":"OnUnSubscribeSuccess","args":[")" + std::to_string(i) + R"("]})";
    ASSERT_TRUE(quorel_control::FireCallback(client(), thread, cb)) << i;
  }
  // OnLog text full of format specifiers must be logged verbatim, exactly once.
  ASSERT_TRUE(quorel_control::FireCallback(client(), "session", R"({"name":"OnLog","args":["%s %d %n 100%"]})"));
  ASSERT_TRUE(quorel_control::FireCallback(client(), "media", R"({"name":"OnConnectMcsError","args":[3,null]})"));
  // This callback is fired last, so once its line is logged, everything fired before it has been
  // delivered.
  ASSERT_TRUE(RunLoopUntil([&] { return LogContains("CConferenceManager::OnConnectMcsError, code=3, "); }, kWait));
  std::vector<int> seen;
  for (const auto& line : hostlink_test::LogLines()) {
    int id = -1;
    if (line.text.rfind("OnUnSubscribeSuccess id: ", 0) == 0)
      id = std::stoi(line.text.substr(25));
    else if (line.text.rfind("OnUnSubscribeError id: ", 0) == 0) {
      // 23 is the length of "OnUnSubscribeError id: ", and the success branch's 25 that of
      // "OnUnSubscribeSuccess id: ".
      id = std::stoi(line.text.substr(23));
      EXPECT_NE(line.text.find("code: 5, msg: "), std::string::npos) << line.text;
    }
    if (id >= 0) seen.push_back(id);
  }
  ASSERT_EQ(seen.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_EQ(CountLog("%s %d %n 100%", LOG_INFO), 1);
}

// ---------------------------------------------------------------- pages

TEST_F(ConfManagerTest, GridPagesOverTheJoinedMembers) {
  // In grid mode 25 members plus "me" make 26 uids. With 25 a page that is two pages, reported to
  // the main window as "2:0" (count 2, current 0). Page 1 then holds only m25.
  Start({"--conference-id=c"}, kTwoMembers);
  ASSERT_TRUE(host.SendFrame(100, kJoin));
  ASSERT_NE(WaitFrame(800), "<none>");
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  for (int i = 1; i <= 25; ++i) Joined("m" + std::to_string(i));
  EXPECT_EQ(mgr->GetJoinedUids().size(), 26u);
  EXPECT_EQ(main_window.Last("UpdateMultiPageBtns"), "UpdateMultiPageBtns:2:0");
  EXPECT_TRUE(mgr->HasNextPage());
  mgr->SwitchToNextPage();
  EXPECT_EQ(mgr->GetCurPage(), 1);
  EXPECT_EQ(mgr->GetCurPageListSnapshot(), std::vector<std::string>{"m25"});
  EXPECT_FALSE(mgr->HasNextPage());
  mgr->SwitchToNextPage();
  // Going next from the last page does not move; it logs one warning.
  EXPECT_EQ(CountLog("SwitchToNextPage, out of range", LOG_WARNING), 1);
  // the current page again without force: nothing at all
  grid->ClearCalls();
  // Switching to the current page without force makes no layout call at all.
  mgr->SwitchToPage(1, false);
  EXPECT_TRUE(grid->Calls().empty());
  mgr->SwitchToPreviousPage();
  EXPECT_EQ(mgr->GetCurPage(), 0);
  EXPECT_EQ(mgr->GetCurPageListSnapshot().size(), 25u);
}

// With a page size of 2 the strip a, b, c is paged, and the big-view uid "me" is appended to every
// page list: page 0 is a, b, me and page 1 is c, me.
TEST_F(ConfManagerTest, SpeakerPageListEndsWithTheBigViewMember) {
  Start({"--conference-id=c"}, kTwoMembers, /*small_page=*/2);
  mgr->OnIpcConfJoin(kJoin);
  for (const char* uid : {"a", "b", "c"}) Joined(uid);
  EXPECT_EQ(mgr->GetSpeakerBigUid(), "me");
  EXPECT_EQ(mgr->GetSpeakerStripUids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(mgr->GetCurPageListSnapshot(), (std::vector<std::string>{"a", "b", "me"}));
  mgr->SwitchToNextPage();
  EXPECT_EQ(mgr->GetCurPageListSnapshot(), (std::vector<std::string>{"c", "me"}));
  // SwapToBigView on page 1 swaps with strip entry 1 * 2 + 0
  mgr->SwapToBigView(0);
  // SwapToBigView(0) on page 1 takes strip entry 1 * 2 + 0 = 2, so "c" goes big and "me" takes its
  // strip place.
  EXPECT_EQ(mgr->GetSpeakerBigUid(), "c");
  EXPECT_EQ(mgr->GetSpeakerStripUids(), (std::vector<std::string>{"a", "b", "me"}));
  // Strip entry 1 * 2 + 5 = 7 does not exist, so the swap is refused with a warning.
  mgr->SwapToBigView(5);
  EXPECT_EQ(CountLog("CConferenceManager::SwapToBigView, index out of range", LOG_WARNING), 1);
}

// Eight strip members s0..s7 with 4 a page. On page 1, SwapToBigView(2) takes entry 1 * 4 + 2 = 6:
// s6 goes big and "me" lands at strip[6].
TEST_F(ConfManagerTest, SwapToBigViewOnPageOneWithPageSizeFourTakesTheSeventhStripEntry) {
  Start({"--conference-id=c"}, kTwoMembers, /*small_page=*/4);
  mgr->OnIpcConfJoin(kJoin);
  for (int i = 0; i < 8; ++i) Joined("s" + std::to_string(i));
  mgr->SwitchToNextPage();
  ASSERT_EQ(mgr->GetCurPage(), 1);
  mgr->SwapToBigView(2);
  EXPECT_EQ(mgr->GetSpeakerBigUid(), "s6");
  EXPECT_EQ(mgr->GetSpeakerStripUids()[6], "me");
}

// Entering share mode lands on page 1. Paging forward goes to page 2 and then wraps to 0 instead
// of stopping, and the mode left behind (speaker, the default) is kept as the last view mode.
TEST_F(ConfManagerTest, ShareScreenModePagesWrapAround) {
  Start({"--conference-id=c"}, kTwoMembers, /*small_page=*/2);
  mgr->OnIpcConfJoin(kJoin);
  Joined("a");
  Joined("b");
  mgr->ChangeConfViewMode(kConfViewShareScreen, "");
  EXPECT_EQ(mgr->GetCurPage(), 1);
  EXPECT_EQ(mgr->GetCurPageListSnapshot(), (std::vector<std::string>{"b", "me"}));
  EXPECT_TRUE(mgr->HasNextPage());
  mgr->SwitchToNextPage();
  EXPECT_EQ(mgr->GetCurPage(), 2);
  mgr->SwitchToNextPage();
  EXPECT_EQ(mgr->GetCurPage(), 0);
  EXPECT_EQ(mgr->GetLastConfViewMode(), kConfViewSpeaker);
}

// A page size of 0 is stored as 0, but the speaker pages hold one strip member each: page 0 shows
// a and me, page 1 shows b and me. The main window is told 3 pages.
TEST_F(ConfManagerTest, PageSizeZeroPagesAsOne) {
  Start({"--conference-id=c"}, kTwoMembers, /*small_page=*/0);
  mgr->OnIpcConfJoin(kJoin);
  Joined("a");
  Joined("b");
  EXPECT_EQ(mgr->GetPageSize(), 0);
  EXPECT_EQ(main_window.Last("UpdateMultiPageBtns"), "UpdateMultiPageBtns:3:0");
  EXPECT_EQ(mgr->GetCurPageListSnapshot(), (std::vector<std::string>{"a", "me"}));
  EXPECT_TRUE(mgr->IsInCurrentPage("a"));
  EXPECT_FALSE(mgr->IsInCurrentPage("b"));
  mgr->SwitchToNextPage();
  EXPECT_EQ(mgr->GetCurPageListSnapshot(), (std::vector<std::string>{"b", "me"}));
  // mode 3 keeps its own rule: nothing fits
  mgr->ChangeConfViewMode(kConfViewShareScreen, "");
  // Share mode applies its own rule with a page size of 0 and shows an empty page.
  EXPECT_TRUE(mgr->GetCurPageListSnapshot().empty());
}

TEST_F(ConfManagerTest, Max169RatioSize) {
  struct {
    int w, h, ew, eh;
  } cases[] = {{1920, 1200, 1920, 1080}, {2000, 1000, 1777, 1000}, {1920, 0, 0, 0}, {1600, 900, 1600, 900}};
  // Largest 16:9 size inside w x h, truncated: 1920 x 1200 is width-bound to 1920 x 1080, 2000 x
  // 1000 is height-bound to 1000 * 16 / 9 = 1777, a zero height gives 0 x 0, and 1600 x 900 is
  // already 16:9.
  for (const auto& c : cases)
    EXPECT_EQ(CConferenceManager::GetMax169RatioSize(c.w, c.h), std::make_pair(c.ew, c.eh)) << c.w << "x" << c.h;
}

// ---------------------------------------------------------------- streams

TEST_F(ConfManagerTest, EveryTileShowsThePictureOfTheMemberPutThere) {
  // The grid mode is chosen before joining, so the members land on grid tiles as they join.
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  JoinAndPublish();
  Joined("u1");
  Joined("u2");
  // The script's "#ff0000" and "#00ff00" as opaque ARGB; a tile showing its member's colour at the
  // centre proves the stream went to that member's tile.
  const uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u};
  const char* uids[] = {"u1", "u2"};
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(RunLoopUntil(
        [&] {
          const int index = mgr->GetViewIndex(uids[k]);
          if (!grid->IsValidIndex(index)) return false;
          for (const auto& f : grid->View(index)->Frames())
            if (f.centre == colours[k]) return true;
          return false;
        },
        kWait))
        << uids[k];
  }
  // the own tile shows the local picture, no subscription
  const int own = mgr->GetViewIndex("me");
  // The own tile is drawn by local rendering with mirroring on, never by subscribing the own
  // camera stream.
  ASSERT_TRUE(grid->IsValidIndex(own));
  bool local = false;
  for (const auto& c : Calls("SetLocalRenderView"))
    if (c.find("on=true") != std::string::npos && c.find("mirror=true") != std::string::npos) local = true;
  EXPECT_TRUE(local);
  for (const auto& c : Calls("Subscribe")) EXPECT_EQ(c.find("self-cam"), std::string::npos);
}

// u2's 640 x 360 is 16:9 and u1's 320 x 240 is not, so once both sizes are known the page list is
// reordered with u2 first, and logged once.
TEST_F(ConfManagerTest, A169MemberMovesAheadOnceInTheGrid) {
  Start({"--conference-id=c"}, R"({"token":"tok","self":{"uid":"me"},
      "members":[{"uid":"u1","stream":"s1","width":320,"height":240},
                 {"uid":"u2","stream":"s2","width":640,"height":360}]})");
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  JoinAndPublish();
  Joined("u1");
  Joined("u2");
  ASSERT_TRUE(RunLoopUntil([&] { return Calls("AttachRenderView").size() >= 2 && CountLog("Need adjust list") >= 1; },
                           kWait));
  // The predicate is never true: this just runs the UI loop for 300 ms so any repeated reordering
  // would show up in the count below.
  RunLoopUntil([&] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(CountLog("Need adjust list", LOG_INFO), 1);
  const auto page = mgr->GetCurPageListSnapshot();
  const auto pos = [&](const char* uid) { return std::find(page.begin(), page.end(), uid) - page.begin(); };
  EXPECT_LT(pos("u2"), pos("u1"));  // 640 x 360 ahead of 320 x 240
}

// A time scale of 0.2 turns the one-second retry into about 200 ms; 190 ms leaves margin. The
// script fails s1 twice with 4001 and then succeeds, so three Subscribe calls and two retry logs
// are expected.
TEST_F(ConfManagerTest, SubscribeErrors4001AreRetriedEverySecondUntilTheMemberLeavesThePage) {
  task_pool::SetTimeScaleForTesting(0.2);
  Start({"--conference-id=c"}, R"({"token":"tok","self":{"uid":"me"},
      "members":[{"uid":"u1","stream":"s1"}],"errors":{"subscribe":{"s1":[4001,4001]}}})");
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  JoinAndPublish();
  Joined("u1");
  ASSERT_TRUE(RunLoopUntil([&] { return LogContains("OnSubscribeSuccess:"); }, kWait));
  std::vector<std::chrono::steady_clock::time_point> at;
  for (const auto& line : quorel_control::TraceLines(client())) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    // The trace's t_ms, in milliseconds as a double, becomes microseconds only so the gaps can be
    // compared as durations.
    if (std::string(d["kind"].GetString()) == "call" && std::string(d["op"].GetString()) == "Subscribe")
      at.push_back(std::chrono::steady_clock::time_point(std::chrono::microseconds(static_cast<int64_t>(d["t_ms"].GetDouble() * 1000))));
  }
  ASSERT_EQ(at.size(), 3u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], std::chrono::milliseconds(190));
  EXPECT_EQ(CountLog("CConferenceManager::OnSubscribeError subscribe try again, stream_id s1 uid u1"), 2);
}

// After one 4001 failure u1 leaves (status 6). The scheduled retry then finds u1 off the page,
// logs that no subscription is needed and subscribes nothing more.
TEST_F(ConfManagerTest, A4001RetryForAMemberOffThePageSubscribesNothing) {
  task_pool::SetTimeScaleForTesting(0.2);
  Start({"--conference-id=c"}, R"({"token":"tok","self":{"uid":"me"},
      "members":[{"uid":"u1","stream":"s1"}],"errors":{"subscribe":{"s1":[4001]}}})");
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  JoinAndPublish();
  Joined("u1");
  ASSERT_TRUE(WaitForLog("CConferenceManager::OnSubscribeError, id=s1, code=4001"));
  mgr->OnIpcConfMemberChanged(MemberNtf("u1", 6, 2));  // left
  ASSERT_TRUE(WaitForLog("SubscribeStream no need to subscribe: uid u1, stream_id s1"));
  EXPECT_EQ(Calls("Subscribe").size(), 1u);
}

// ---------------------------------------------------------------- marks

TEST_F(ConfManagerTest, MarksGoToTheMembersTileAndWarnOffThePage) {
  // "sh" carries video_type 2, a screen share. u1 joins with mic and camera status 1, which must
  // reach its tile as mute marks "…:1".
  Start({"--conference-id=c"}, R"({"token":"tok","self":{"uid":"me"},
      "members":[{"uid":"u1","stream":"s1"},{"uid":"sh","stream":"sh1","video_type":2}]})");
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  JoinAndPublish();
  mgr->OnIpcConfMemberChanged(MemberNtf("u1", 3, 1, "Ann", "", /*mic=*/1, /*camera=*/1));
  mgr->OnIpcConfMemberChanged(MemberNtf("sh", 3, 1, "Sam", "", 0, /*camera=*/1));
  const int u1 = mgr->GetViewIndex("u1");
  const int sh = mgr->GetViewIndex("sh");
  ASSERT_TRUE(grid->IsValidIndex(u1));
  EXPECT_GE(grid->Count("UpdateViewMute:" + std::to_string(u1) + ":1"), 1);
  EXPECT_GE(grid->Count("UpdateCameraMute:" + std::to_string(u1) + ":1"), 1);
  // a screen share never shows the camera-off picture
  EXPECT_EQ(grid->Count("UpdateCameraMute:" + std::to_string(sh) + ":1"), 0);
  // The share tile gets the camera mark cleared ("…:0") even though its member reported camera
  // status 1.
  EXPECT_GE(grid->Count("UpdateCameraMute:" + std::to_string(sh) + ":0"), 1);
  // Each update for an unknown uid resolves to index -1 and logs one warning instead of touching a
  // tile.
  mgr->UpdateViewMute("nobody", true);
  mgr->UpdateViewNick("nobody", "x");
  mgr->UpdateViewOrg("nobody", "x");
  mgr->UpdateViewCamera("nobody", true);
  mgr->UpdateViewSpeaking("nobody", true);
  mgr->UpdateViewShareScreen("nobody", true);
  for (const char* w : {"UpdateViewMute , index=-1", "UpdateViewNick , index=-1", "UpdateViewOrg , index=-1",
                        "UpdateViewCamera , index=-1", "UpdateViewSpeaking , index=-1",
                        "UpdateViewShareScreen , index=-1"})
    EXPECT_GE(CountLog(w, LOG_WARNING), 1) << w;
  // active speaker: a known stream marks its member, an unknown one clears it
  mgr->OnActiveAudioInputChange("s1");
  // The active speaker is found through the stream-to-member map: s1 belongs to u1. An unknown
  // stream clears both the uid and u1's speaking mark.
  EXPECT_EQ(mgr->GetActiveSpeakerUid(), "u1");
  EXPECT_GE(grid->Count("UpdateViewSpeaking:" + std::to_string(u1) + ":1"), 1);
  mgr->OnActiveAudioInputChange("zzz");
  EXPECT_EQ(mgr->GetActiveSpeakerUid(), "");
  EXPECT_GE(grid->Count("UpdateViewSpeaking:" + std::to_string(u1) + ":0"), 1);
}

// Tile 25 is the grid's 26th tile, the enlarged view, sized here to 1280 x 720 before anyone
// joins.
TEST_F(ConfManagerTest, EnlargedViewResubscribesAtTheEnlargedTilesSize) {
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  grid->SetTileSize(25, 1280, 720);
  JoinAndPublish();
  Joined("u1");
  ASSERT_TRUE(WaitForLog("OnSubscribeSuccess:"));
  const int u1 = mgr->GetViewIndex("u1");
  ASSERT_TRUE(grid->IsValidIndex(u1));
  // Row and column from the tile index, five tiles a row. u1 moves to tile 25, its renderer is
  // detached and its stream is unsubscribed and then subscribed again at 1280 x 720.
  mgr->ShowBiggerView(true, u1 / 5, u1 % 5);
  EXPECT_EQ(mgr->GetBiggerViewUid(), "u1");
  EXPECT_EQ(mgr->GetViewIndex("u1"), 25);
  EXPECT_EQ(Calls("DetachRenderView").size() >= 1, true);
  ASSERT_TRUE(WaitForCalls("UnSubscribe", 1));
  ASSERT_TRUE(WaitForCalls("Subscribe", 2));
  EXPECT_NE(Calls("Subscribe")[1].find("width=1280;height=720;"), std::string::npos) << Calls("Subscribe")[1];
  // The success log still reports the stream's own 320 x 180 from the script, now at view index
  // 25.
  ASSERT_TRUE(RunLoopUntil([&] { return CountLog("OnSubscribeSuccess:{\"width\":320,\"height\":180} uid:u1 view idx:25") >= 1; }, kWait));
  // Leaving the enlarged view puts u1 back on its old tile and subscribes a third time at that
  // tile's 320 x 180.
  mgr->ShowBiggerView(false, -1, -1);
  EXPECT_EQ(mgr->GetViewIndex("u1"), u1);
  ASSERT_TRUE(WaitForCalls("Subscribe", 3));
  EXPECT_NE(Calls("Subscribe")[2].find("width=320;height=180;"), std::string::npos) << Calls("Subscribe")[2];
}

// ---------------------------------------------------------------- local media

TEST_F(ConfManagerTest, MuteCallsTheLibraryAndReportsToTheHost) {
  Start({"--conference-id=c"}, kTwoMembers);
  JoinAndPublish();
  // Audio is track 1 in the call trace. Muting sends frame 803 and unmuting 804, each naming the
  // own uid and participant id, and the main window's icon follows.
  mgr->Mute(STREAM_TRACK_AUDIO, true);
  mgr->Mute(STREAM_TRACK_AUDIO, false);
  EXPECT_TRUE(SameJson(WaitFrame(803),
                       R"({"conference_id":"c","user_id":"me","participant_id":"pid-me","is_control_camera":false,)"
                       R"("is_control_microphone":true,"is_mute":true})"));
  EXPECT_TRUE(SameJson(WaitFrame(804),
                       R"({"conference_id":"c","user_id":"me","participant_id":"pid-me","is_control_camera":false,)"
                       R"("is_control_microphone":true,"is_mute":false})"));
  EXPECT_EQ(Calls("Mute"), (std::vector<std::string>{"track=1;mute=true;", "track=1;mute=false;"}));
  EXPECT_EQ(main_window.Count("UpdateMuteIcon:1:1"), 1);
  EXPECT_EQ(main_window.Count("UpdateMuteIcon:1:0"), 1);
  // Frame 810 is the publish report for the own camera stream.
  EXPECT_EQ(Frames(810).at(0), R"({"conference_id":"c","stream_id":"self-cam","uid":"me"})");
}

TEST_F(ConfManagerTest, MuteAllSwitchMutesAfterEveryPublish) {
  // --mute-all sends a mute report (803) after each publish: one after the camera.
  Start({"--conference-id=c", "--mute-all"}, kTwoMembers);
  JoinAndPublish();
  ASSERT_TRUE(RunLoopUntil([&] { return Frames(803).size() == 1; }, kWait));
  mgr->ShareScreen(true);
  // The second ShareScreen(true) while already sharing changes nothing: one UnPublish of the
  // camera and one screen publish (source 1) follow, with a second 803 and 810.
  mgr->ShareScreen(true);
  ASSERT_TRUE(RunLoopUntil([&] { return Frames(803).size() == 2 && Frames(810).size() == 2; }, kWait));
  EXPECT_EQ(Calls("UnPublish").size(), 1u);
  EXPECT_EQ(Calls("Publish"), (std::vector<std::string>{"source=2;", "source=1;"}));
}

TEST_F(ConfManagerTest, AnotherMembersShareStopsTheOwnShareAndEntersTheSpeakerView) {
  Start({"--conference-id=c"}, kTwoMembers);
  JoinAndPublish();
  Joined("u1", 1, "Ann");
  mgr->ShareScreen(true);
  main_window.ClearCalls();
  // Another member's screen stream ends the own share: the screen is unpublished (the second
  // UnPublish), the camera is published again, the share button is unchecked, a toast names the
  // sharer, and the speaker view shows the sharer big.
  mgr->OnStreamAdded(R"({"id":"s9","uid":"u1","video_type":2})");
  EXPECT_FALSE(mgr->IsSharingScreen());
  EXPECT_EQ(Calls("UnPublish").size(), 2u);
  EXPECT_EQ(Calls("Publish").back(), "source=2;");
  EXPECT_EQ(main_window.Count("SetScreenShareBtnChecked:0"), 1);
  EXPECT_EQ(main_window.Count("ShowToast:AnnConf.Share.Created"), 1);
  EXPECT_EQ(mgr->GetConfViewMode(), kConfViewSpeaker);
  EXPECT_EQ(mgr->GetSpeakerBigUid(), "u1");
  // while sharing, the mirror is only stored
  mgr->ShareScreen(true);
  // While the own share is running, MirrorCamera only records the setting; no SetLocalRenderView
  // call follows.
  const size_t local = Calls("SetLocalRenderView").size();
  mgr->MirrorCamera(false);
  EXPECT_FALSE(mgr->IsCameraMirror());
  EXPECT_EQ(Calls("SetLocalRenderView").size(), local);
}

// Device lists come from script JSON or from raw text the manager parses. A "select" that is not a
// JSON boolean reads as false, unparsable raw text gives an empty list, and a later failing query
// empties the microphone list.
TEST_F(ConfManagerTest, DeviceListsFromJsonRawTextAndFailure) {
  Start({"--conference-id=c"}, R"({"self":{"uid":"me"},"devices":{
      "microphone":[{"id":"m1","name":"Mic","select":true},{"id":"m2","name":"Two"}],
      "speaker":{"raw":"{\"list\":[{\"id\":\"s1\",\"name\":\"S\",\"select\":\"yes\"}]}"},
      "camera":{"raw":"no json"}}})");
  auto mics = mgr->GetLocalDeviceList(CONF_DEVICE_MICROPHONE);
  ASSERT_EQ(mics.size(), 2u);
  EXPECT_EQ(mics[0].id, "m1");
  EXPECT_TRUE(mics[0].select);
  EXPECT_FALSE(mics[1].select);
  auto speakers = mgr->GetLocalDeviceList(CONF_DEVICE_SPEAKER);
  ASSERT_EQ(speakers.size(), 1u);
  EXPECT_FALSE(speakers[0].select);  // not a JSON boolean
  EXPECT_TRUE(mgr->GetLocalDeviceList(CONF_DEVICE_CAMERA).empty());
  ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"devices","value":{"microphone":{"fail":true}}})"));
  EXPECT_TRUE(mgr->GetLocalDeviceList(CONF_DEVICE_MICROPHONE).empty());
}

TEST_F(ConfManagerTest, ScreenShareRequestAnswersOnceWithTheReplyOrFalseAfterTheTimeOut) {
  // The 15 s time-out becomes 1.5 s, keeping the no-reply case fast.
  task_pool::SetTimeScaleForTesting(0.1);  // the 15 s time-out takes 1.5 s
  Start({"--conference-id=c"}, kTwoMembers);
  // no reply: false once after the time-out; a later reply changes nothing
  {
    // Frame 819 asks the host, with the conference id as data and a seq_id. With no reply the
    // callback gets false once; a reply on 813 for that seq_id afterwards is logged as late and
    // dropped.
    std::vector<bool> answers;
    mgr->ReqScreenSharing([&](bool ok) { answers.push_back(ok); });
    ASSERT_NE(WaitFrame(819), "<none>");
    rapidjson::Document request;
    request.Parse(Frames(819).back().c_str());
    ASSERT_TRUE(request.IsObject());
    EXPECT_EQ(std::string(request["data"].GetString()), "c");
    ASSERT_TRUE(RunLoopUntil([&] { return !answers.empty(); }, kWait));
    EXPECT_EQ(answers, std::vector<bool>{false});
    // Reuses the request's own seq_id, so the reply matches the expired request rather than being
    // unknown.
    const std::string late =
        R"({"seq_id":)" + std::to_string(request["seq_id"].GetInt64()) + R"(,"data":"true","code":0,"error":""})";
    ASSERT_TRUE(host.SendFrame(813, late));
    ASSERT_TRUE(WaitForLog("ReqScreenSharing, late reply dropped"));
    EXPECT_EQ(answers, std::vector<bool>{false});
  }
  struct Case {
    const char* reply;
    int code;
    bool expected;
  } cases[] = {{"true", 0, true}, {"TRUE", 0, false}, {"true ", 0, false}, {"true", 3, false}};
  // Only the exact text "true" with code 0 grants sharing. "TRUE", a trailing space or a non-zero
  // code each answer false.
  for (const auto& c : cases) {
    hostlink_test::ClearLog();
    std::string seen_data;
    // c is captured by copy, since the handler is kept by the host after the iteration's
    // SetRequestHandler call.
    host.SetRequestHandler(819, 813, [&, c](const std::string& data) {
      seen_data = data;
      return FakeHostReply{c.code, c.reply, c.code ? "refused" : ""};
    });
    std::vector<bool> answers;
    mgr->ReqScreenSharing([&](bool ok) { answers.push_back(ok); });
    ASSERT_TRUE(RunLoopUntil([&] { return !answers.empty(); }, kWait)) << c.reply;
    EXPECT_EQ(answers, std::vector<bool>{c.expected}) << c.reply << " " << c.code;
    EXPECT_EQ(seen_data, "c");
    // the time-out after the reply changes nothing
    ASSERT_TRUE(WaitForLog("ReqScreenSharing, late time-out dropped"));
    // The time-out that fires after a reply is logged as late and adds no second answer.
    EXPECT_EQ(answers.size(), 1u);
  }
}

// ---------------------------------------------------------------- roster

TEST_F(ConfManagerTest, MemberUpdatesFollowTheirTimestamps) {
  // Stamps decide order: a member's first notification is applied whatever its stamp, an equal
  // stamp is applied, and an older one is dropped. Status 1 puts "a" among the unjoined and status
  // 3 moves it to the joined, with one join toast.
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->OnIpcConfJoin(kJoin);
  mgr->OnIpcConfMemberChanged(MemberNtf("a", 1, 100, "Ann"));  // first: applied whatever its stamp
  EXPECT_EQ(mgr->GetUnJoinedUids(), std::vector<std::string>{"a"});
  mgr->OnIpcConfMemberChanged(MemberNtf("a", 3, 100, "Ann"));  // equal: applied
  EXPECT_EQ(mgr->GetJoinedUids(), (std::vector<std::string>{"me", "a"}));
  EXPECT_TRUE(mgr->GetUnJoinedUids().empty());
  EXPECT_EQ(main_window.Count("ShowToast:AnnConf.Toast.JoinConf"), 1);
  mgr->OnIpcConfMemberChanged(MemberNtf("a", 6, 99, "Ann"));  // older: dropped
  EXPECT_EQ(mgr->GetJoinedUids(), (std::vector<std::string>{"me", "a"}));
  // The dropped status-6 update at stamp 99 leaves the stored status 3.
  EXPECT_EQ(mgr->GetProfileByUid("a").attend_status, 3);
  // a member with an empty nick gets no toast
  main_window.ClearCalls();
  // An empty nick gives no join toast.
  Joined("b", 1, "");
  EXPECT_EQ(main_window.Count("ShowToast:Conf.Toast.JoinConf"), 0);
  // another conference
  mgr->OnIpcConfMemberChanged(R"({"conference_id":"other","user_id":"z","attend_status":3})");
  // A notification for another conference is warned about and adds no uid.
  EXPECT_EQ(CountLog("OnIpcConfMemberChanged, conference_id=other", LOG_WARNING), 1);
  EXPECT_EQ(mgr->GetAllUids(), (std::vector<std::string>{"me", "a", "b"}));
}

// The own status 5 marks the window as closed by the host before closing it, and the marks are
// still updated after the close.
TEST_F(ConfManagerTest, OwnStatusFiveClosesTheWindowAndStillUpdatesTheMarks) {
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->OnIpcConfJoin(kJoin);
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 5, 1, "", "", 1));
  const auto& calls = main_window.Calls();
  // pos returns calls.size() for a missing call, so the second assert proves "close" was recorded
  // at all.
  auto pos = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  ASSERT_LT(pos("SetClosedByIpc:1"), pos("close"));
  ASSERT_LT(pos("close"), static_cast<long>(calls.size()));
  EXPECT_GT(pos("UpdateConfTitle:1:0"), pos("close"));
  EXPECT_EQ(main_window.Count("UpdateRemoteUserMuteIcon:me:1:1"), 1);
  EXPECT_EQ(mgr->GetJoinedUids(), std::vector<std::string>{"me"});
}

// Own updates with device "dev-1" or an empty device are accepted; a join from "dev-2" makes the
// main window leave.
TEST_F(ConfManagerTest, OwnJoinFromAnotherDeviceLeaves) {
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->OnIpcConfJoin(kJoin);
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 1, "", "dev-1"));
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 2, "", ""));
  EXPECT_EQ(main_window.Count("LeaveConf:1"), 0);
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 3, "", "dev-2"));
  EXPECT_EQ(main_window.Count("LeaveConf:1"), 1);
  // own status 4: the own uid is in both lists
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 4, 4));
  // With the own status 4 the own uid appears in both the joined and the unjoined lists.
  EXPECT_EQ(mgr->GetJoinedUids(), std::vector<std::string>{"me"});
  EXPECT_EQ(mgr->GetUnJoinedUids(), std::vector<std::string>{"me"});
}

// A profile arriving before any member state is stored and sent to the members window. A later
// member change updates the nick but keeps org and header image.
TEST_F(ConfManagerTest, ProfileBeforeMemberStateIsKept) {
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->OnIpcConfJoin(kJoin);
  mgr->OnIpcConfUserProfileChanged(R"({"user_id":"a","nick":"Ann","org":"Org","header_image":"http://x/a.png"})");
  EXPECT_EQ(members.Count("UpdateMemberInfo:a:Ann:Org:http://x/a.png"), 1);
  mgr->OnIpcConfMemberChanged(MemberNtf("a", 3, 1, "Ann2"));
  auto p = mgr->GetProfileByUid("a");
  EXPECT_EQ(p.nick, "Ann2");
  EXPECT_EQ(p.org, "Org");
  EXPECT_EQ(p.header_image, "http://x/a.png");
  // own profile shows the own-member text whatever nick the host sent
  mgr->OnIpcConfUserProfileChanged(R"({"user_id":"me","nick":"Host nick"})");
  // The own nick is always replaced by the own-member text key.
  EXPECT_EQ(mgr->GetProfileByUid("me").nick, "Conf.Members.Me");
  // A profile without user_id is ignored.
  mgr->OnIpcConfUserProfileChanged(R"({"nick":"x"})");  // no user: ignored
  // Sub-status 1 maps to a text key, while sub-status 11 and status 3 map to empty strings.
  EXPECT_EQ(CConferenceManager::GetMemberSubStatusString(1), "Conf.Members.Status.Reject");
  EXPECT_EQ(CConferenceManager::GetMemberSubStatusString(11), "");
  EXPECT_EQ(CConferenceManager::GetMemberStatusString(3), "");
}

// Command types 1 and 2 mute and unmute the own microphone only when aimed at the own uid. Types 3
// and 4 apply whatever the uid and show the mute-all and unmute-all toasts. 3.0 is not an integer
// and 9 unknown, so both are refused, as is another conference.
TEST_F(ConfManagerTest, HostMemberCommands) {
  Start({"--conference-id=c"}, kTwoMembers);
  JoinAndPublish();
  struct {
    std::string payload;
    const char* warning;
    const char* mute;  // expected library call, or null
  } cases[] = {
      {R"({"conference_id":"c","user_id":"me","command_type":1})", nullptr, "track=1;mute=true;"},
      {R"({"conference_id":"c","user_id":"me","command_type":2})", nullptr, "track=1;mute=false;"},
      {R"({"conference_id":"c","user_id":"u9","command_type":1})", "OnIpcMemberCommand, command uid error", nullptr},
      {R"({"conference_id":"c","user_id":"u9","command_type":3})", nullptr, "track=1;mute=true;"},
      {R"({"conference_id":"c","user_id":"u9","command_type":4})", nullptr, "track=1;mute=false;"},
      {R"({"conference_id":"c","user_id":"me","command_type":3.0})", "OnIpcMemberCommand, command type error",
       nullptr},
      {R"({"conference_id":"c","user_id":"me","command_type":9})", "OnIpcMemberCommand, command type error",
       nullptr},
      {R"({"conference_id":"d","user_id":"me","command_type":1})", "OnIpcMemberCommand, conf id not equal",
       nullptr},
  };
  // The log is cleared per case, so each expected warning must appear exactly once for that
  // payload; the Mute count is compared before and after.
  for (const auto& c : cases) {
    hostlink_test::ClearLog();
    const size_t before = Calls("Mute").size();
    mgr->OnIpcMemberCommand(c.payload);
    if (c.warning) {
      EXPECT_EQ(CountLog(c.warning, LOG_WARNING), 1) << c.payload;
    }
    const auto after = Calls("Mute");
    if (c.mute) {
      ASSERT_EQ(after.size(), before + 1) << c.payload;
      EXPECT_EQ(after.back(), c.mute) << c.payload;
    } else {
      EXPECT_EQ(after.size(), before) << c.payload;
    }
  }
  EXPECT_EQ(main_window.Count("ShowToast:Conf.Toast.MuteAll"), 1);
  EXPECT_EQ(main_window.Count("ShowToast:Conf.Toast.UnmuteAll"), 1);
}

// A terminate for another conference or without an id is ignored. The matching id marks the window
// closed by the host and closes it.
TEST_F(ConfManagerTest, TerminateAndAddMemberFinish) {
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->OnIpcConfJoin(kJoin);
  mgr->OnIpcConfTerminate(R"({"conference_id":"other"})");
  mgr->OnIpcConfTerminate(R"({})");
  EXPECT_EQ(main_window.Count("close"), 0);
  mgr->OnIpcConfTerminate(R"({"conference_id":"c"})");
  EXPECT_EQ(main_window.Count("SetClosedByIpc:1"), 1);
  EXPECT_EQ(main_window.Count("close"), 1);
  // A minimized window is restored and raised, and then shows the unjoined members, in that order.
  main_window.minimized = true;
  main_window.ClearCalls();
  mgr->OnIpcAddMemberFinish();
  EXPECT_EQ(main_window.Calls(), (std::vector<std::string>{"showNormal", "BringToTop", "ShowUnjoinedMembers"}));
}

// The same handling reached through the host link: frame 101 carries a member change and frame
// 106, with an empty payload, shows the unjoined members.
TEST_F(ConfManagerTest, HostCommandsArriveThroughTheHostLink) {
  Start({"--conference-id=c"}, kTwoMembers);
  JoinAndPublish();
  ASSERT_TRUE(host.SendFrame(101, MemberNtf("a", 3, 1, "Ann")));
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->GetJoinedUids().size() == 2; }, kWait));
  ASSERT_TRUE(host.SendFrame(106, ""));
  ASSERT_TRUE(RunLoopUntil([&] { return main_window.Count("ShowUnjoinedMembers") == 1; }, kWait));
}

// Scripted participant-id lengths: 150 for u1 must come back as at most 99 characters, and -1 for
// "me" leaves the own participant id empty after joining.
TEST_F(ConfManagerTest, ParticipantIdLengthsAreBoundedByTheBuffer) {
  Start({"--conference-id=c"}, R"({"self":{"uid":"me","participant_id":"p"},
      "members":[{"uid":"u1","stream":"s1","participant_id":"pid-u1"}],
      "participant_id_length":{"u1":150,"me":-1}})");
  EXPECT_LE(mgr->GetParticipantId("u1").size(), 99u);
  mgr->OnIpcConfJoin(kJoin);
  EXPECT_EQ(mgr->GetSelfParticipantId(), "");
}

// Releasing the client ends the library's threads: no frame reaches a view
// afterwards (the views go right after it at the end), while the callbacks
// it had queued on the UI loop stay there until the process ends.
TEST_F(ConfManagerTest, ProcessEndsCleanlyWhileTheLibraryStillSendsFrames) {
  // Two members are joined on grid tiles so that frames are flowing when the client is released.
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  JoinAndPublish();
  Joined("u1");
  Joined("u2");
  ASSERT_TRUE(RunLoopUntil([&] { return Calls("AttachRenderView").size() >= 2; }, kWait));
  // Sums the frames recorded on every tile.
  auto frames = [&] {
    size_t n = 0;
    for (int i = 0; grid->IsValidIndex(i); ++i) n += grid->View(i)->FrameCount();
    return n;
  };
  ASSERT_TRUE(RunLoopUntil([&] { return frames() > 0; }, kWait));
  // The first tile that has received frames; the earlier wait ensures one exists.
  RecordingRenderView* drawing = nullptr;
  for (int i = 0; grid->IsValidIndex(i) && !drawing; ++i)
    if (grid->View(i)->FrameCount() > 0) drawing = grid->View(i);
  // The library's frame period, measured on a view that receives frames.
  const auto before = std::chrono::steady_clock::now();
  // The average time of three more frames gives the library's frame period.
  ASSERT_TRUE(drawing->WaitForFrames(drawing->FrameCount() + 3));
  // Divides the time for three frames to get one period.
  const auto period = (std::chrono::steady_clock::now() - before) / 3;

  // 20 callbacks alternating between the library's two threads queue work on the UI loop, which is
  // not run again before the release.
  for (int i = 0; i < 20; ++i)
    quorel_control::FireCallback(client(), i % 2 ? "media" : "session",
                                 R"({"name":"OnActiveAudioInputChange","args":["s1"]})");
  // Releasing the client must stop delivery at once; the frame count taken right after is the
  // baseline.
  mgr->ReleaseClient();
  EXPECT_EQ(nullptr, mgr->ClientForTesting());
  const size_t released = frames();
  // Several frame periods later (the UI loop does not run: the callbacks stay queued).
  std::this_thread::sleep_for(period * 5);
  // Five frame periods later the count must still match, proving no frame arrived after the
  // release.
  EXPECT_EQ(released, frames()) << "frames reached the views after the client was released";
  // TearDown finds the client released, with callbacks still queued on the UI loop.
}

// ---------------------------------------------------------------- requests

TEST_F(ConfManagerTest, MemberRequestsGoToTheHost) {
  // Own entry in the connect list plus two members; these requests go to the host as frames and
  // the library's Mute is never called.
  Start({"--conference-id=c"}, R"({"token":"tok","self":{"uid":"me","in_list":true},
      "members":[{"uid":"u1","stream":"s1"},{"uid":"u2","stream":"s2"}]})");
  mgr->OnIpcConfJoin(kJoin);
  // only the own stream known: nothing
  mgr->OnStreamAdded(R"({"id":"self-camera","uid":"me"})");
  // With only the own stream known there is no one to mute, so no frame 805 is sent.
  mgr->MuteRemoteUsersAll(STREAM_TRACK_AUDIO, true);
  Joined("u1", 1, "Ann");
  // ReqAddMember lists the existing uids (801), an empty recall list still sends 809 with an empty
  // array, and kicking sends 802 with the participant id without removing u1 locally.
  mgr->ReqAddMember(mgr->GetAllUids());
  mgr->ReqRecall({});
  mgr->KickoutMember("u1");
  // Muting a remote member sends 803 or 804, with flags naming the controlled track: audio as
  // microphone, video as camera.
  mgr->MuteRemoteUser("u1", STREAM_TRACK_AUDIO, true);
  mgr->MuteRemoteUser("u1", STREAM_TRACK_VIDEO, false);
  EXPECT_EQ(WaitFrame(801), R"({"conference_id":"c","exist_uids":["me","u1"]})");
  EXPECT_EQ(WaitFrame(809), R"({"conference_id":"c","recall_uids":[]})");
  EXPECT_TRUE(SameJson(WaitFrame(802), R"({"conference_id":"c","user_id":"u1","participant_id":"pid-u1"})"));
  EXPECT_TRUE(LogContains("C2S_NTF_CONF_KICKMEMBER:"));
  EXPECT_EQ(mgr->GetJoinedUids(), (std::vector<std::string>{"me", "u1"}));
  EXPECT_TRUE(SameJson(WaitFrame(803), R"({"conference_id":"c","user_id":"u1","participant_id":"pid-u1",)"
                                       R"("is_control_camera":false,"is_control_microphone":true,"is_mute":true})"));
  EXPECT_TRUE(SameJson(WaitFrame(804), R"({"conference_id":"c","user_id":"u1","participant_id":"pid-u1",)"
                                       R"("is_control_camera":true,"is_control_microphone":false,"is_mute":false})"));
  EXPECT_EQ(Calls("Mute").size(), 0u);
  EXPECT_TRUE(Frames(805).empty());
  // with other streams known: 805/806 name them, without the mixed audio
  mgr->OnStreamAdded(R"({"id":"mcu-audio","uid":"mcu"})");
  // Mixed audio, s2 and s1 are now known. The receivers exclude the mixed audio and come out u1,
  // u2 although s2 arrived first; the array order is checked.
  mgr->OnStreamAdded(R"({"id":"s2","uid":"u2"})");
  mgr->OnStreamAdded(R"({"id":"s1","uid":"u1"})");
  mgr->MuteRemoteUsersAll(STREAM_TRACK_AUDIO, true);
  mgr->MuteRemoteUsersAll(STREAM_TRACK_AUDIO, false);
  EXPECT_TRUE(SameJson(WaitFrame(805), R"({"conference_id":"c","is_mute_all":true,"receiver_uids":["u1","u2"]})"));
  EXPECT_TRUE(SameJson(WaitFrame(806), R"({"conference_id":"c","is_mute_all":false,"receiver_uids":["u1","u2"]})"));
  // Only one 805 is sent for the single mute-all call.
  ASSERT_EQ(Frames(805).size(), 1u);
}

// A fetched avatar is cached by URL and sent to the members window with empty nick and org fields.
TEST_F(ConfManagerTest, AvatarsAreFetchedOverHttpIntoTheCache) {
  Start({"--conference-id=c"}, kTwoMembers);
  TinyHttpServer server;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  mgr->FetchAvatarDataFromUrl("u1", base + "/a.png");
  ASSERT_TRUE(RunLoopUntil([&] { return members.Count("UpdateMemberInfo:u1:::" + base + "/a.png") == 1; }, kWait));
  EXPECT_EQ(mgr->GetAvatarDataFromCache(base + "/a.png"), TinyHttpServer::Body());
  // 404, a closed port and a non-http URL: nothing further
  FakeHost closed;
  ASSERT_TRUE(closed.Start(0));
  const uint16_t dead = closed.port();
  closed.Stop();
  // The 404, the closed port and the non-http URL must post nothing for u2. The non-http URL is
  // refused with a warning before any fetch.
  mgr->FetchAvatarDataFromUrl("u2", base + "/missing.png");
  mgr->FetchAvatarDataFromUrl("u2", "http://127.0.0.1:" + std::to_string(dead) + "/a.png");
  mgr->FetchAvatarDataFromUrl("u2", "file:///etc/passwd");
  EXPECT_EQ(CountLog("FetchAvatarDataFromUrl, not an http url, uid=u2", LOG_WARNING), 1);
  // the failures are over: the closed port's is logged, the 404 was served
  ASSERT_TRUE(RunLoopUntil(
      [&] { return LogContains("http_util: CurlPerform failed! err_code:7") && server.Served() >= 2; }, kWait));
  // a later successful fetch: the failed ones posted nothing before it
  mgr->FetchAvatarDataFromUrl("u3", base + "/a.png");
  // A later fetch for u3 is awaited; by then the u2 failures have finished, so any update they
  // posted would already be recorded.
  ASSERT_TRUE(RunLoopUntil([&] { return members.Count("UpdateMemberInfo:u3:::" + base + "/a.png") == 1; }, kWait));
  for (const auto& c : members.Calls()) EXPECT_EQ(c.find("u2"), std::string::npos) << c;
  // A failed fetch caches nothing, so lookup by its URL gives an empty string.
  EXPECT_EQ(mgr->GetAvatarDataFromCache(base + "/missing.png"), "");
}

// Members u1..u3 with two a page in the default speaker view: page 0 shows u1, u2 and "me", so
// their streams get subscribed.
TEST_F(ConfManagerTest, PageChangeUnsubscribesOnlyMembersOffTheNewPage) {
  Start({"--conference-id=c"}, R"({"token":"tok","self":{"uid":"me"},
      "members":[{"uid":"u1","stream":"s1"},{"uid":"u2","stream":"s2"},{"uid":"u3","stream":"s3"}]})",
        /*small_page=*/2);
  JoinAndPublish();
  for (const char* uid : {"u1", "u2", "u3"}) Joined(uid);
  EXPECT_EQ(mgr->GetCurPageListSnapshot(), (std::vector<std::string>{"u1", "u2", "me"}));
  // Both subscriptions must have succeeded before switching, so the unsubscribes below follow
  // answered subscriptions.
  ASSERT_TRUE(WaitForLog("uid:u2 view idx"));
  ASSERT_TRUE(WaitForLog("uid:u1 view idx"));
  EXPECT_TRUE(Calls("UnSubscribe").empty());
  // Leaving page 0 unsubscribes only s1 and s2; u3 stays subscribed.
  mgr->SwitchToNextPage();
  EXPECT_EQ(mgr->GetCurPageListSnapshot(), (std::vector<std::string>{"u3", "me"}));
  auto unsub = Calls("UnSubscribe");
  // Sorted because the order of the two unsubscribes is not checked.
  std::sort(unsub.begin(), unsub.end());
  EXPECT_EQ(unsub, (std::vector<std::string>{"stream_id=s1;", "stream_id=s2;"}));
  // back again: u3 is off the page now
  ASSERT_TRUE(WaitForLog("uid:u3 view idx"));
  // Back on page 0, u3 is off the page and s3 is unsubscribed last.
  mgr->SwitchToPreviousPage();
  unsub = Calls("UnSubscribe");
  EXPECT_EQ(unsub.back(), "stream_id=s3;");
  // a member whose subscription is unanswered keeps its stream
  mgr->OnStreamAdded(R"({"id":"s4","uid":"u4"})");
  // Strip u1 u2 u3 u4; page 0 shows u1 u2 and page 1 shows u3 u4.
  Joined("u4");  // strip: u1 u2 u3 u4; page 0 shows u1 u2
  mgr->SwitchToPage(1, false);  // u3 u4: u4 subscribes
  const size_t before = Calls("UnSubscribe").size();
  // u4's subscription is still unanswered, so leaving the page logs that the unsubscribe waits for
  // it and sends no UnSubscribe for s4.
  mgr->SwitchToPage(0, false);  // u4 leaves the page right after its Subscribe
  const auto after = Calls("UnSubscribe");
  for (size_t i = before; i < after.size(); ++i) EXPECT_NE(after[i], "stream_id=s4;");
  EXPECT_EQ(CountLog("UnSubscribeStream during subscribing, id: s4", LOG_INFO), 1);
}

// Scripted audio levels drive the active-speaker mark: a high level on s1 marks u1. Dropping s1 to
// 0 and raising s2 moves the mark to u2 and clears u1's.
TEST_F(ConfManagerTest, ScriptedLevelsMoveTheSpeakingMark) {
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  JoinAndPublish();
  Joined("u1", 1, "Ann");
  Joined("u2", 1, "Bob");
  const int u1 = mgr->GetViewIndex("u1");
  const int u2 = mgr->GetViewIndex("u2");
  ASSERT_TRUE(grid->IsValidIndex(u1));
  ASSERT_TRUE(grid->IsValidIndex(u2));
  ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"level","stream":"s1","level":9000})"));
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->GetActiveSpeakerUid() == "u1"; }, kWait));
  EXPECT_GE(grid->Count("UpdateViewSpeaking:" + std::to_string(u1) + ":1"), 1);
  ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"level","stream":"s1","level":0})"));
  ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"level","stream":"s2","level":9000})"));
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->GetActiveSpeakerUid() == "u2"; }, kWait));
  EXPECT_GE(grid->Count("UpdateViewSpeaking:" + std::to_string(u1) + ":0"), 1);
  EXPECT_GE(grid->Count("UpdateViewSpeaking:" + std::to_string(u2) + ":1"), 1);
  // a stream id of no member clears the mark
  ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"level","stream":"s2","level":0})"));
  // An active-speaker event for a stream of no member logs an empty uid and clears u2's mark.
  ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"speaker","stream":"nobody-stream"})"));
  ASSERT_TRUE(RunLoopUntil([&] { return LogContains("OnActiveAudioInputChange stream=nobody-stream, uid="); }, kWait));
  EXPECT_EQ(mgr->GetActiveSpeakerUid(), "");
  EXPECT_GE(grid->Count("UpdateViewSpeaking:" + std::to_string(u2) + ":0"), 1);
}

// The captured log keeps the join payload unmasked and logs it once; masking happens only in
// SecretMask::LogText.
TEST_F(ConfManagerTest, TheJoinLineIsLoggedWithTheTokenMaskedByTheStudiosLogHandler) {
  Start({"--conference-id=c"}, R"({"token":"secret-join-token-123","self":{"uid":"me"}})");
  const std::string payload =
      R"({"conference_id":"c","token":"secret-join-token-123","self_id":"me","device_id":"d"})";
  mgr->OnIpcConfJoin(payload);
  ASSERT_EQ(CountLog("OnIpcConfJoin:" + payload, LOG_INFO), 1);
  // The conference run mode's daily log handler writes every line through this.
  const std::string written = SecretMask::LogText("OnIpcConfJoin:" + payload);
  EXPECT_EQ(written.find("secret-join-token-123"), std::string::npos) << written;
  EXPECT_NE(written.find("OnIpcConfJoin:"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("self_id":"me")"), std::string::npos) << written;
  EXPECT_NE(WaitFrame(800).find(R"("is_successed":true)"), std::string::npos);
}

// A profile change reaches the member's tile as a nick mark with the uid appended and an org mark;
// the own tile gets the own-member text key instead of the host's nick.
TEST_F(ConfManagerTest, ProfileAndShareMarksReachTheMembersTile) {
  Start({"--conference-id=c"}, kTwoMembers);
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  JoinAndPublish();
  Joined("u1", 1, "Ann");
  const int u1 = mgr->GetViewIndex("u1");
  const int me = mgr->GetViewIndex("me");
  ASSERT_TRUE(grid->IsValidIndex(u1));
  ASSERT_TRUE(grid->IsValidIndex(me));
  grid->ClearCalls();
  mgr->OnIpcConfUserProfileChanged(R"({"user_id":"u1","nick":"Ann B","org":"Sales"})");
  mgr->OnIpcConfUserProfileChanged(R"({"user_id":"me","nick":"Host nick"})");
  EXPECT_EQ(grid->Count("UpdateViewNick:" + std::to_string(u1) + ":Ann B:u1"), 1);
  EXPECT_EQ(grid->Count("UpdateViewOrg:" + std::to_string(u1) + ":Sales"), 1);
  EXPECT_EQ(grid->Count("UpdateViewNick:" + std::to_string(me) + ":Conf.Members.Me:me"), 1);
  // the own screen stream marks the own tile as sharing
  mgr->OnIpcConfMemberChanged(MemberNtf("me", 3, 1));
  // The own member state is applied first so the own screen stream can be matched to the own tile.
  grid->ClearCalls();
  // The own screen stream marks the own tile as sharing and clears its camera mark, and is never
  // subscribed: the only Subscribe is u1's.
  mgr->OnStreamAdded(R"({"id":"self-screen","uid":"me","video_type":2})");
  EXPECT_EQ(grid->Count("UpdateViewShareScreen:" + std::to_string(me) + ":1"), 1);
  EXPECT_EQ(grid->Count("UpdateCameraMute:" + std::to_string(me) + ":0"), 1);
  EXPECT_EQ(Calls("Subscribe").size(), 1u);  // u1 only, never the own stream
}
