// Performance statistics with scripted counters, clock and CPU trackers,
// and the Linux readers of processor facts.
#include "MachineCpuUsage.h"
#include "PerformanceManager.h"
#include "platform.h"

#include "ObsTestEnv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

// Scripted state that the ScriptedSources lambdas read and write by reference, so it must outlive
// the PerformanceManager. postDelayed tasks are recorded in posted and delays instead of run, so
// tests run them by hand.
struct Script {
  uint64_t now = 1000;
  uint32_t total = 0, dropped = 0, lagged = 0, skipped = 0, drawn = 0;
  int counterReads = 0;
  std::vector<std::function<void()>> posted;
  std::vector<std::chrono::microseconds> delays;
  double processCpu = 0, machineCpu = 0;
  int trackersStarted = 0;
  int coreReads = 0, frequencyReads = 0;
};

// Query reads the pointed-to double at call time, so changing the Script value after the tracker
// starts still shows up.
class FakeTracker : public PerformanceManager::CpuTracker {
 public:
  explicit FakeTracker(const double* value) : value(value) {}
  double Query() override { return *value; }
  const double* value;
};

PerformanceManager::Sources ScriptedSources(Script& s) {
  PerformanceManager::Sources src;
  src.nowNs = [&s] { return s.now; };
  // Builds a frame-counter reader for one Script field through a pointer to member. It ignores the
  // output passed in and counts every read.
  auto counter = [&s](uint32_t Script::*field) {
    return [&s, field](obs_output_t*) {
      ++s.counterReads;
      return s.*field;
    };
  };
  src.totalFrames = counter(&Script::total);
  src.droppedFrames = counter(&Script::dropped);
  src.laggedFrames = counter(&Script::lagged);
  src.skippedFrames = counter(&Script::skipped);
  src.drawnFrames = counter(&Script::drawn);
  src.postDelayed = [&s](std::function<void()> task, std::chrono::microseconds delay) {
    s.posted.push_back(std::move(task));
    s.delays.push_back(delay);
  };
  src.coreNumbers = [&s](int& p, int& l) {
    ++s.coreReads;
    p = 0;
    l = 0;
  };
  src.frequencyMHz = [&s] {
    ++s.frequencyReads;
    return 2400.0;
  };
  src.isDiscreteGraphics = [] { return true; };
  src.availableMemory = [] { return 500; };
  src.startProcessTracker = [&s] {
    ++s.trackersStarted;
    return std::make_unique<FakeTracker>(&s.processCpu);
  };
  src.startMachineTracker = [&s] { return std::make_unique<FakeTracker>(&s.machineCpu); };
  return src;
}

// Nanoseconds in one second, the unit of nowNs.
constexpr uint64_t kSecond = 1000000000ull;

class PerformanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(widgets_test::StartObs()); }
  void SetUp() override {
    // Uses the output type registered by StartObs.
    output = obs_output_create("widgets_test_output", "perf-out", nullptr, nullptr);
    ASSERT_NE(output, nullptr);
  }
  void TearDown() override { obs_output_release(output); }
  obs_output_t* output = nullptr;
};

