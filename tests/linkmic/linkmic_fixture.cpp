/*
 * Sets up, once per process, a fake host on an ephemeral port with the studio's host link
 * connected to it, scaled timers and settings read from a global.ini in a temporary directory;
 * each test then gets a fresh recording engine, cleared controller fields and a recording main
 * window. The host-side helpers rely on ordering. HostFramesNow sends a numbered marker frame
 * (command 599) behind everything already posted and waits for it, so the frames it returns are
 * all that preceded it. CallResults and each test's SetUp build on that flush.
 */
#include "linkmic_fixture.h"

#include <obs/util/config-file.h>

#include <QTemporaryDir>

#include "IPCClientManager.h"
#include "LinkMicSettings.h"
#include "TCPClientManager.h"
#include "base/command_line.h"
#include "base/json_reader.h"
#include "base/values.h"
#include "hostlink/log_capture.h"
#include "support/test_loop.h"
#include "task_pool.h"

namespace linkmic_test {
namespace {

// Lives for the whole program: the host link's client is process-wide.
struct World {
  pellum::test::FakeHost host;
  std::unique_ptr<TCPClientManager> link;
  QTemporaryDir dir;
  config_t* global = nullptr;
  // Numbers each marker, so a marker left from an earlier call can never end a later wait.
  int markers = 0;
};
World* g_world = nullptr;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    hostlink_test::InstallLogCapture();
    g_world = new World;
    // Port 0 lets the host pick a free port, which is read back for the link's options.
    ASSERT_TRUE(g_world->host.Start(0));
    TCPClientManager::Options options;
    options.ports = {g_world->host.port()};
    options.receiver = IPCClientManager::instance();
    g_world->link = std::make_unique<TCPClientManager>(options);
    IPCClientManager::instance()->SetTransportForTesting(g_world->link.get());
    g_world->link->startServer();
    // Blocks until the link has connected, so tests begin with a live connection.
    ASSERT_TRUE(g_world->host.WaitForClient());
    task_pool::SetTimeScaleForTesting(kTimeScale);
    // The application key comes from global.ini as the studio ships it.
    const std::string path = (g_world->dir.path() + "/global.ini").toStdString();
    // CONFIG_OPEN_ALWAYS creates the file in the temporary directory when it is absent.
    ASSERT_EQ(CONFIG_SUCCESS, config_open(&g_world->global, path.c_str(), CONFIG_OPEN_ALWAYS));
    linkmic_settings::SetDefaults(g_world->global);
    // Defaults are written before the settings module starts reading this config.
    linkmic_settings::UseConfigForTesting(g_world->global);
    KivoMgr::RegisterWithHostLink();
  }
  void TearDown() override {
    // Unwinds in reverse order. The settings stop using the config before it is closed, and the
    // worker is flushed while the transport is still set.
    linkmic_settings::UseConfigForTesting(nullptr);
    KivoController::sharedInstance()->setEngineForTesting(nullptr);
    IPCClientManager::instance()->FlushWorkerForTesting();
    IPCClientManager::instance()->SetTransportForTesting(nullptr);
    config_close(g_world->global);
    g_world->global = nullptr;
    g_world->dir.remove();
  }
};

// Registered during static initialisation, so gtest runs SetUp before any test.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

pellum::test::FakeHost& Host() { return g_world->host; }

std::vector<pellum::test::FakeHostFrame> HostFramesNow() {
  const std::string marker = "marker-" + std::to_string(++g_world->markers);
  IPCClientManager::instance()->PostMsg(599, marker);
  std::vector<pellum::test::FakeHostFrame> frames;
  // The result of WaitFor is ignored: on time-out, the frames seen so far are returned.
  WaitFor([&] {
    frames = Host().Frames();
    for (const auto& f : frames)
      if (f.command == 599 && f.payload == marker) return true;
    return false;
  });
  std::vector<pellum::test::FakeHostFrame> out;
  for (auto& f : frames)
    if (f.command != 599) out.push_back(std::move(f));
  return out;
}

