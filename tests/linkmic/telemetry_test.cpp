// Output timing telemetry (the four latency blocks and their usage events)
// with an injected clock, and the 30-s batch of usage records, against the
// fake host.
#include <pthread.h>

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "AvProfile.h"
#include "IPCClientManager.h"
#include "IpcNotifyMgr.h"
#include "OutputEvents.h"
#include "UsageBatch.h"
#include "base/json_reader.h"
#include "base/values.h"
#include "hostlink/HostLinkReceivers.h"
#include "hostlink/recording_receivers.h"
#include "linkmic_fixture.h"

namespace linkmic_test {
namespace {

constexpr uint64_t kMs = 1000000ULL;
constexpr uint64_t kSecond = 1000 * kMs;
constexpr uint64_t kStart = 5000 * kSecond;

std::atomic<uint64_t> g_now{kStart};
uint64_t TestClock() { return g_now.load(); }

struct Record {
  size_t batch;  // index of the 510 frame
  std::string page, point, arg;
  int type = -1;
  int liveMode = -1;
  long long time = -1;
};

// Every record of every 510 the host received so far.
std::vector<Record> Records(const std::vector<pellum::test::FakeHostFrame>& frames) {
  std::vector<Record> out;
  size_t batch = 0;
  for (const auto& f : frames) {
    if (f.command != 510) continue;
    auto root = base::JSONReader::Read(f.payload);
    const base::DictionaryValue* dict = nullptr;
    const base::ListValue* reqs = nullptr;
    if (!root || !root->GetAsDictionary(&dict) || !dict->GetList("reqs", &reqs)) continue;
    for (size_t i = 0; i < reqs->GetSize(); i++) {
      const base::Value* item = nullptr;
      const base::DictionaryValue* req = nullptr;
      if (!reqs->Get(i, &item) || !item->GetAsDictionary(&req)) continue;
      Record r;
      r.batch = batch;
      req->GetString("page", &r.page);
      req->GetString("monitorPoint", &r.point);
      req->GetString("arg", &r.arg);
      req->GetInteger("type", &r.type);
      auto arg = base::JSONReader::Read(r.arg);
      const base::DictionaryValue* args = nullptr;
      if (arg && arg->GetAsDictionary(&args)) {
        args->GetInteger("live_mode", &r.liveMode);
        int time = -1;
        double real = -1;
        if (args->GetInteger("time", &time))
          r.time = time;
        else if (args->GetDouble("time", &real))
          r.time = static_cast<long long>(real);
      }
      out.push_back(r);
    }
    batch++;
  }
  return out;
}

std::vector<Record> RecordsOf(const std::string& point) {
  std::vector<Record> out;
  for (auto& r : Records(HostFramesNow()))
    if (r.point == point) out.push_back(r);
  return out;
}

// Waits for the posted report of `point` (the worker pool sends it).
Record WaitForReport(const std::string& point) {
  std::vector<Record> found;
  EXPECT_TRUE(WaitFor([&] {
    found.clear();
    for (auto& r : Records(Host().Frames()))
      if (r.point == point) found.push_back(r);
    return !found.empty();
  })) << point;
  return found.empty() ? Record{} : found.back();
}

class TelemetryTest : public LinkMicTest {
 protected:
  void SetUp() override {
    LinkMicTest::SetUp();
    g_now = kStart;
    profile.SetClock(&TestClock);
  }
  AvProfile profile;
};

struct StreamBlock {
  const char* point;
  std::function<void(AvProfile&, uint64_t)> feed;           // one sample of the given value
  std::function<const LatencyAverage&(AvProfile&)> block;
  uint64_t unit;                                             // value of one in the average
};

// Capture samples are now - the time stamp in ns (average in ms); encode
// samples are the duration as given (average divided by 1,000).
const StreamBlock kStreamBlocks[] = {
    {"video_gather", [](AvProfile& p, uint64_t v) { p.OnVideoCapture(g_now - v); },
     [](AvProfile& p) -> const LatencyAverage& { return p.videoCapture(); }, kMs},
    {"audio_gather", [](AvProfile& p, uint64_t v) { p.OnAudioCapture(g_now - v); },
     [](AvProfile& p) -> const LatencyAverage& { return p.audioCapture(); }, kMs},
    {"video_encode", [](AvProfile& p, uint64_t v) { p.OnVideoEncode(v); },
     [](AvProfile& p) -> const LatencyAverage& { return p.videoEncode(); }, 1000},
    {"audio_encode", [](AvProfile& p, uint64_t v) { p.OnAudioEncode(v); },
     [](AvProfile& p) -> const LatencyAverage& { return p.audioEncode(); }, 1000},
};

// The first sample only starts the period; 600 s later nothing is reported;
// 600 s + 1 ns later one 510 carries the average since the reset with
// live_mode 0. A reset starts a new period and a new average.
TEST_F(TelemetryTest, StreamBlocksReportAfterMoreThan600Seconds) {
  for (const StreamBlock& b : kStreamBlocks) {
    SCOPED_TRACE(b.point);
    profile.Reset();
    Host().ClearFrames();
    g_now = kStart;
    b.feed(profile, 10 * b.unit);
    EXPECT_EQ(kStart, b.block(profile).LastReport());
    g_now = kStart + 600 * kSecond;
    b.feed(profile, 20 * b.unit);
    EXPECT_EQ(kStart, b.block(profile).LastReport());  // no report
    g_now = kStart + 600 * kSecond + 1;
    b.feed(profile, 60 * b.unit + 999);  // truncated toward zero
    EXPECT_EQ(g_now.load(), b.block(profile).LastReport());
    const Record r = WaitForReport(b.point);
    EXPECT_EQ(0, r.liveMode);
    EXPECT_EQ(30, r.time);
    EXPECT_EQ("DoriRuredo", r.page);
    EXPECT_EQ(1u, RecordsOf(b.point).size());
    // The report did not clear the sums.
    EXPECT_EQ(3, b.block(profile).Count());
    profile.Reset();
    g_now = kStart + 700 * kSecond;
    b.feed(profile, 7 * b.unit);
    EXPECT_EQ(g_now.load(), b.block(profile).LastReport());
    EXPECT_EQ(7, b.block(profile).Average());
  }
}

// Link-mic samples feed the same capture blocks; a block not yet started
// takes the frame's time stamp as its start; reports carry live_mode 1.
TEST_F(TelemetryTest, LinkMicCaptureStartsAtTheFramesTimeStamp) {
  struct Case {
    const char* point;
    void (AvProfile::*feed)(uint64_t);
    const LatencyAverage& (AvProfile::*block)() const;
  } const cases[] = {
      {"video_gather", &AvProfile::OnLinkMicVideoCapture, &AvProfile::videoCapture},
      {"audio_gather", &AvProfile::OnLinkMicAudioCapture, &AvProfile::audioCapture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    profile.Reset();
    Host().ClearFrames();
    g_now = kStart;
    const uint64_t ts = kStart - 40 * kMs;
    (profile.*c.feed)(ts);
    EXPECT_EQ(ts, (profile.*c.block)().LastReport());
    g_now = ts + 600 * kSecond;
    (profile.*c.feed)(g_now - 20 * kMs);
    EXPECT_EQ(ts, (profile.*c.block)().LastReport());
    g_now = ts + 600 * kSecond + 1;
    (profile.*c.feed)(g_now - 30 * kMs);
    const Record r = WaitForReport(c.point);
    EXPECT_EQ(1, r.liveMode);
    EXPECT_EQ(30, r.time);
  }
}

// A capture time stamp ahead of the clock starts the period in the future:
// no wrapped difference makes the block report at once.
TEST_F(TelemetryTest, APeriodStartingInTheFutureDoesNotReportAtOnce) {
  g_now = kStart;
  profile.OnLinkMicVideoCapture(kStart + 2 * kSecond);
  profile.OnLinkMicVideoCapture(kStart + 2 * kSecond);
  EXPECT_EQ(kStart + 2 * kSecond, profile.videoCapture().LastReport());
  EXPECT_TRUE(RecordsOf("video_gather").empty());
}

// UploadNow, in order video encode, video capture, audio encode, audio
// capture: video averages when their sum is non-zero, audio averages when
// the average is non-zero.
TEST_F(TelemetryTest, UploadNowSendsTheAveragesByTheRules) {
  struct Case {
    const char* name;
    std::function<void(AvProfile&)> feed;
    QM_LiveMode mode;
    std::vector<std::string> sent;  // "point:live_mode:time"
  } const cases[] = {
      {"all blocks zero", [](AvProfile&) {}, QM_LiveMode_LinkMic, {}},
      {"link-mic, sub-millisecond",
       [](AvProfile& p) {
         p.OnLinkMicVideoCapture(g_now - kMs / 2);
         p.OnLinkMicAudioCapture(g_now - kMs / 2);
       },
       QM_LiveMode_LinkMic,
       {"video_gather:1:0"}},
      {"link-mic",
       [](AvProfile& p) {
         p.OnLinkMicVideoCapture(g_now - 8 * kMs);
         p.OnLinkMicAudioCapture(g_now - 4 * kMs);
       },
       QM_LiveMode_LinkMic,
       {"video_gather:1:8", "audio_gather:1:4"}},
      {"stream, all four",
       [](AvProfile& p) {
         p.OnAudioCapture(g_now - 3 * kMs);
         p.OnAudioEncode(5000);
         p.OnVideoCapture(g_now - 9 * kMs);
         p.OnVideoEncode(200);  // average 0 with a non-zero sum: still sent
       },
       QM_LiveMode_Live,
       {"video_encode:0:0", "video_gather:0:9", "audio_encode:0:5", "audio_gather:0:3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    profile.Reset();
    HostFramesNow();
    Host().ClearFrames();
    c.feed(profile);
    profile.UploadNow(c.mode);
    std::vector<std::string> sent;
    for (const Record& r : Records(HostFramesNow()))
      sent.push_back(r.point + ":" + std::to_string(r.liveMode) + ":" + std::to_string(r.time));
    EXPECT_EQ(c.sent, sent);
  }
}

// libobs's threads feed samples while the UI thread reports and resets.
TEST_F(TelemetryTest, SamplesFromManyThreadsWhileTheUiThreadReportsAndResets) {
  // First several threads on every block at once, while the UI thread
  // reports: no sample is lost, so the sums and averages are exact.
  // Halves in the reported unit: an average read while another thread's
  // sample is half added still truncates to the same figure.
  struct Block {
    const char* point;
    const LatencyAverage& block;
    int64_t sample;   // what each feed adds
    int64_t average;  // in the reported unit
  } const blocks[] = {{"video_gather", profile.videoCapture(), 7 * int64_t(kMs) + int64_t(kMs) / 2, 7},
                      {"audio_gather", profile.audioCapture(), 11 * int64_t(kMs) + int64_t(kMs) / 2, 11},
                      {"video_encode", profile.videoEncode(), 13500, 13},
                      {"audio_encode", profile.audioEncode(), 17500, 17}};
  constexpr int kFeeders = 4;
  std::atomic<int> ready{0};
  auto feed = [&](int samples) {
    // All start together, so that they meet on the same blocks.
    ready++;
    while (ready.load() < kFeeders) std::this_thread::yield();
    for (int n = 0; n < samples; n++) {
      const uint64_t now = g_now.load();
      profile.OnVideoCapture(now - blocks[0].sample);
      profile.OnAudioCapture(now - blocks[1].sample);
      profile.OnVideoEncode(blocks[2].sample);
      profile.OnAudioEncode(blocks[3].sample);
    }
  };
  auto runFeeders = [&](int samples, bool report) {
    ready = 0;
    std::vector<std::thread> feeders;
    for (int i = 0; i < kFeeders; i++) feeders.emplace_back(feed, samples);
    for (int i = 0; report && i < 20; i++) profile.UploadNow(QM_LiveMode_Live);
    for (auto& t : feeders) t.join();
  };
  constexpr int kSamples = 20000;
  runFeeders(kSamples, true);
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.point);
    EXPECT_EQ(kFeeders * kSamples, b.block.Count());
    EXPECT_EQ(kFeeders * kSamples * b.sample, b.block.Sum());
    EXPECT_EQ(b.average, b.block.Average());
  }

  // A period that ends while all of them sample is reported once a block.
  HostFramesNow();
  Host().ClearFrames();
  g_now += 601 * kSecond;
  runFeeders(100, false);
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.point);
    auto reports = [&b](const std::vector<pellum::test::FakeHostFrame>& frames) {
      size_t n = 0;
      for (const Record& r : Records(frames)) n += r.point == b.point && r.time == b.average;
      return n;
    };
    EXPECT_TRUE(WaitFor([&] { return reports(Host().Frames()) > 0; }));
    EXPECT_EQ(1u, reports(HostFramesNow()));
  }

