// Pure parts of the output handlers: profile texts to settings, the CRF of
// the simple mode, the timing averages and the callback gate across threads.
#include <gtest/gtest.h>

#include "support/skip_reasons.h"
#include <fcntl.h>
#include <sys/mount.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <thread>
#include <vector>

#include "LatencyAverage.h"
#include "OutputCallbackGate.h"
#include "OutputSettings.h"

namespace {
using namespace std::chrono_literals;

TEST(OutputSettingsTest, ScaledSizeParsesUnsignedPairsOnly) {
  struct Case {
    const char* text;
    uint32_t cx, cy;
  };
  const Case cases[] = {
      {"1280x720", 1280, 720}, {"640x360", 640, 360}, {"1280*720", 0, 0},
      {"x720", 0, 0},          {"", 0, 0},            {nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t cx = 7, cy = 7;
    ParseScaledSize(c.text, cx, cy);
    EXPECT_EQ(c.cx, cx) << (c.text ? c.text : "null");
    EXPECT_EQ(c.cy, cy) << (c.text ? c.text : "null");
  }
}

TEST(OutputSettingsTest, FFmpegScaleNeedsTwoNonZeroNumbers) {
  int w = 0, h = 0;
  EXPECT_TRUE(ParseFFmpegScale("854x480", w, h));
  EXPECT_EQ(854, w);
  EXPECT_EQ(480, h);
  for (const char* bad : {"0x480", "854x0", "854", "", "axb"}) EXPECT_FALSE(ParseFFmpegScale(bad, w, h)) << bad;
  EXPECT_FALSE(ParseFFmpegScale(nullptr, w, h));
}

TEST(OutputSettingsTest, RecTracksMaskGivesTracksInOrder) {
  EXPECT_EQ(std::vector<int>{}, TracksOfMask(0));
  EXPECT_EQ(std::vector<int>{1}, TracksOfMask(1));
  EXPECT_EQ((std::vector<int>{2, 4}), TracksOfMask(10));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), TracksOfMask(15));
  // Bits beyond the four tracks never index past them.
  EXPECT_EQ((std::vector<int>{1}), TracksOfMask(0xF1));
  EXPECT_EQ(std::vector<int>{}, TracksOfMask(uint64_t(1) << 63));
}

TEST(OutputSettingsTest, RecordingPathJoinsWithOneSlash) {
  EXPECT_EQ("/rec/a.mp4", JoinRecordingPath("/rec", "a.mp4"));
  EXPECT_EQ("/rec/a.mp4", JoinRecordingPath("/rec/", "a.mp4"));
  EXPECT_EQ("C:\\rec\\a.mp4", JoinRecordingPath("C:\\rec\\", "a.mp4"));
}

TEST(OutputSettingsTest, CrfFollowsTheOutputDiagonal) {
  struct Case {
    uint32_t cx, cy;
    bool lowCpu;
    int small, hq;
  };
  const Case cases[] = {
      {1920, 1080, false, 23, 16}, {1280, 720, false, 21, 14}, {640, 360, false, 17, 10},
      {1920, 1080, true, 21, 14},  {1280, 720, true, 19, 12},  {3840, 2160, false, 23, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.small, CalcCRF(23, c.cx, c.cy, c.lowCpu)) << c.cx << "x" << c.cy;
    EXPECT_EQ(c.hq, CalcCRF(16, c.cx, c.cy, c.lowCpu)) << c.cx << "x" << c.cy;
  }
}