std::vector<int> CallResults() {
  std::vector<int> codes;
  for (const auto& f : HostFramesNow()) {
    if (f.command != 510) continue;
    auto root = base::JSONReader::Read(f.payload);
    const base::DictionaryValue* dict = nullptr;
    const base::ListValue* reqs = nullptr;
    const base::Value* first = nullptr;
    const base::DictionaryValue* req = nullptr;
    // Expects {"reqs":[{"monitorPoint":…,"arg":"<JSON text>"}]}. Frames of any other shape are
    // skipped.
    if (!root || !root->GetAsDictionary(&dict) || !dict->GetList("reqs", &reqs) || !reqs->Get(0, &first) ||
        !first->GetAsDictionary(&req))
      continue;
    std::string point, arg;
    req->GetString("monitorPoint", &point);
    req->GetString("arg", &arg);
    if (point != "linkmic_call") continue;
    auto parsed = base::JSONReader::Read(arg);
    const base::DictionaryValue* args = nullptr;
    // Stays -100 when arg is not a JSON object or has no integer retcode. For example, arg "{}"
    // yields -100.
    int code = -100;
    if (parsed && parsed->GetAsDictionary(&args)) args->GetInteger("retcode", &code);
    codes.push_back(code);
  }
  return codes;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return pellum::test::RunLoopUntil(done, timeout);
}

void RunTimersFor(base::TimeDelta delay) {
  // Shared so the closure's flag stays valid if the wait times out and the task runs later.
  auto fired = std::make_shared<bool>(false);
  task_pool::PostDelayedUITask(base::Closure([fired] { *fired = true; }), delay);
  EXPECT_TRUE(WaitFor([fired] { return *fired; }));
}

void LinkMicTest::SetUp() {
  engine = std::make_shared<pellum::test::RecordingKivoEngine>();
  controller()->setEngineForTesting(engine);
  using Setter = void (KivoController::*)(const std::string&);
  // Pointers to member setters, each called with an empty string to clear what a previous test
  // set.
  for (Setter set : {&KivoController::setRtmpUrl, &KivoController::setUserId, &KivoController::setDeviceId,
                    &KivoController::setBizId, &KivoController::setChannelId, &KivoController::setRemoteUserId,
                    &KivoController::setCallId})
    (controller()->*set)("");
  controller()->setFansWidth(0);
  controller()->setFansHeight(0);
  controller()->setRoleType(0);
  mgr()->SetLinkMicStatus(LinkMicStatus::Idle);
  mainOwner = std::make_unique<pellum::test::RecordingMainWindowObject>(&main);
  SetLinkMicMainWindow(mainOwner.get(), &main);
  // Flushes frames still in flight from earlier tests, which ClearFrames then discards.
  HostFramesNow();
  Host().ClearFrames();
  hostlink_test::ClearLog();
}

void LinkMicTest::TearDown() {
  // What a test started ends before the next one: a confirmed dial's redial,
  // the countdown and the call timeouts.
  RunTimersFor(base::TimeDelta::FromSeconds(2));
  EXPECT_TRUE(WaitFor([this] { return !mgr()->CountdownRunning() && mgr()->PendingCalls().empty(); }));
  SetLinkMicMainWindow(nullptr, nullptr);
  mainOwner.reset();
  CommandLine::Reset();
}

void LinkMicTest::SetSwitches(const std::vector<std::string>& switches) {
  // Static so the strings and the pointer array outlive this call. Each call rebuilds them from
  // the program name and "--type=live".
  static std::vector<std::string> storage;
  storage = {"sorvi", "--type=live"};
  storage.insert(storage.end(), switches.begin(), switches.end());
  static std::vector<const char*> argv;
  argv.clear();
  for (const auto& s : storage) argv.push_back(s.c_str());
  CommandLine::Reset();
  CommandLine::Init(static_cast<int>(argv.size()), argv.data());
}

// Only the owner is destroyed. The registered window pointer stays until TearDown clears it.
void LinkMicTest::DropMainWindow() { mainOwner.reset(); }

}  // namespace linkmic_test