  // Then samples, reports and resets in every order.
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; i++) {
    threads.emplace_back([&, i] {
      while (!stop) {
        const uint64_t now = g_now.load();
        switch (i) {
          case 0:
            profile.OnVideoCapture(now - 5 * kMs);
            profile.OnLinkMicVideoCapture(now - 5 * kMs);
            break;
          case 1:
            profile.OnAudioCapture(now - 5 * kMs);
            profile.OnLinkMicAudioCapture(now - 5 * kMs);
            break;
          default:
            profile.OnVideoEncode(3000);
            profile.OnAudioEncode(3000);
        }
      }
    });
  }
  for (int round = 0; round < 50; round++) {
    g_now += 301 * kSecond;  // every other round ends a period somewhere
    profile.UploadNow(QM_LiveMode_Live);
    if (round % 5 == 0) profile.Reset();
  }
  stop = true;
  for (auto& t : threads) t.join();
  HostFramesNow();
}

// The arguments of the usage event `point` (the last one received).
const base::DictionaryValue* ArgsOf(const Record& r, std::unique_ptr<base::Value>* holder) {
  *holder = base::JSONReader::Read(r.arg);
  const base::DictionaryValue* args = nullptr;
  if (!*holder || !(*holder)->GetAsDictionary(&args)) return nullptr;
  return args;
}