// The first sample only starts the period; a block reports on the first
// sample more than 600 s after its last report, with the average since the
// last reset (a report never clears the sums).
TEST(LatencyAverageTest, ReportsAfterMoreThanThePeriodWithTheAverageSinceTheReset) {
  constexpr uint64_t kSecond = 1000000000ULL;
  LatencyAverage average(1);
  const uint64_t t0 = 1000 * kSecond;
  EXPECT_FALSE(average.Add(10, t0, t0));
  EXPECT_FALSE(average.Add(20, t0 + 300 * kSecond, t0 + 300 * kSecond));
  EXPECT_FALSE(average.Add(30, t0 + 600 * kSecond, t0 + 600 * kSecond));
  auto first = average.Add(40, t0 + 600 * kSecond + 1, t0 + 600 * kSecond + 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(25, *first);
  // The next period starts at the report; the sums go on.
  EXPECT_FALSE(average.Add(150, t0 + 1200 * kSecond + 1, 0));
  EXPECT_EQ(50, average.Average());
  auto second = average.Add(50, t0 + 1200 * kSecond + 2, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(50, *second);
  average.Reset();
  EXPECT_EQ(0, average.Sum());
  EXPECT_EQ(0u, average.LastReport());
  EXPECT_FALSE(average.Add(7, t0 + 5000 * kSecond, t0 + 5000 * kSecond));
  EXPECT_EQ(7, average.Average());
}

// Callbacks keep entering from several threads while the owner closes the
// gate: after Close returns, no callback is still using the target and no
// later callback gets it.
TEST(OutputCallbackGateTest, CloseWaitsForCallbacksInFlightAndShutsOutLaterOnes) {
  struct Target {
    std::atomic<int> users{0};
    std::atomic<bool> gone{false};
    std::atomic<int> afterGone{0};
  } target;
  OutputCallbackGate<Target> gate;
  gate.Open(&target);
  std::atomic<bool> stop{false};
  std::atomic<long> passes{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) {
    threads.emplace_back([&] {
      while (!stop) {
        OutputCallbackGate<Target>::Pass pass(gate);
        if (!pass) continue;
        if (pass.target()->gone) pass.target()->afterGone++;
        pass.target()->users++;
        std::this_thread::yield();
        pass.target()->users--;
        passes++;
      }
    });
  }
  while (passes < 1000) std::this_thread::yield();
  gate.Close();
  EXPECT_EQ(0, target.users.load());
  target.gone = true;
  std::this_thread::sleep_for(20ms);
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, target.afterGone.load());
  EXPECT_FALSE(gate.IsOpen());
}
// Exit code of a child that may not make a mount namespace.
constexpr int kNoMountPrivilege = 3;

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return written;
}

// In a forked child: a mount namespace of its own (inside a user namespace
// of its own when the process may not make one directly), with `folder`
// bound read-only. Returns 0, kNoMountPrivilege when the machine grants
// neither namespace, or 5 after any other failure (named on stderr).
int MountReadOnlyInOwnNamespace(const std::string& folder) {
  // Names the failed step and its error on stderr; returns the error.
  auto report = [](const char* step) {
    const int error = errno;
    std::fprintf(stderr, "%s: %s\n", step, std::strerror(error));
    return error;
  };
  if (unshare(CLONE_NEWNS) != 0) {
    if (report("unshare(CLONE_NEWNS)") != EPERM) return 5;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      const int error = report("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
      return error == EPERM || error == ENOSPC || error == EUSERS ? kNoMountPrivilege : 5;
    }
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      std::fprintf(stderr, "the user namespace's id maps could not be written\n");
      return 5;
    }
  }
  // Once the namespace exists every mount step must work: a failure there is
  // a fault, never a missing privilege.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return report("make / private"), 5;
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return report("bind"), 5;
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return report("remount read-only"), 5;
  return 0;
}

// The recording folder must take a new file: a missing folder, a file in
// its place and a read-only mount of a folder all count as a bad path. The
// read-only case runs in a child with a mount namespace of its own, so no
// mount reaches the rest of the machine.
TEST(OutputSettingsTest, RecordingFolderMustBeAWritableFolder) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/sorvi-recdir-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string root = tmpl;
  fs::create_directories(root + "/rec");
  fs::create_directories(root + "/ro");
  std::ofstream(root + "/file") << "x";
  struct Case {
    std::string folder;
    bool writable;
  };
  const Case cases[] = {
      {root + "/rec", true}, {root + "/rec/", true}, {root + "/missing", false}, {root + "/file", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.writable, IsWritableRecordingFolder(c.folder.c_str())) << c.folder;
  EXPECT_FALSE(IsWritableRecordingFolder(nullptr));

  const std::string ro = root + "/ro";
  int err[2];
  ASSERT_EQ(0, pipe(err));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(err[0]);
    dup2(err[1], STDERR_FILENO);
    const int code = MountReadOnlyInOwnNamespace(ro);
    if (code != 0) _exit(code);
    // Writable before the check would be a wrong answer (2); the mount must
    // really refuse a file (4).
    if (creat((ro + "/probe").c_str(), 0600) >= 0) _exit(4);
    _exit(IsWritableRecordingFolder(ro.c_str()) ? 2 : 0);
  }
  close(err[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = read(err[0], buffer, sizeof(buffer))) > 0;) message.append(buffer, size_t(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoMountPrivilege) {
    fs::remove_all(root);
    GTEST_SKIP() << PELLUM_SKIP_NEEDS_PRIVILEGE "CAP_SYS_ADMIN or a user namespace for a mount namespace: " << message;
  }
  EXPECT_EQ(0, WEXITSTATUS(status)) << "a read-only mount must not count as writable (2), the mount took a file (4), "
                                        "or the mount failed (5): "
                                     << message;
  fs::remove_all(root);
}
}  // namespace
