// The main-thread stall monitor with the Qt, GLib and queue posters.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZOLGLibMainThreadPoster.h"
#include "ZOLQtMainThreadPoster.h"
#include "ZOLThreadTraceMac/ZOLThreadTraceMac.h"
#include "support/test_loop.h"
#include "zol_known_frames.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#ifdef PELLUM_TSAN_BUILD
constexpr bool kStacksComparable = false;  // see zol_capture_test.cpp
#else
constexpr bool kStacksComparable = true;
#endif

class RecordingDelegate : public ZOLJitterMonitorDelegate {
 public:
  std::optional<std::string> additionalInfoToCaptureForJitterMonitor(ZOLJitterMonitor&) override {
    askedAt.store(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                  978307200.0);
    return extra;
  }
  void jitterMonitorDidCaptureJitterInfo(ZOLJitterMonitor&, const std::string& info) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      captured.push_back(info);
    }
    capturedAt.store(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                     978307200.0);
    written.store(true);
  }
  size_t captureCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return captured.size();
  }
  std::optional<std::string> extra;
  std::atomic<double> askedAt{0};  // seconds since 2001 when the capture asked for extra text
  std::atomic<double> capturedAt{0};  // ... and when it reported the written file
  std::atomic<bool> written{false};
  std::mutex mutex;
  std::vector<std::string> captured;
};

double secondsSince2001() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200.0;
}

std::vector<fs::path> logFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".log") files.push_back(entry.path());
  return files;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The call-stack text of "Thread 0 Crashed:" in a report.
std::string threadZeroStack(const std::string& report) {
  const size_t start = report.find("Thread 0 Crashed:\n");
  if (start == std::string::npos) return {};
  const size_t end = report.find("\n\n", start);
  return report.substr(start, end - start);
}

class ZolMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zol-monitor-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    cache_ = pattern;
    setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(cache_, ec);
  }
  fs::path logFolder() const { return cache_ / "zolJitterMonitor"; }

  // Runs the main loop until `done` holds or the time-out passes.
  using MainLoopRunner = std::function<void(const std::function<bool()>& done, std::chrono::milliseconds timeout)>;

  // Lets pings run, blocks the main thread in known_block until the monitor
  // has written its capture (at most 30 s: a monitor that only notices the
  // stall once it is over fails), lets it recover (pings going on again),
  // and checks the one capture written for that stall.
  void runStall(ZOLJitterMonitor& monitor, const MainLoopRunner& runMainLoop, double threshold) {
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->extra = std::string("extra text from the host");
    monitor.setDelegate(delegate);
    monitor.setThresholdJitterTime(threshold);
    ASSERT_TRUE(monitor.isRunning());
    runMainLoop([&] { return monitor.runloopId() >= 2; }, 10s);
    const uint64_t beforeStall = monitor.runloopId();
    ASSERT_GT(beforeStall, 0u) << "the main loop never ran a ping";

    const double stallStart = secondsSince2001();
    EXPECT_TRUE(known_block(&delegate->written, 30000)) << "no capture while the main thread was stalled";
    runMainLoop([&] { return delegate->captureCount() >= 1 && monitor.runloopId() >= beforeStall + 2; }, 30s);
    monitor.end();
    EXPECT_FALSE(monitor.isRunning());
    // The stalled ping ran on recovery, and pings went on afterwards.
    EXPECT_GE(monitor.runloopId(), beforeStall + 2);

    const std::vector<fs::path> files = logFiles(logFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(delegate->captureCount(), 1u);
    // Named by the second it was written: after the report was built (and
    // the extra text asked for), before the file was reported; no sooner
    // than the threshold into the stall.
    const double named = std::stod(files[0].stem().string());
    EXPECT_GE(named, std::floor(delegate->askedAt.load()));
    EXPECT_LE(named, std::ceil(delegate->capturedAt.load()));
    EXPECT_GE(named, std::floor(stallStart + threshold) - 1);

    const std::string text = readAll(files[0]);
    std::istringstream lines(text);
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_TRUE(std::regex_match(first, std::regex("RunLoop Id:     \t\\d+ \\(last jitter id \\d+\\)"))) << first;
    EXPECT_EQ(second, "extra text from the host");
    EXPECT_EQ(third, "");
    const std::string report = text.substr(text.find("Incident Identifier: "));
    EXPECT_EQ(text.find("Incident Identifier: "), first.size() + second.size() + 3);
    if (kStacksComparable) {
      EXPECT_NE(threadZeroStack(report).find("known_block"), std::string::npos) << report;
    }
    {
      std::lock_guard<std::mutex> lock(delegate->mutex);
      ASSERT_EQ(delegate->captured.size(), 1u);
      EXPECT_EQ(delegate->captured[0], text);
    }
  }

  fs::path cache_;
};

