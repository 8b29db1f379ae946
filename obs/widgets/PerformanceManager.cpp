/*
 * Samples CPU usage of this process and of the whole machine, and turns the watched output's
 * running frame counters into per-second rates. Every outside reading goes through a Sources table
 * of callbacks, so tests can replace clocks, counters, trackers and the delayed-task poster;
 * DefaultSources connects them to libobs. The constructor starts both trackers and posts a sample.
 * Each ProcessCPUUsage reads both trackers, restarts them and posts the next sample, so each
 * figure covers one delay window. Frame rates change only when the caller invokes
 * ProcessFrameRate, which compares the counters with the bases stored by the previous call or by a
 * reset.
 */
#include "PerformanceManager.h"
#include "PerformanceManagerTesting.h"

#include "DelayedTaskRunner.h"
#include "MachineCpuUsage.h"
#include "platform.h"

#include <util/platform.h>

#ifdef SORVI_HAVE_OBS_ADDITIONS
#include <obs-additions.h>
#endif

#include <exception>

namespace {

// Process usage from libobs's tracker, measured from construction to Query; a tracker whose start
// returned null reports 0.0.
class ProcessTracker final : public PerformanceManager::CpuTracker {
 public:
  ProcessTracker() : info(os_cpu_usage_info_start()) {}
  ~ProcessTracker() override { os_cpu_usage_info_destroy(info); }
  double Query() override { return info ? os_cpu_usage_info_query(info) : 0.0; }

 private:
  os_cpu_usage_info_t* info;
};

#ifdef SORVI_HAVE_OBS_ADDITIONS
class MachineTracker final : public PerformanceManager::CpuTracker {
 public:
  MachineTracker() : info(os_sys_cpu_usage_info_start()) {}
  ~MachineTracker() override { os_sys_cpu_usage_info_destroy(info); }
  double Query() override { return os_sys_cpu_usage_info_query(info); }

 private:
  os_sys_cpu_usage_info_t* info;
};
#else
class MachineTracker final : public PerformanceManager::CpuTracker {
 public:
  double Query() override { return usage.Query(); }

 private:
  MachineCpuUsage usage;
};
#endif

}  // namespace

// Connects every callback to libobs, the shared DelayedTaskRunner and the platform probes. With
// obs-additions the frame counters are per output; otherwise totals and drops come from the
// output, and the other counters from the global pipeline.
PerformanceManager::Sources PerformanceManager::DefaultSources() {
  Sources s;
  s.nowNs = [] { return os_gettime_ns(); };
#ifdef SORVI_HAVE_OBS_ADDITIONS
  s.totalFrames = [](obs_output_t* o) { return obs_additions_get_total_frames(o); };
  s.droppedFrames = [](obs_output_t* o) { return obs_get_total_dropped_frames(o); };
  s.laggedFrames = [](obs_output_t* o) { return obs_get_total_lagged_frames(o); };
  s.skippedFrames = [](obs_output_t* o) { return obs_get_total_skipped_frames(o); };
  s.drawnFrames = [](obs_output_t* o) { return obs_get_total_drawn_frames(o); };
#else
  s.totalFrames = [](obs_output_t* o) { return uint32_t(obs_output_get_total_frames(o)); };
  s.droppedFrames = [](obs_output_t* o) { return uint32_t(obs_output_get_frames_dropped(o)); };
  // Stock libobs counts lagged, skipped and drawn frames for the whole video pipeline.
  s.laggedFrames = [](obs_output_t*) { return obs_get_lagged_frames(); };
  s.skippedFrames = [](obs_output_t*) {
    video_t* video = obs_get_video();
    return video ? video_output_get_skipped_frames(video) : 0u;
  };
  s.drawnFrames = [](obs_output_t*) { return obs_get_total_frames(); };
#endif
  s.postDelayed = [](std::function<void()> task, std::chrono::microseconds delay) {
    DelayedTaskRunner::Shared().Post(std::move(task), delay);
  };
  s.coreNumbers = [](int& physical, int& logical) { GetCPUCoreNumbersInternal(physical, logical); };
  s.frequencyMHz = [] { return GetCPUFrequencyInternal(); };
  s.isDiscreteGraphics = [] { return IsDiscreteGraphicsInternal(); };
  s.availableMemory = [] { return GetAvailabeMemoryInternal(); };
  s.startProcessTracker = [] { return std::make_unique<ProcessTracker>(); };
  s.startMachineTracker = [] { return std::make_unique<MachineTracker>(); };
  return s;
}