size_t CountOf(const std::vector<pellum::test::FakeHostFrame>& frames, uint32_t command) {
  size_t n = 0;
  for (const auto& f : frames) n += f.command == command;
  return n;
}

// RTMP connect: "rtmp_connect" with the result and the code; 518 on success
// only.
TEST_F(TelemetryTest, RtmpConnectReportsTheResultAnd518OnSuccess) {
  struct Case {
    int code;
    int result;
    size_t successes;
  } const cases[] = {{0, 1, 1}, {-2, 0, 0}, {-3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    HostFramesNow();
    Host().ClearFrames();
    output_events::RtmpConnect(c.code);
    const Record r = WaitForReport("rtmp_connect");
    std::unique_ptr<base::Value> holder;
    const base::DictionaryValue* args = ArgsOf(r, &holder);
    ASSERT_NE(nullptr, args) << r.arg;
    int result = -1, retcode = 1;
    EXPECT_TRUE(args->GetInteger("result", &result));
    EXPECT_TRUE(args->GetInteger("retcode", &retcode));
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.code, retcode);
    EXPECT_EQ(c.successes, CountOf(HostFramesNow(), 518));
  }
}

// Frame lag: "frame_lag" with the process's CPU share, a system CPU use of 0
// and the machine facts.
TEST_F(TelemetryTest, FrameLagCarriesTheCpuFiguresAndTheMachine) {
  output_events::FrameLag(7, 12.5, 0.0);
  const Record r = WaitForReport("frame_lag");
  std::unique_ptr<base::Value> holder;
  const base::DictionaryValue* args = ArgsOf(r, &holder);
  ASSERT_NE(nullptr, args) << r.arg;
  int value = -1;
  EXPECT_TRUE(args->GetInteger("result", &value));
  EXPECT_EQ(0, value);
  EXPECT_TRUE(args->GetInteger("lag_count", &value));
  EXPECT_EQ(7, value);
  EXPECT_TRUE(args->GetInteger("lag_percentage", &value));
  EXPECT_EQ(12, value);
  EXPECT_TRUE(args->GetInteger("process_cpu_cost", &value));
  EXPECT_GE(value, 0);
  EXPECT_LE(value, 100);
  EXPECT_TRUE(args->GetInteger("sys_cpu_usage", &value));
  EXPECT_EQ(0, value);
  EXPECT_TRUE(args->GetInteger("processor_count", &value));
  EXPECT_GE(value, 1);
  EXPECT_TRUE(args->GetInteger("memory", &value));
  EXPECT_GT(value, 0);
  std::string text;
  EXPECT_TRUE(args->GetString("cpu_name", &text));
  EXPECT_TRUE(args->HasKey("video_adapter"));
}

