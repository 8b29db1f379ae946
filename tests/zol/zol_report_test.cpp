// Trace reports of this test process's threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZOLThreadTraceMac/ZOLThreadTraceMac.h"
#include "zol_test_worker.h"

namespace {

#ifdef PELLUM_TSAN_BUILD
constexpr bool kStacksComparable = false;  // see zol_capture_test.cpp
#else
constexpr bool kStacksComparable = true;
#endif

// Splits on '\n' with getline, so a trailing line end adds no empty last line, inner blank lines
// are kept and empty text gives no lines: "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Matches lines that open with a frame number, spaces, a non-blank column and later a 16-digit
// lower-case hex address followed by a space, as in "0   prog   0x00000000004011a0 known_top".
bool isFrameLine(const std::string& line) { return std::regex_search(line, std::regex("^\\d+ +\\S.* 0x[0-9a-f]{16} ")); }

// readlink does not write a terminating NUL, so the zeroed buffer and the size minus one keep the
// string ended; if readlink fails the path is empty, rfind gives npos and npos + 1 wraps to 0, so
// an empty name comes back.
std::string exeName() {
  char exe[4096] = {};
  readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  const std::string path = exe;
  return path.substr(path.rfind('/') + 1);
}

// sectionHeads and frames run in parallel: frames[i] holds the frame lines found under
// sectionHeads[i].
struct ParsedReport {
  std::vector<std::string> sectionHeads;  // "Thread 0 Crashed:", "Thread 1: name", ...
  std::vector<std::vector<std::string>> frames;
  std::vector<std::string> images;  // lines under "Binary Images:"
  int registerBlocks = 0;
};

// One pass over the lines: once "Binary Images:" is seen, every later non-blank line counts as an
// image, so no sections are read after it; frame lines that come before any section heading are
// dropped.
ParsedReport parse(const std::string& report) {
  ParsedReport p;
  bool inImages = false;
  for (const std::string& line : linesOf(report)) {
    // Checked ahead of the image branch, so the register headline is counted wherever it appears.
    if (line == "Thread 0 crashed with ARM-64 Thread State:") ++p.registerBlocks;
    if (line == "Binary Images:") {
      inImages = true;
      continue;
    }
    if (inImages) {
      if (!line.empty()) p.images.push_back(line);
      continue;
    }
    // The whole line must match, so "Thread 1: zol-beta" opens a section while "Thread 0 name:
    // zol-alpha" and the lower-case "Thread 0 crashed with ARM-64 Thread State:" do not.
    if (std::regex_match(line, std::regex("Thread \\d+( Crashed)?:.*"))) {
      p.sectionHeads.push_back(line);
      p.frames.emplace_back();
    } else if (isFrameLine(line) && !p.frames.empty()) {
      p.frames.back().push_back(line);
    }
  }
  return p;
}

// The task's threads that can be parked: those not blocking the park signal
// (sanitizer runtimes keep such service threads).
std::vector<zol_thread_t> parkableThreads() {
  // Keeps the order of taskThreads; the calling thread is always kept, whatever its mask.
  std::vector<zol_thread_t> out;
  for (zol_thread_t tid : ZOLThreadTracer::taskThreads()) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    unsigned long long blocked = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    if (tid == zol_currentThread() || !((blocked >> (zol_parkSignal() - 1)) & 1ULL)) out.push_back(tid);
  }
  return out;
}

// The image name column of a frame line.
std::string imageOfFrame(const std::string& line) {
  // Returns the second word of the line, so an image name containing a space would be cut at the
  // space.
  std::istringstream in(line);
  std::string number, image;
  in >> number >> image;
  return image;
}

// The three named spinning workers are made anew for each test and joined when the fixture is
// destroyed, so every report holds known thread names and known_top frames.
class ZolReport : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"zol-alpha", "zol-beta", "zol-gamma"})
      workers_.push_back(std::make_unique<NamedKnownWorker>(name));
  }
  std::vector<std::unique_ptr<NamedKnownWorker>> workers_;
};