// Swaps the core and frequency probes under the lock and sets the three caches back to negative
// values, which GetCPUCoreNumbers and GetCPUFrequency treat as not yet read.
void ReplaceCpuFactsForTesting(PerformanceManager* manager, std::function<void(int&, int&)> coreNumbers,
                               std::function<double()> frequencyMHz) {
  std::lock_guard<std::mutex> lock(manager->mutex);
  manager->sources.coreNumbers = std::move(coreNumbers);
  manager->sources.frequencyMHz = std::move(frequencyMHz);
  manager->physicalCores = -1;
  manager->logicalCores = -1;
  manager->cpuFrequencyMHz = -1.0;
}

// Built on first call and never deleted, so the tasks it posts with its own pointer keep pointing
// at a live object.
PerformanceManager* PerformanceManager::Instance() {
  static PerformanceManager* instance = new PerformanceManager(DefaultSources());
  return instance;
}

// Trackers start before the first sample is posted, so that sample finds both and measures its
// first window; lastSampleTime starts here so the first ProcessFrameRate has a real elapsed time.
PerformanceManager::PerformanceManager(Sources s) : sources(std::move(s)) {
  std::lock_guard<std::mutex> lock(mutex);
  StartTrackersLocked();
  lastSampleTime = sources.nowNs();
  PostSample();
}

PerformanceManager::~PerformanceManager() {
  std::lock_guard<std::mutex> lock(mutex);
  DestroyTrackersLocked();
}

void PerformanceManager::StartTrackersLocked() {
  processCpuInfo = sources.startProcessTracker();
  systemCpuInfo = sources.startMachineTracker();
}

void PerformanceManager::DestroyTrackersLocked() {
  processCpuInfo.reset();
  systemCpuInfo.reset();
}

// Without postDelayed the CPU is never sampled, and both usage figures stay at 0.0.
void PerformanceManager::PostSample() {
  if (sources.postDelayed)
    sources.postDelayed([this] { ProcessCPUUsage(); }, kCpuSampleDelay);
}

// Both trackers must exist. Once SetOutputStream has dropped them, this returns without posting,
// which ends the sampling chain. Otherwise each tracker is read and replaced by a fresh one, so
// the next read covers only the following window of kCpuSampleDelay.
void PerformanceManager::ProcessCPUUsage() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!processCpuInfo || !systemCpuInfo)
      return;
    processCpuUsage = processCpuInfo->Query();
    machineCpuUsage = systemCpuInfo->Query();
    DestroyTrackersLocked();
    StartTrackersLocked();
  }
  PostSample();
}

// The emptiness test comes before the move, because after it `output` is always empty. The new
// output's current counters become the bases, so the first rates count only frames after this
// call.
void PerformanceManager::SetOutputStream(OBSOutput output) {
  std::lock_guard<std::mutex> lock(mutex);
  const bool empty = !output;
  watchedOutput = std::move(output);
  ResetLocked();
  if (empty)
    DestroyTrackersLocked();
}

void PerformanceManager::Reset() {
  std::lock_guard<std::mutex> lock(mutex);
  ResetLocked();
}

// With no output the bases are zero. Every rate returns to 0.0 and the clock restarts, so rates
// read before the next ProcessFrameRate are 0.0.
void PerformanceManager::ResetLocked() {
  if (watchedOutput) {
    baseTotalFrames = sources.totalFrames(watchedOutput);
    baseDroppedFrames = sources.droppedFrames(watchedOutput);
    baseLaggedFrames = sources.laggedFrames(watchedOutput);
    baseSkippedFrames = sources.skippedFrames(watchedOutput);
    baseDrawnFrames = sources.drawnFrames(watchedOutput);
  } else {
    baseTotalFrames = baseDroppedFrames = baseLaggedFrames = baseSkippedFrames = baseDrawnFrames = 0;
  }
  dropFrameRate = lagFrameRate = skipFrameRate = drawnFrameRate = totalFrameRate = 0.0;
  lastSampleTime = sources.nowNs();
}