// Frame drop: 514 at once on the calling thread.
TEST_F(TelemetryTest, FrameDropSends514AtOnce) {
  output_events::FrameDrop(42, 17.5);
  const auto frames = HostFramesNow();
  ASSERT_EQ(1u, CountOf(frames, 514));
  for (const auto& f : frames) {
    if (f.command != 514) continue;
    auto root = base::JSONReader::Read(f.payload);
    const base::DictionaryValue* dict = nullptr;
    ASSERT_TRUE(root && root->GetAsDictionary(&dict)) << f.payload;
    int dropped = 0;
    double percentage = 0;
    EXPECT_TRUE(dict->GetInteger("drop_frame", &dropped));
    EXPECT_TRUE(dict->GetDouble("percentage", &percentage));
    EXPECT_EQ(42, dropped);
    EXPECT_DOUBLE_EQ(17.5, percentage);
  }
}

// The main window's side of the usage records: a window that hands them to
// a batch.
class BatchWindow : public hostlink_test::RecordingMainWindow {
 public:
  BatchWindow() : batch(this, [this] { batch.Flush(false); }) {}
  void ReqQMUpload(const NtfQMUploadReq& r) override { batch.Append(r); }
  UsageBatch batch;
};

TEST_F(TelemetryTest, NoRecordMeansNoTimerAndNothingToSend) {
  BatchWindow window;
  EXPECT_EQ(nullptr, window.batch.timer());
  window.batch.Flush(false);
  window.batch.Flush(true);
  EXPECT_TRUE(Records(HostFramesNow()).empty());
}

