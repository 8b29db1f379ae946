// Stall monitor costs: iterations per second of a busy main loop with and
// without the monitor running (target: under 1 % loss), and how long after
// the threshold a stall is detected and written.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZOLThreadTraceMac/ZOLThreadTraceMac.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile uint64_t g_sink = 0;

void workUnit() {
  uint64_t x = g_sink + 1;
  for (int i = 0; i < 2000; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
  g_sink = x;
}

double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct LoopRate {
  double perSecond = 0;     // iterations per wall-clock second
  double perCpuSecond = 0;  // iterations per second of the main thread's CPU time
};

// Main loop: a unit of work, then the posted tasks.
LoopRate busyLoop(ZOLQueueMainThreadPoster& queue, std::chrono::milliseconds duration) {
  const auto start = Clock::now();
  const double cpuStart = threadCpuSeconds();
  const auto until = start + duration;
  uint64_t iterations = 0;
  while (Clock::now() < until) {
    workUnit();
    queue.runPending();
    ++iterations;
  }
  LoopRate rate;
  rate.perSecond = iterations / std::chrono::duration<double>(Clock::now() - start).count();
  rate.perCpuSecond = iterations / std::max(1e-9, threadCpuSeconds() - cpuStart);
  return rate;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class TimingDelegate : public ZOLJitterMonitorDelegate {
 public:
  void jitterMonitorDidCaptureJitterInfo(ZOLJitterMonitor&, const std::string&) override {
    capturedAt.store(Clock::now().time_since_epoch().count());
  }
  std::atomic<Clock::rep> capturedAt{0};
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char dir[] = "/tmp/zol-monitor-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("XDG_CACHE_HOME", dir, 1);

  ZOLQueueMainThreadPoster queue;
  busyLoop(queue, std::chrono::milliseconds(300));  // warm-up

  // Short slices with and without the monitor, interleaved, so that load
  // from other processes falls on both alike.
  for (double threshold : {1.5, 0.05}) {
    std::vector<double> without, with, withoutCpu, withCpu;
    ZOLJitterMonitor monitor;
    monitor.setMainThreadPoster(queue.poster());
    for (int r = 0; r < rounds * 4; ++r) {
      LoopRate a = busyLoop(queue, std::chrono::milliseconds(250));
      without.push_back(a.perSecond);
      withoutCpu.push_back(a.perCpuSecond);
      monitor.setThresholdJitterTime(threshold);
      LoopRate b = busyLoop(queue, std::chrono::milliseconds(250));
      with.push_back(b.perSecond);
      withCpu.push_back(b.perCpuSecond);
      monitor.end();
      queue.runPending();
    }
    const double base = median(without), mon = median(with);
    const double baseCpu = median(withoutCpu), monCpu = median(withCpu);
    std::printf("threshold %.2f s: %.0f it/s without, %.0f it/s with the monitor: loss %.2f %%;"
                " per main-thread CPU second: loss %.2f %% (target < 1 %%)\n",
                threshold, base, mon, (base - mon) / base * 100.0, (baseCpu - monCpu) / baseCpu * 100.0);
  }

  // Detection delay: block the main loop for three thresholds.
  const double threshold = 0.2;
  std::vector<double> delays;
  for (int r = 0; r < std::max(rounds, 3); ++r) {
    auto delegate = std::make_shared<TimingDelegate>();
    ZOLJitterMonitor monitor;
    monitor.setMainThreadPoster(queue.poster());
    monitor.setDelegate(delegate);
    monitor.setThresholdJitterTime(threshold);
    // Start the stall at a different phase of the check period each round.
    const int phaseMs = static_cast<int>(threshold * 1000) * r / std::max(rounds, 3);
    busyLoop(queue, std::chrono::milliseconds(static_cast<int>(threshold * 2000) + phaseMs));
    const auto blockStart = Clock::now();
    while (Clock::now() - blockStart < std::chrono::duration<double>(threshold * 3)) workUnit();
    busyLoop(queue, std::chrono::milliseconds(static_cast<int>(threshold * 2000)));
    monitor.end();
    const Clock::rep at = delegate->capturedAt.load();
    if (at == 0) {
      std::printf("round %d: stall not captured\n", r);
      continue;
    }
    const double seconds =
        std::chrono::duration<double>(Clock::time_point(Clock::duration(at)) - blockStart).count();
    delays.push_back(seconds - threshold);
  }
  if (!delays.empty()) {
    std::sort(delays.begin(), delays.end());
    std::printf("stall detection (threshold %.2f s): report written %.0f ms (min) / %.0f ms (median) / %.0f ms (max)"
                " past the threshold; the check period bounds it by one threshold plus the capture\n",
                threshold, delays.front() * 1e3, delays[delays.size() / 2] * 1e3, delays.back() * 1e3);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