TEST_F(ZolMonitor, QtMainThreadStallIsCapturedOnce) {
  ZOLJitterMonitor monitor;
  monitor.setMainThreadPoster(ZOLQtMainThreadPoster());
  runStall(
      monitor,
      [](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        pellum::test::RunLoopUntil(done, timeout);
      },
      0.5);
}

TEST_F(ZolMonitor, GLibMainThreadStallIsCapturedOnce) {
  ZOLJitterMonitor monitor;
  monitor.setMainThreadPoster(ZOLGLibMainThreadPoster(nullptr));
  auto iterate = [](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < until) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(2ms);
    }
  };
  runStall(monitor, iterate, 0.3);
}

TEST_F(ZolMonitor, QueuePosterStallBeforeFirstPingIsNotCaptured) {
  ZOLQueueMainThreadPoster queue;
  ZOLJitterMonitor monitor;
  monitor.setMainThreadPoster(queue.poster());
  auto delegate = std::make_shared<RecordingDelegate>();
  monitor.setDelegate(delegate);
  monitor.setThresholdJitterTime(0.1);
  // Nobody drains the queue: runloopId stays 0, equal to the last jitter id
  // (for at least four times the threshold, and until the first ping waits).
  std::this_thread::sleep_for(450ms);
  const auto posted = std::chrono::steady_clock::now() + 30s;
  while (queue.pending() == 0 && std::chrono::steady_clock::now() < posted) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(monitor.runloopId(), 0u);
  EXPECT_EQ(delegate->captureCount(), 0u);
  EXPECT_TRUE(logFiles(logFolder()).empty());
  // Draining runs the one pending ping; new pings follow on later ticks.
  EXPECT_EQ(queue.runPending(), 1u);
  EXPECT_EQ(monitor.runloopId(), 1u);
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (monitor.runloopId() < 3 && std::chrono::steady_clock::now() < until) queue.waitAndRunPending(50ms);
  EXPECT_GE(monitor.runloopId(), 3u);
  monitor.end();
  // end and start keep runloopId.
  const uint64_t id = monitor.runloopId();
  monitor.start();
  monitor.end();
  EXPECT_EQ(monitor.runloopId(), id);
}

TEST_F(ZolMonitor, ThresholdAndMethodRules) {
  ZOLJitterMonitor monitor;
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_DOUBLE_EQ(monitor.jitterTimeInterval(), 1.5);
  monitor.setThresholdJitterTime(0);
  monitor.setThresholdJitterTime(-2);
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_DOUBLE_EQ(monitor.jitterTimeInterval(), 1.5);
  monitor.setThresholdJitterTime(3.0);
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_DOUBLE_EQ(monitor.jitterTimeInterval(), 3.0);
  EXPECT_TRUE(monitor.monitorQueue().hasTimer("ZOLJitterMonitorMethodViaTinyTaskOnMain"));
  monitor.end();
  EXPECT_FALSE(monitor.monitorQueue().hasTimer("ZOLJitterMonitorMethodViaTinyTaskOnMain"));

  // The run-loop observer method is marked running without any check.
  monitor.setCurrentMonitorMethod(ZOLJitterMonitor::kMethodRunloopObserver);
  monitor.start();
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_FALSE(monitor.monitorQueue().hasTimer("ZOLJitterMonitorMethodViaRunloopObserver"));
  monitor.end();
  EXPECT_FALSE(monitor.isRunning());

  EXPECT_STREQ(ZOLJitterMonitor::nameForMonitorMethod(0), "ZOLJitterMonitorMethodViaTinyTaskOnMain");
  EXPECT_STREQ(ZOLJitterMonitor::nameForMonitorMethod(1), "ZOLJitterMonitorMethodViaRunloopObserver");
  EXPECT_EQ(ZOLJitterMonitor::nameForMonitorMethod(2), nullptr);
  EXPECT_EQ(&ZOLJitterMonitor::defaultMonitor(), &ZOLJitterMonitor::defaultMonitor());
}

