// Usage events against the fake host: the TCP link for posts and sends, the
// one-way server for the export result. Runs under Xvfb for the screen size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <QTemporaryDir>

#include "FakeHost.h"
#include "FakeOneWayHost.h"
#include "IPCClientManager.h"
#include "KJTransientRootProxy.h"
#include "RpcClientManager.h"
#include "SorviQMReporter.h"
#include "TCPClientManager.h"
#include "base/command_line.h"
#include "base/json_reader.h"
#include "base/location.h"
#include "base/values.h"
#include "log_capture.h"
#include "support/test_loop.h"
#include "task_pool.h"

using pellum::test::FakeHost;
using pellum::test::FakeHostFrame;
using pellum::test::FakeOneWayHost;

namespace {

// Returns the text after the colon of the first /proc/cpuinfo line starting with "model name",
// with leading blanks and tabs removed. For example, "model name\t: Foo" gives "Foo". It returns
// an empty string when no such line exists.
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
  return std::string();
}

// Checks one 510 payload: one record, page, type, monitorPoint and the
// argument text compared as parsed JSON.
void ExpectEvent(const std::string& payload, const std::string& monitor_point, const std::string& arg_json) {
  auto root = base::JSONReader::Read(payload);
  ASSERT_TRUE(root) << payload;
  const base::DictionaryValue* dict = nullptr;
  ASSERT_TRUE(root->GetAsDictionary(&dict));
  const base::ListValue* reqs = nullptr;
  ASSERT_TRUE(dict->GetList("reqs", &reqs));
  ASSERT_EQ(reqs->GetSize(), 1u) << payload;
  const base::Value* first = nullptr;
  reqs->Get(0, &first);
  const base::DictionaryValue* req = nullptr;
  ASSERT_TRUE(first->GetAsDictionary(&req));
  std::string page, point, arg;
  int type = -1;
  EXPECT_TRUE(req->GetString("page", &page));
  EXPECT_TRUE(req->GetString("monitorPoint", &point));
  EXPECT_TRUE(req->GetString("arg", &arg));
  EXPECT_TRUE(req->GetInteger("type", &type));
  EXPECT_EQ(page, "DoriRuredo");
  EXPECT_EQ(type, 1);
  EXPECT_EQ(point, monitor_point);
  auto got = base::JSONReader::Read(arg);
  auto want = base::JSONReader::Read(arg_json);
  ASSERT_TRUE(got) << arg;
  ASSERT_TRUE(want) << arg_json;
  EXPECT_TRUE(got->Equals(want.get())) << monitor_point << ": " << arg << " vs " << arg_json;
}

// Pulls the monitorPoint value out by plain text search, without parsing the JSON. It returns an
// empty string when the key is absent.
std::string PointOf(const std::string& payload) {
  const auto at = payload.find("\"monitorPoint\":\"");
  if (at == std::string::npos)
    return std::string();
  // 16 is the length of the searched text "monitorPoint":" including both quotes, so start points
  // at the value's first character.
  const auto start = at + 16;
  return payload.substr(start, payload.find('"', start) - start);
}

}  // namespace