TEST_F(ZolReport, FullSymbolicatedReportOfNamedThreads) {
  const std::string report = ZOLThreadTracer::generateTraceReport(ZOLThreadTracer::kReportAll, true);
  const std::vector<std::string> lines = linesOf(report);
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[0].rfind("Incident Identifier: ", 0), 0u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Incident Identifier: [0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
  // The header is 17 lines long (see HeaderLines), so index 17 is the usage line right after it.
  EXPECT_EQ(lines[12], "Report Version:  204");
  EXPECT_EQ(lines[16], "Triggered by Thread:  0");
  EXPECT_EQ(lines[17].rfind("CPU Usage ", 0), 0u);
  EXPECT_TRUE(std::regex_match(lines[17], std::regex("CPU Usage \\d+\\.\\d%, Memory Usage \\d+\\.\\dMB")));

  const ParsedReport p = parse(report);
  ASSERT_FALSE(p.sectionHeads.empty());
  EXPECT_EQ(p.sectionHeads[0], "Thread 0 Crashed:");
  // "\n0   " is the first frame line numbered 0, which must come after the crashed-thread heading.
  EXPECT_LT(report.find("Thread 0 Crashed:"), report.find("\n0   "));
  EXPECT_EQ(p.registerBlocks, 1);
  for (const auto& worker : workers_)
    EXPECT_NE(std::find_if(p.sectionHeads.begin() + 1, p.sectionHeads.end(),
                           [&](const std::string& h) { return std::regex_match(h, std::regex("Thread [1-9]\\d*: " + worker->name())); }),
              p.sectionHeads.end())
        << worker->name();

  if (kStacksComparable) {
    bool knownTop = false;
    for (const auto& section : p.frames)
      for (const std::string& frame : section)
        knownTop = knownTop || (frame.size() >= 9 && frame.compare(frame.size() - 9, 9, "known_top") == 0);
    EXPECT_TRUE(knownTop) << report;
  }

  // The image list holds the program (marked "+") and only images the stacks touched.
  std::set<std::string> touched;
  for (const auto& section : p.frames)
    for (const std::string& frame : section) touched.insert(imageOfFrame(frame));
  ASSERT_FALSE(p.images.empty());
  bool program = false;
  for (const std::string& image : p.images) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(image, m, std::regex(" *0x[0-9a-f]+ -  *0x[0-9a-f]+ ([+ ])(\\S+) (\\S+)  <([0-9a-f]{32}|\\?\\?\\?)> (/.*|\\S+)")))
        << image;
    EXPECT_EQ(touched.count(m[2].str()), 1u) << "image not touched by any stack: " << image;
    if (m[2].str() == exeName()) {
      program = true;
      EXPECT_EQ(m[1].str(), "+");
      EXPECT_EQ(m[3].str(), "x86_64");
    } else {
      EXPECT_EQ(m[1].str(), " ") << image;
    }
  }
  EXPECT_TRUE(program) << report;
  // value_or("") turns a missing trace into an empty one, so nullopt fails this check.
  EXPECT_EQ(ZOLThreadTracer::getMainStackTrace().value_or("").size() > 0, true);
}