// Three records within one period (the library's posted from its own
// thread) go out as one 510 in arrival order, each with its own fields; then
// the batch is empty. A record posted while the window closes is dropped.
TEST_F(TelemetryTest, RecordsGoOutAsOneBatchInArrivalOrder) {
  auto window = std::make_unique<BatchWindow>();
  SetHostLinkMainWindow(window.get(), window.get());
  mgr()->Logon();  // the controller becomes the engine's delegate

  NtfQMUploadReq first;
  first.page = "DoriRuredo";
  first.monitorPoint = "first";
  first.arg = R"({"a":1})";
  first.type = 1;
  IPCClientManager::instance()->GetNotifyMgr()->ReqQMUpload(first);
  ASSERT_TRUE(WaitFor([&] { return window->batch.records().size() == 1; }));
  ASSERT_NE(nullptr, window->batch.timer());
  EXPECT_EQ(UsageBatch::kIntervalMs, window->batch.timer()->interval());
  EXPECT_TRUE(window->batch.timer()->isActive());
  QTimer* const timer = window->batch.timer();

  ASSERT_TRUE(engine->Fire("event", [](kivo::KivoEngineDelegate& d) { d.onQmcommit("kivo", "second", "{}"); }));
  ASSERT_TRUE(WaitFor([&] { return window->batch.records().size() == 2; }));
  NtfQMUploadReq third;
  third.page = "p3";
  third.monitorPoint = "third";
  third.arg = "x";
  third.type = 7;
  std::thread foreign([&] { IPCClientManager::instance()->GetNotifyMgr()->ReqQMUpload(third); });
  foreign.join();
  ASSERT_TRUE(WaitFor([&] { return window->batch.records().size() == 3; }));
  EXPECT_EQ(timer, window->batch.timer());  // one timer

  window->batch.Flush(false);
  EXPECT_TRUE(window->batch.records().empty());
  const auto records = Records(HostFramesNow());
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(0u, records[0].batch);
  EXPECT_EQ(0u, records[2].batch);
  EXPECT_EQ("DoriRuredo|first|{\"a\":1}|1", records[0].page + "|" + records[0].point + "|" + records[0].arg + "|" +
                                                std::to_string(records[0].type));
  EXPECT_EQ("kivo|second|{}|0", records[1].page + "|" + records[1].point + "|" + records[1].arg + "|" +
                                    std::to_string(records[1].type));
  EXPECT_EQ("p3|third|x|7", records[2].page + "|" + records[2].point + "|" + records[2].arg + "|" +
                                std::to_string(records[2].type));
  window->batch.Flush(false);
  EXPECT_EQ(3u, Records(HostFramesNow()).size());

  // The window goes while a record is on its way to the UI loop.
  std::thread late([&] { IPCClientManager::instance()->GetNotifyMgr()->ReqQMUpload(third); });
  late.join();
  window.reset();
  RunTimersFor(base::TimeDelta::FromMilliseconds(10));
  EXPECT_EQ(nullptr, HostLinkMainWindow());
  EXPECT_EQ(3u, Records(HostFramesNow()).size());
  SetHostLinkMainWindow(nullptr, nullptr);
}

}  // namespace
}  // namespace linkmic_test