void PerformanceManager::ProcessFrameRate() {
  std::lock_guard<std::mutex> lock(mutex);
  if (!watchedOutput)
    return;
  try {
    // The counters are widened to int64_t, so a counter below its base gives a negative rate
    // instead of a wrapped unsigned one.
    const int64_t total = sources.totalFrames(watchedOutput);
    const int64_t dropped = sources.droppedFrames(watchedOutput);
    const int64_t skipped = sources.skippedFrames(watchedOutput);
    const int64_t lagged = sources.laggedFrames(watchedOutput);
    const int64_t drawn = sources.drawnFrames(watchedOutput);
    const uint64_t now = sources.nowNs();

    // Converts nanoseconds to seconds. Example: 60 more dropped frames over 2,000,000,000 ns give
    // a drop rate of 30 per second.
    const double elapsed = (double(now) - double(lastSampleTime)) / 1000000000.0;
    // With no time elapsed the previous rates stay, but the bases and the clock still move forward
    // below.
    if (elapsed > 0) {
      dropFrameRate = double(dropped - baseDroppedFrames) / elapsed;
      skipFrameRate = double(skipped - baseSkippedFrames) / elapsed;
      lagFrameRate = double(lagged - baseLaggedFrames) / elapsed;
      drawnFrameRate = double(drawn - baseDrawnFrames) / elapsed;
      totalFrameRate = double(total - baseTotalFrames) / elapsed;
    }
    baseTotalFrames = total;
    baseDroppedFrames = dropped;
    baseSkippedFrames = skipped;
    baseLaggedFrames = lagged;
    baseDrawnFrames = drawn;
    lastSampleTime = now;
  } catch (...) {
    blog(LOG_ERROR, "ProcessFrameRate crash!");
  }
}

// Each getter takes the mutex because ProcessCPUUsage writes the CPU figures from the worker
// thread.
double PerformanceManager::GetTotalFrameRate() const {
  std::lock_guard<std::mutex> lock(mutex);
  return totalFrameRate;
}
double PerformanceManager::GetDropFrameRate() const {
  std::lock_guard<std::mutex> lock(mutex);
  return dropFrameRate;
}
double PerformanceManager::GetLagFrameRate() const {
  std::lock_guard<std::mutex> lock(mutex);
  return lagFrameRate;
}
double PerformanceManager::GetSkipFrameRate() const {
  std::lock_guard<std::mutex> lock(mutex);
  return skipFrameRate;
}
double PerformanceManager::GetDrawnFrameRate() const {
  std::lock_guard<std::mutex> lock(mutex);
  return drawnFrameRate;
}
double PerformanceManager::GetSorviCPUUsage() const {
  std::lock_guard<std::mutex> lock(mutex);
  return processCpuUsage;
}
double PerformanceManager::GetMachineCPUUsage() const {
  std::lock_guard<std::mutex> lock(mutex);
  return machineCpuUsage;
}

// The probe runs only while both counts are negative, and its answer is then cached; a probe that
// reports both counts negative is asked again on the next call.
void PerformanceManager::GetCPUCoreNumbers(int& physical, int& logical) {
  std::lock_guard<std::mutex> lock(mutex);
  if (physicalCores < 0 && logicalCores < 0) {
    int p = 0, l = 0;
    sources.coreNumbers(p, l);
    physicalCores = p;
    logicalCores = l;
  }
  physical = physicalCores;
  logical = logicalCores;
}

// Read once and cached; a negative answer leaves the cache unset, so the probe runs again on the
// next call.
double PerformanceManager::GetCPUFrequency() {
  std::lock_guard<std::mutex> lock(mutex);
  if (cpuFrequencyMHz < 0)
    cpuFrequencyMHz = sources.frequencyMHz();
  return cpuFrequencyMHz;
}

// These two call their probe on every call, with no cache and without taking the mutex.
bool PerformanceManager::IsDiscreteGraphics() const { return sources.isDiscreteGraphics(); }

int PerformanceManager::GetAvailabeMemory() const { return sources.availableMemory(); }