TEST_F(ZolReport, MaskSelectsSections) {
  // With no section bits set, the report is only the register block and a line end.
  EXPECT_EQ(ZOLThreadTracer::generateTraceReport(0), std::string(ZOLThreadTracer::registerBlock()) + "\n");

  const std::vector<zol_thread_t> parkable = parkableThreads();
  // The main thread's id equals the process id, and the test body runs on it, so parkable[0] is
  // this thread.
  ASSERT_EQ(parkable[0], getpid());
  const size_t threads = parkable.size();
  // Mask 4|8 should give one section per parkable thread and mask 8 one fewer, leaving out this
  // thread.
  const ParsedReport all = parse(ZOLThreadTracer::generateTraceReport(4 | 8, true));
  const ParsedReport others = parse(ZOLThreadTracer::generateTraceReport(8, true));
  EXPECT_EQ(all.sectionHeads.size(), threads);
  ASSERT_EQ(others.sectionHeads.size(), threads - 1);
  EXPECT_EQ(others.sectionHeads[0], "Thread 0 Crashed:");
  // Without bit 4 the first section is the task's second thread, not this one.
  auto mentionsReport = [](const std::vector<std::string>& frames) {
    return std::any_of(frames.begin(), frames.end(), [](const std::string& f) {
      return f.find("ZOLThreadTracer::generateTraceReport") != std::string::npos;
    });
  };
  if (kStacksComparable) {
    EXPECT_TRUE(mentionsReport(all.frames[0]));
    EXPECT_FALSE(mentionsReport(others.frames[0]));
  }
  // Mask 8 lists parkable[1], parkable[2] and so on, renumbered from 0, so its "Thread 1" is
  // parkable[2].
  EXPECT_EQ(others.sectionHeads[1], "Thread 1: " + ZOLThreadTracer::nameOfThread(parkable[2]));

  // A report without the image list leaves its images for the next list.
  const std::string noList = ZOLThreadTracer::generateTraceReport(4);
  EXPECT_EQ(noList.find("Binary Images:"), std::string::npos);
  const std::string pending = ZOLThreadTracer::formattedBinaryImages();
  EXPECT_NE(pending.find(exeName()), std::string::npos);
  // Reading the images empties the pending list: a second read straight after gives nothing.
  EXPECT_EQ(ZOLThreadTracer::formattedBinaryImages(), "");

  // Unsymbolicated frames show the image base and the offset from it.
  const ParsedReport plain = parse(ZOLThreadTracer::generateTraceReport(4));
  ASSERT_FALSE(plain.frames.empty());
  ASSERT_FALSE(plain.frames[0].empty());
  for (const std::string& frame : plain.frames[0])
    EXPECT_TRUE(std::regex_search(frame, std::regex(" 0x[0-9a-f]+ \\+ \\d+$"))) << frame;
  // Drains the images this report left pending, so later tests start with an empty list.
  ZOLThreadTracer::formattedBinaryImages();
}