// Each step advances the clock and counters, then expects rate = added / elapsed seconds. Step 1
// gives 125 / 5 = 25 total and 150 / 5 = 30 drawn. Step 2 gives 60 / 2 = 30. After the zero-time
// step, step 4 counts from the moved bases: 10 / 0.5 = 20, 1 / 0.5 = 2, 12 / 0.5 = 24.
TEST_F(PerformanceTest, FrameRateTable) {
  Script s;
  PerformanceManager pm(ScriptedSources(s));
  pm.SetOutputStream(OBSOutput(output));

  struct Step {
    uint64_t advanceNs;
    uint32_t addTotal, addDropped, addLagged, addSkipped, addDrawn;
    double total, dropped, lagged, skipped, drawn;
  };
  const Step steps[] = {
      {5 * kSecond, 125, 5, 10, 15, 150, 25.0, 1.0, 2.0, 3.0, 30.0},
      {2 * kSecond, 60, 0, 0, 0, 60, 30.0, 0.0, 0.0, 0.0, 30.0},
      // No time passed: the rates stay, the bases move on.
      {0, 500, 50, 0, 0, 500, 30.0, 0.0, 0.0, 0.0, 30.0},
      {kSecond / 2, 10, 1, 0, 0, 12, 20.0, 2.0, 0.0, 0.0, 24.0},
  };
  for (const Step& st : steps) {
    s.now += st.advanceNs;
    s.total += st.addTotal;
    s.dropped += st.addDropped;
    s.lagged += st.addLagged;
    s.skipped += st.addSkipped;
    s.drawn += st.addDrawn;
    pm.ProcessFrameRate();
    EXPECT_DOUBLE_EQ(pm.GetTotalFrameRate(), st.total);
    EXPECT_DOUBLE_EQ(pm.GetDropFrameRate(), st.dropped);
    EXPECT_DOUBLE_EQ(pm.GetLagFrameRate(), st.lagged);
    EXPECT_DOUBLE_EQ(pm.GetSkipFrameRate(), st.skipped);
    EXPECT_DOUBLE_EQ(pm.GetDrawnFrameRate(), st.drawn);
  }

  // Reset takes the counters as the new base and zeroes the rates.
  s.total += 1000;
  // The extra 1000 frames added just before are absorbed into the new base, so the next 125 over 5
  // s give exactly 25.
  pm.Reset();
  EXPECT_EQ(pm.GetTotalFrameRate(), 0.0);
  s.now += 5 * kSecond;
  s.total += 125;
  pm.ProcessFrameRate();
  EXPECT_DOUBLE_EQ(pm.GetTotalFrameRate(), 25.0);
}

// Without an output, ProcessFrameRate reads no counters and the rates stay 0.
TEST_F(PerformanceTest, NoWatchedOutputKeepsRatesAndReadsNothing) {
  Script s;
  PerformanceManager pm(ScriptedSources(s));
  s.total = 500;
  s.now += 5 * kSecond;
  pm.ProcessFrameRate();
  EXPECT_EQ(s.counterReads, 0);
  EXPECT_EQ(pm.GetTotalFrameRate(), 0.0);

  // A base taken without an output is 0: the first interval counts from there.
  pm.Reset();
  pm.SetOutputStream(OBSOutput(output));  // bases = 500
  s.now += 5 * kSecond;
  s.total += 125;
  pm.ProcessFrameRate();
  EXPECT_DOUBLE_EQ(pm.GetTotalFrameRate(), 25.0);

  // Clearing the output zeroes the rates at once, and later ProcessFrameRate calls read nothing.
  pm.SetOutputStream(OBSOutput());
  EXPECT_EQ(pm.GetTotalFrameRate(), 0.0);
  const int reads = s.counterReads;
  s.now += kSecond;
  pm.ProcessFrameRate();
  EXPECT_EQ(s.counterReads, reads);
  EXPECT_EQ(pm.GetTotalFrameRate(), 0.0);
}

// The constructor posts the first CPU sample with a 5,000,000 µs delay. Running a sample stores
// both shares and starts a new process tracker.
TEST_F(PerformanceTest, CpuSamplingEveryFiveSecondsUntilTheOutputIsCleared) {
  Script s;
  PerformanceManager pm(ScriptedSources(s));
  ASSERT_EQ(s.posted.size(), 1u);
  EXPECT_EQ(s.delays[0], std::chrono::microseconds(5000000));
  EXPECT_EQ(pm.GetSorviCPUUsage(), 0.0);

  s.processCpu = 12.5;
  s.machineCpu = 40.0;
  // Copied out first, because running it pushes onto s.posted, which may reallocate and invalidate
  // a reference.
  auto task = s.posted.back();
  task();
  EXPECT_EQ(pm.GetSorviCPUUsage(), 12.5);
  EXPECT_EQ(pm.GetMachineCPUUsage(), 40.0);
  EXPECT_EQ(s.trackersStarted, 2);  // replaced after the query
  ASSERT_EQ(s.posted.size(), 2u);

  // Setting and then clearing the output ends sampling. The pending task neither changes the
  // stored shares nor posts another.
  pm.SetOutputStream(OBSOutput(output));
  pm.SetOutputStream(OBSOutput());
  s.processCpu = 99.0;
  s.posted.back()();
  EXPECT_EQ(pm.GetSorviCPUUsage(), 12.5);  // kept for good
  EXPECT_EQ(pm.GetMachineCPUUsage(), 40.0);
  EXPECT_EQ(s.posted.size(), 2u);  // not posted again
}