TEST_F(ZolMonitor, CaptureWritesTheFileOrReportsFailure) {
  ZOLJitterMonitor monitor;
  auto delegate = std::make_shared<RecordingDelegate>();
  monitor.setDelegate(delegate);
  const std::optional<std::string> path = monitor.captureCallstacks();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(fs::path(*path).parent_path(), logFolder());
  EXPECT_EQ(fs::path(*path).extension(), ".log");
  EXPECT_TRUE(std::regex_match(fs::path(*path).stem().string(), std::regex("\\d+")));
  const std::string text = readAll(*path);
  // Without extra text: the info line, a line end, then the report.
  EXPECT_TRUE(std::regex_search(text, std::regex("^RunLoop Id:     \t0 \\(last jitter id 0\\)\nIncident Identifier: ")));
  EXPECT_NE(text.find("Binary Images:\n"), std::string::npos);
  EXPECT_EQ(delegate->captureCount(), 1u);
  // A second capture in the same second replaces the file.
  monitor.captureCallstacks();
  EXPECT_LE(logFiles(logFolder()).size(), 2u);

  // A delegate that is gone is not called.
  delegate.reset();
  EXPECT_TRUE(monitor.captureCallstacks().has_value());

  // The folder cannot be made: nothing written, no delegate call.
  auto second = std::make_shared<RecordingDelegate>();
  monitor.setDelegate(second);
  setenv("XDG_CACHE_HOME", (cache_ / "missing" / "parent").c_str(), 1);
  EXPECT_FALSE(ZOLJitterMonitor::logDir().has_value());
  EXPECT_FALSE(monitor.captureCallstacks().has_value());
  EXPECT_EQ(second->captureCount(), 0u);
}

TEST_F(ZolMonitor, ClearDirRemovesTheFolderOnlyAboveTheCount) {
  const std::optional<std::string> dir = ZOLJitterMonitor::logDir();
  ASSERT_TRUE(dir.has_value());
  for (int i = 0; i < 3; ++i) std::ofstream(fs::path(*dir) / (std::to_string(i) + ".log")) << "x";
  ZOLJitterMonitor::clearDir(*dir, 3);
  EXPECT_TRUE(fs::exists(*dir));
  ZOLJitterMonitor::clearDir("", 0);
  ZOLJitterMonitor::clearDir(*dir, 2);
  EXPECT_FALSE(fs::exists(*dir));
}

TEST_F(ZolMonitor, NamedTimers) {
  ZOLJitterMonitor monitor;
  ZOLSerialQueue queue("zol-timers");
  std::atomic<int> once{0}, repeating{0}, replaced{0};
  monitor.scheduleDispatchSourceTimerWithName("once", 0.02, &queue, [&] { once.fetch_add(1); }, false);
  monitor.scheduleDispatchSourceTimerWithName("repeat", 0.02, &queue, [&] { repeating.fetch_add(1); }, true);
  monitor.scheduleDispatchSourceTimerWithName("", 0.02, &queue, [&] { once.fetch_add(100); }, true);
  monitor.scheduleDispatchSourceTimerWithName("none", 0.02, nullptr, [&] { once.fetch_add(100); }, true);
  const auto end = std::chrono::steady_clock::now() + 30s;
  auto waitFor = [&](const std::function<bool()>& done) {
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return once.load() >= 1 && !queue.hasTimer("once") && repeating.load() >= 3; }));
  EXPECT_EQ(once.load(), 1);  // the one-shot ran once; the unnamed and queue-less timers never
  // Scheduling the name again replaces its action.
  monitor.scheduleDispatchSourceTimerWithName("repeat", 0.02, &queue, [&] { replaced.fetch_add(1); }, true);
  const int before = repeating.load();
  ASSERT_TRUE(waitFor([&] { return replaced.load() >= 2; }));
  EXPECT_LE(repeating.load(), before + 1);
  monitor.cancelDispatchSourceTimerWithName("repeat");
  monitor.cancelDispatchSourceTimerWithName("unknown");
  monitor.cancelDispatchSourceTimerWithName("");
  const int stopped = replaced.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(replaced.load(), stopped + 1);
}

}  // namespace