TEST_F(ZolReport, ConcurrentReportsAreBothComplete) {
  const ParsedReport sequential = parse(ZOLThreadTracer::generateTraceReport(ZOLThreadTracer::kReportAll, true));
  std::string reports[2];
  std::atomic<int> started{0}, finished{0};
  // The two counters work as barriers: neither thread reports until both have started, and neither
  // exits until both have finished, so each report sees both reporters alive.
  auto reporter = [&](int i) {
    // Both reporters stay alive while either report is made.
    started.fetch_add(1);
    while (started.load() < 2) std::this_thread::yield();
    reports[i] = ZOLThreadTracer::generateTraceReport(ZOLThreadTracer::kReportAll, true);
    finished.fetch_add(1);
    while (finished.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::thread a(reporter, 0), b(reporter, 1);
  a.join();
  b.join();
  for (const std::string& report : reports) {
    const ParsedReport p = parse(report);
    // Two more threads (the reporters) are alive while these reports are made.
    if (kStacksComparable) {
      EXPECT_EQ(p.sectionHeads.size(), sequential.sectionHeads.size() + 2);
    } else {
      // ThreadSanitizer holds the park signal of a reporter waiting for the
      // report lock inside its runtime, so that reporter may time out.
      EXPECT_GE(p.sectionHeads.size(), sequential.sectionHeads.size() + 1);
    }
    EXPECT_EQ(p.registerBlocks, 1);
    std::set<std::string> listed;
    for (const std::string& image : p.images) {
      // For "0x1000 - 0x2000 +prog x86_64 ...", the text after " - " yields the end token
      // "0x2000"; skipping it and the two characters after it (a space and the mark) leaves "prog
      // x86_64 ...", which is cut at the first space.
      std::istringstream in(image.substr(image.find(" - ") + 3));
      std::string end, name;
      in >> end;
      name = image.substr(image.find(end) + end.size() + 2);
      listed.insert(name.substr(0, name.find(' ')));
    }
    for (const auto& section : p.frames)
      for (const std::string& frame : section) EXPECT_EQ(listed.count(imageOfFrame(frame)), 1u) << frame;
  }
}

TEST_F(ZolReport, HeaderLines) {
  // Set only for this call and reset to nullopt right after, so other tests see the unset version.
  ZOLThreadTracerConfig::defaultInstance().setAppVersion(std::string("9.9"));
  const std::string header = ZOLThreadTracer::formattedDeviceInfoWithCustomizedReason(std::string("stall of 2 s"));
  ZOLThreadTracerConfig::defaultInstance().setAppVersion(std::nullopt);
  EXPECT_NE(header.back(), '\n');
  const std::vector<std::string> lines = linesOf(header);
  ASSERT_EQ(lines.size(), 17u);
  const std::vector<std::pair<int, std::string>> exact = {
      {1, "CrashReporter Key:   TODO"},
      {2, "Hardware Model:      x86_64"},
      {3, "Process:         " + std::string(program_invocation_short_name) + " [" + std::to_string(getpid()) + "]"},
      {5, "Identifier:      " + std::string(program_invocation_short_name)},
      {6, "Version:         9.9 (\?\?\?)"},
      {7, "Code Type:       x86_64"},
      {8, "Parent Process:  launchd [1]"},
      {9, ""},
      {12, "Report Version:  204"},
      {13, ""},
      {14, "Exception Type:  SIGTRAP"},
      {15, "Exception Codes: stall of 2 s"},
      {16, "Triggered by Thread:  0"},
  };
  for (const auto& [index, text] : exact) EXPECT_EQ(lines[index], text) << "line " << index + 1;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string firstArgument;
  // The first NUL-ended entry of /proc/self/cmdline is argv[0], which the Path line must repeat.
  std::getline(cmdline, firstArgument, '\0');
  EXPECT_EQ(lines[4], "Path:            " + firstArgument);
  EXPECT_TRUE(std::regex_match(lines[10], std::regex("Date/Time:       \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000")));
  EXPECT_EQ(lines[11].rfind("OS Version:      ", 0), 0u);
  // Without a custom reason, the header carries this fixed Exception Codes line.
  EXPECT_NE(ZOLThreadTracer::formattedDeviceInfo().find("Exception Codes: TRAP_TRACE at 0x888888\n"), std::string::npos);
  EXPECT_TRUE(ZOLThreadTracer::islp64());
}

TEST_F(ZolReport, SingleThreadAndSceneReports) {
  NamedKnownWorker& alpha = *workers_[0];
  const std::string one = ZOLThreadTracer::generateTraceReportWithThread(alpha.tid());
  // A one-thread report renumbers the chosen thread as 0, puts its name line above it and still
  // adds the image list.
  EXPECT_NE(one.find("\nThread 0 name:  zol-alpha\nThread 0 Crashed:\n0   "), std::string::npos) << one;
  EXPECT_NE(one.find("Binary Images:\n"), std::string::npos);
  EXPECT_EQ(parse(one).sectionHeads.size(), 1u);

  const std::string self = ZOLThreadTracer::generateTraceReportForCurrentThread();
  EXPECT_NE(self.find("Thread 0 Crashed:\n0   "), std::string::npos) << self;
  EXPECT_EQ(ZOLThreadTracer::generateTraceReportWithThread(zol_currentThread()).find("Thread 1"), std::string::npos);

  // An empty scene list gives no report at all.
  EXPECT_FALSE(ZOLThreadTracer::generateTraceReportForThreadScenes({}, true, std::nullopt).has_value());
  std::vector<ZOLThreadScene> scenes = {ZOLThreadScene::captureSceneForThread(alpha.tid()),
                                        ZOLThreadScene::captureSceneForThread(zol_currentThread())};
  EXPECT_TRUE(std::regex_match(scenes[0].sceneTitle, std::regex("CPU \\d+\\.\\d%, Memory \\d+\\.\\dMB")));
  ASSERT_FALSE(scenes[0].threadScene.empty());
  const std::optional<std::string> sceneReport =
      ZOLThreadTracer::generateTraceReportForThreadScenes(scenes, true, std::string("scene reason"));
  ASSERT_TRUE(sceneReport.has_value());
  EXPECT_NE(sceneReport->find("Exception Codes: scene reason\n"), std::string::npos);
  // Scene reports carry a zeroed usage line instead of a live sample.
  EXPECT_NE(sceneReport->find("\nCPU Usage 0.0%, Memory Usage 0.0MB\n\n"), std::string::npos);
  // Each scene title becomes its thread's name line; only the first scene is marked Crashed.
  EXPECT_NE(sceneReport->find("Thread 0 name:  " + scenes[0].sceneTitle + "\nThread 0 Crashed:\n"), std::string::npos);
  EXPECT_NE(sceneReport->find("Thread 1 name:  " + scenes[1].sceneTitle + "\nThread 1:\n"), std::string::npos);
  if (kStacksComparable) {
    EXPECT_NE(sceneReport->find("known_top\n"), std::string::npos) << *sceneReport;
  }
  // A thread index past the end of the task's list gives no scene.
  EXPECT_FALSE(ZOLThreadScene::captureSceneForThreadIndex(100000).has_value());
  EXPECT_TRUE(ZOLThreadScene::captureSceneForThreadIndex(0).has_value());
}

TEST_F(ZolReport, TaskFiguresFromProc) {
  const std::vector<zol_thread_t> threads = ZOLThreadTracer::taskThreads();
  // At least the main thread and the three workers.
  ASSERT_GE(threads.size(), 4u);
  EXPECT_EQ(threads[0], getpid());
  EXPECT_EQ(ZOLThreadTracer::nameOfThread(workers_[1]->tid()), "zol-beta");
  EXPECT_GT(ZOLThreadTracer::memoryUsageOfTask(), 1024u * 1024u);
  // A spinning worker shows CPU use between two samples (on a loaded machine
  // it may take a few samples to see a clock tick).
  ZOLThreadTracer::cpuUsageOfThread(workers_[0]->tid());
  // Resampled every 100 ms until the 5 s default limit of zolWaitFor.
  EXPECT_TRUE(zolWaitFor([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ZOLThreadTracer::cpuUsageOfThread(workers_[0]->tid()) > 0.0f;
  }));
  // A sleeping thread shows none.
  std::atomic<zol_thread_t> sleeper{0};
  std::atomic<bool> wake{false};
  std::thread idle([&] {
    sleeper.store(zol_currentThread());
    while (!wake.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  ASSERT_TRUE(zolWaitFor([&] { return sleeper.load() != 0; }));
  ZOLThreadTracer::cpuUsageOfThread(sleeper.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(ZOLThreadTracer::cpuUsageOfThread(sleeper.load()), 10.0f);
  wake.store(true);
  idle.join();
  // Thread id 0 gives 0 instead of a sample.
  EXPECT_EQ(ZOLThreadTracer::cpuUsageOfThread(0), 0.0f);
  EXPECT_TRUE(std::regex_match(ZOLThreadTracer::getCurrentMemoryInfo(),
                               std::regex("CPU Usage \\d+\\.\\d%, Memory Usage \\d+\\.\\dMB\n")));
  std::vector<std::vector<uint64_t>> stacks;
  std::vector<std::string> names;
  // Starts at -1, so the check below proves the call wrote a figure even though no stacks come
  // back for 0.
  double cpu = -1;
  ZOLThreadTracer::getThreadCallstacks(&stacks, &names, &cpu, 0);
  EXPECT_TRUE(stacks.empty());
  EXPECT_GE(cpu, 0.0);
}

}  // namespace