// Core numbers and frequency are read from the sources on the first call only. p and l start at -5
// to show that the cached values are still written.
TEST_F(PerformanceTest, ProcessorFactsAreReadOnce) {
  Script s;
  PerformanceManager pm(ScriptedSources(s));
  int p = -5, l = -5;
  pm.GetCPUCoreNumbers(p, l);
  pm.GetCPUCoreNumbers(p, l);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(s.coreReads, 1);
  EXPECT_EQ(pm.GetCPUFrequency(), 2400.0);
  EXPECT_EQ(pm.GetCPUFrequency(), 2400.0);
  EXPECT_EQ(s.frequencyReads, 1);
  EXPECT_TRUE(pm.IsDiscreteGraphics());
  EXPECT_EQ(pm.GetAvailabeMemory(), 500);
}

// The CPU sample on its worker thread and the UI clearing the output must not
// overlap (run under ASan/TSan).
TEST_F(PerformanceTest, SamplingAndClearingFromTwoThreads) {
  // The real sources, but with postDelayed replaced by a counter so no delayed task ever runs. The
  // sampler thread calls ProcessCPUUsage directly instead.
  PerformanceManager::Sources src = PerformanceManager::DefaultSources();
  std::atomic<int> posts{0};
  src.postDelayed = [&](std::function<void()>, std::chrono::microseconds) { ++posts; };
  PerformanceManager pm(src);
  std::atomic<bool> stop{false};
  std::thread sampler([&] {
    while (!stop)
      pm.ProcessCPUUsage();
  });
  // 200 rounds of setting the output, computing rates and reading shares while the sampler runs.
  for (int i = 0; i < 200; ++i) {
    pm.SetOutputStream(OBSOutput(output));
    pm.ProcessFrameRate();
    (void)pm.GetSorviCPUUsage();
    (void)pm.GetMachineCPUUsage();
  }
  pm.SetOutputStream(OBSOutput());
  stop = true;
  sampler.join();
  EXPECT_GE(pm.GetSorviCPUUsage(), 0.0);
}

// Instance must return the same object each time. Its facts must match the platform functions and
// hardware_concurrency.
TEST(PerformanceDefaults, RealMachineFacts) {
  PerformanceManager* pm = PerformanceManager::Instance();
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm, PerformanceManager::Instance());
  int physical = 0, logical = 0;
  pm->GetCPUCoreNumbers(physical, logical);
  EXPECT_GT(physical, 0);
  EXPECT_GE(logical, physical);
  EXPECT_EQ(logical, int(std::thread::hardware_concurrency()));
  EXPECT_GT(pm->GetCPUFrequency(), 0.0);
  // The facts are the platform services' own.
  int platformPhysical = 0, platformLogical = 0;
  EXPECT_EQ(0, GetCPUCoreNumbersInternal(platformPhysical, platformLogical));
  EXPECT_EQ(physical, platformPhysical);
  EXPECT_EQ(logical, platformLogical);
  EXPECT_EQ(pm->GetCPUFrequency(), GetCPUFrequencyInternal());
  EXPECT_EQ(pm->IsDiscreteGraphics(), IsDiscreteGraphicsInternal());
  EXPECT_EQ(pm->GetAvailabeMemory(), GetAvailabeMemoryInternal());
}