TEST(SorviQMReporter, EveryCommitSendsOneEventOverItsTransport) {
  hostlink_test::InstallLogCapture();
  const char* argv[] = {"sorvi", "--type=live", "--live-mode=1"};
  CommandLine::Init(3, argv);
  QTemporaryDir dir;
  setenv("XDG_RUNTIME_DIR", dir.path().toUtf8().constData(), 1);
  FakeOneWayHost one_way;
  ASSERT_TRUE(one_way.Start(KJTransientRootProxy::SocketPathForName(kOneWayServerName)));
  FakeHost host;
  ASSERT_TRUE(host.Start());
  TCPClientManager::Options options;
  options.ports = {host.port()};
  options.receiver = IPCClientManager::instance();
  TCPClientManager link(options);
  IPCClientManager::instance()->SetTransportForTesting(&link);
  link.startServer();
  ASSERT_TRUE(host.WaitForClient());
  // Keeps running the loop until the link accepts a send. The resulting "ready" frame is then
  // cleared, so frame counts start at zero.
  ASSERT_TRUE(pellum::test::RunLoopUntil([&] { return link.sendMsg(1, "ready"); }));
  ASSERT_TRUE(host.WaitForFrames(1));
  host.ClearFrames();

  // Hold "ipc_worker" so that only the synchronous sends can reach the host.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // This task blocks the worker until release is set, so every commit that posts to the worker
  // stays queued behind it.
  task_pool::IpcWorker()->PostWorkerTask(FROM_HERE, base::Closure([released] { released.wait(); }));

  SorviQMReporter* r = SorviQMReporter::Instance();
  r->CommitVideoCaptureConsume(QM_LiveMode_Live, 42);
  r->CommitVideoEncodeConsume(QM_LiveMode_LinkMic, 7);
  r->CommitAudioCaptureConsume(QM_LiveMode_Live, 5000000000LL);
  r->CommitAudioEncodeConsume(QM_LiveMode_LinkMic, 0);
  r->CommitRtmpConnectionResult(0);
  r->CommitRtmpConnectionResult(-3);
  r->CommitLinkMicConnectionResult(4);
  r->CommitLinkMicCallResult(2);
  r->CommitExportMp4Result(0);
  r->CommitSorviLaunchConsume();  // no profiler report in this libobs: no event
  r->CommitScreenResolution();
  r->CommitAudioDesyncResult(false, {});
  r->CommitAudioDesyncResult(true, {"Built-in Microphone", "USB Mic"});
  r->CommitFrameLag(0, 12.9, 30, 55);
  r->CommitFrameDrop("c1", "u1", 3.5);
  r->CommitPerformanceInfo(4, 8, 2400);
  r->CommitPushStreamStuck(true, 1, 2, 3);
  r->CommitCrash(true, "ignored");

  // Sends are on the link before their call returned.
  ASSERT_TRUE(host.WaitForFrames(3));
  // The 100 ms pause checks that nothing beyond the three synchronous sends (two audio_desync and
  // one framedrop) slips through while the worker is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<FakeHostFrame> frames = host.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(PointOf(frames[0].payload), "audio_desync");
  EXPECT_EQ(PointOf(frames[1].payload), "audio_desync");
  EXPECT_EQ(PointOf(frames[2].payload), "framedrop");

  // Releasing the worker lets the queued posts go out. That gives 15 frames: 3 sent synchronously
  // and 12 posted. The launch and crash commits add no frame, and the export result goes only to
  // the one-way server.
  release.set_value();
  IPCClientManager::instance()->FlushWorkerForTesting();
  ASSERT_TRUE(host.WaitForFrames(15));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  frames = host.Frames();
  ASSERT_EQ(frames.size(), 15u);
  for (const auto& f : frames)
    EXPECT_EQ(f.command, 510u);

  // Physical memory in MiB. For example, 4194304 pages of 4096 bytes give 17179869184 bytes, which
  // is 16384.
  const std::string memory = std::to_string(sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE) / 1048576);
  // The 12.9 passed to CommitFrameLag is expected back as the integer 12.
  const std::string frame_lag = R"({"result":1,"lag_count":0,"lag_percentage":12,"processor_count":)" +
                                std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + R"(,"memory":)" + memory +
                                R"(,"process_cpu_cost":30,"sys_cpu_usage":55,"cpu_name":")" + CpuModel() +
                                R"(","video_adapter":""})";
  // The synchronous sends come first, then the posts in commit order. The expected pairs show the
  // result mapping: retcode 0 becomes result 1 and any other retcode becomes result 0, and the
  // Live and LinkMic modes become 0 and 1.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"audio_desync", R"({"result":0,"mics":[]})"},
      {"audio_desync", R"({"result":1,"mics":["Built-in Microphone","USB Mic"]})"},
      {"framedrop", R"({"cid":"c1","live_uuid":"u1","percentage":3.5})"},
      {"video_gather", R"({"live_mode":0,"time":42})"},
      {"video_encode", R"({"live_mode":1,"time":7})"},
      {"audio_gather", R"({"live_mode":0,"time":5000000000})"},
      {"audio_encode", R"({"live_mode":1,"time":0})"},
      {"rtmp_connect", R"({"result":1,"retcode":0})"},
      {"rtmp_connect", R"({"result":0,"retcode":-3})"},
      {"linkmic_connect", R"({"result":0,"retcode":4})"},
      {"linkmic_call", R"({"result":0,"retcode":2})"},
      {"screen_resolution", R"({"width":1440,"height":900,"mode":"1"})"},
      {"frame_lag", frame_lag},
      {"peformance_info", R"({"physical_cores":4,"logical_cores":8,"frequency":2400})"},
      {"push_live_stuck", R"({"stuck":1,"lag":1,"skip":2,"drop":3})"},
  };
  // Arguments are compared as parsed JSON, so key order inside arg does not matter.
  for (size_t i = 0; i < expected.size(); ++i)
    ExpectEvent(frames[i].payload, expected[i].first, expected[i].second);
  for (const auto& f : frames)
    EXPECT_NE(PointOf(f.payload), "export_mp4") << "the export result never goes over TCP";

  // The export result is delivered only over the one-way socket, as a single 510 frame.
  ASSERT_TRUE(one_way.WaitForFrames(1));
  ASSERT_EQ(one_way.Frames().size(), 1u);
  EXPECT_EQ(one_way.Frames()[0].command, 510u);
  ExpectEvent(one_way.Frames()[0].payload, "export_mp4", R"({"result":1,"retcode":0})");
  // Resets the process-wide transport and command line so later tests start from a clean state.
  IPCClientManager::instance()->SetTransportForTesting(nullptr);
  CommandLine::Reset();
}

TEST(SorviQMReporter, InstanceIsOnePerProcess) {
  // Eight threads call Instance at the same time; every returned pointer must equal the first.
  SorviQMReporter* seen[8] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] { seen[i] = SorviQMReporter::Instance(); });
  for (auto& t : threads)
    t.join();
  for (auto* p : seen)
    EXPECT_EQ(p, seen[0]);
}