// std::ofstream truncates, so each call replaces the whole file.
void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Physical cores are counted as distinct (physical id, core id) pairs and logical ones as
// processor entries: the first case has 4 pairs across 8 processors. Without topology, physical
// equals logical, unless a "cpu cores" line gives the count. Empty input yields 0 and 0.
TEST(ProcessorFactsTest, CoreCountsAndFrequencyFromTheKernelsFiles) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("cpuinfo").toStdString();
  struct Case {
    const char* text;
    int physical, logical;
  };
  const Case cases[] = {
      // Two packages, two cores each, two threads a core.
      {"processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\n\n"
       "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 0\n\n"
       "processor\t: 2\nphysical id\t: 0\ncore id\t\t: 1\n\n"
       "processor\t: 3\nphysical id\t: 0\ncore id\t\t: 1\n\n"
       "processor\t: 4\nphysical id\t: 1\ncore id\t\t: 0\n\n"
       "processor\t: 5\nphysical id\t: 1\ncore id\t\t: 0\n\n"
       "processor\t: 6\nphysical id\t: 1\ncore id\t\t: 1\n\n"
       "processor\t: 7\nphysical id\t: 1\ncore id\t\t: 1\n",
       4, 8},
      // No topology lines (some virtual machines and ARM boards).
      {"processor\t: 0\nBogoMIPS\t: 50\n\nprocessor\t: 1\nBogoMIPS\t: 50\n", 2, 2},
      // No topology lines but the declared core count.
      {"processor\t: 0\ncpu cores\t: 1\n\nprocessor\t: 1\ncpu cores\t: 1\n", 1, 2},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    Write(path, c.text);
    int p = -1, l = -1;
    // Returns 0 only when some physical core was found, and -1 otherwise.
    EXPECT_EQ(GetCPUCoreNumbersFromFile(path, p, l), c.physical > 0 ? 0 : -1) << c.text;
    EXPECT_EQ(p, c.physical) << c.text;
    EXPECT_EQ(l, c.logical) << c.text;
  }
  int p = -1, l = -1;
  // A missing file returns -1 and still resets both outputs from -1 to 0.
  EXPECT_EQ(GetCPUCoreNumbersFromFile(dir.filePath("missing").toStdString(), p, l), -1);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(l, 0);

  const std::string khz = dir.filePath("max_freq").toStdString();
  // The max-frequency file is in kHz, so 3600000 gives 3600 MHz. Without it, the "cpu MHz" line is
  // used, and with neither file the result is 0.
  Write(khz, "3600000\n");
  EXPECT_DOUBLE_EQ(GetCPUFrequencyFromFiles(khz, path), 3600.0);
  Write(path, "processor\t: 0\ncpu MHz\t\t: 2096.002\n");
  EXPECT_DOUBLE_EQ(GetCPUFrequencyFromFiles(dir.filePath("none").toStdString(), path), 2096.002);
  EXPECT_DOUBLE_EQ(GetCPUFrequencyFromFiles(dir.filePath("none").toStdString(),
                                    dir.filePath("none").toStdString()),
                   0.0);
}

TEST(MachineCpuUsageTest, BusyShareBetweenStartAndQuery) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("stat").toStdString();
  // user nice system idle iowait irq softirq steal
  Write(path, "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4\n");
  // Takes its first sample at construction, so a Query on an unchanged file sees no elapsed time
  // and gives 0.
  MachineCpuUsage usage(path);
  EXPECT_EQ(usage.Query(), 0.0);  // no time passed
  // User +150 and system +50 count as busy, while idle +150 and iowait +50 do not, so the share is
  // 200 / 400 = 50.
  Write(path, "cpu  250 0 150 850 150 0 0 0 0 0\n");
  // busy +200, total +400
  EXPECT_DOUBLE_EQ(usage.Query(), 50.0);

  // A missing stat file makes Query return 0.0 rather than fail.
  MachineCpuUsage broken(dir.filePath("missing").toStdString());
  EXPECT_EQ(broken.Query(), 0.0);

  MachineCpuUsage real;
  // volatile keeps the spin loop from being optimised away, so some CPU time passes before the
  // real Query.
  volatile double spin = 0;
  for (int i = 0; i < 20000000; ++i)
    spin = spin + i;
  const double share = real.Query();
  EXPECT_GE(share, 0.0);
  EXPECT_LE(share, 100.0);
}

}  // namespace
