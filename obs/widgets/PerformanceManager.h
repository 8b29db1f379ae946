// Process and machine CPU usage and the watched output's frame rates.
// ProcessCPUUsage runs on a worker thread, everything else on the UI
// thread; every figure is guarded by one mutex.
#pragma once

#include <obs.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class PerformanceManager {
 public:
  // A CPU-usage tracker: usage between its start and the query.
  class CpuTracker {
   public:
    virtual ~CpuTracker() = default;
    virtual double Query() = 0;
  };

  // What the manager reads from the outside; tests replace parts of it.
  struct Sources {
    std::function<uint64_t()> nowNs;
    // Running totals of the watched output: total, dropped, lagged, skipped, drawn.
    std::function<uint32_t(obs_output_t*)> totalFrames, droppedFrames, laggedFrames, skippedFrames,
        drawnFrames;
    // Runs a task once after a delay on a worker thread.
    std::function<void(std::function<void()>, std::chrono::microseconds)> postDelayed;
    std::function<void(int&, int&)> coreNumbers;
    std::function<double()> frequencyMHz;
    std::function<bool()> isDiscreteGraphics;
    std::function<int()> availableMemory;
    std::function<std::unique_ptr<CpuTracker>()> startProcessTracker;
    std::function<std::unique_ptr<CpuTracker>()> startMachineTracker;
  };
  static Sources DefaultSources();

  static PerformanceManager* Instance();

  explicit PerformanceManager(Sources sources);
  ~PerformanceManager();

  PerformanceManager(const PerformanceManager&) = delete;
  PerformanceManager& operator=(const PerformanceManager&) = delete;

  void SetOutputStream(OBSOutput output);
  void Reset();
  void ProcessFrameRate();

  double GetTotalFrameRate() const;
  double GetDropFrameRate() const;
  double GetLagFrameRate() const;
  double GetSkipFrameRate() const;
  double GetDrawnFrameRate() const;

  double GetSorviCPUUsage() const;
  double GetMachineCPUUsage() const;

  void GetCPUCoreNumbers(int& physical, int& logical);
  double GetCPUFrequency();
  bool IsDiscreteGraphics() const;
  int GetAvailabeMemory() const;

  // The periodic CPU sample; reposts itself every 5 s while the trackers exist.
  void ProcessCPUUsage();

  static constexpr std::chrono::microseconds kCpuSampleDelay{5000000};

 private:
  friend void ReplaceCpuFactsForTesting(PerformanceManager*, std::function<void(int&, int&)>,
                                        std::function<double()>);
  void StartTrackersLocked();
  void DestroyTrackersLocked();
  void ResetLocked();
  void PostSample();

  Sources sources;
  mutable std::mutex mutex;

  std::unique_ptr<CpuTracker> processCpuInfo;
  double processCpuUsage = 0.0;
  std::unique_ptr<CpuTracker> systemCpuInfo;
  double machineCpuUsage = 0.0;

  OBSOutput watchedOutput;
  int64_t baseTotalFrames = 0;
  int64_t baseDroppedFrames = 0;
  int64_t baseLaggedFrames = 0;
  int64_t baseSkippedFrames = 0;
  int64_t baseDrawnFrames = 0;
  double dropFrameRate = 0.0;
  double lagFrameRate = 0.0;
  double skipFrameRate = 0.0;
  double drawnFrameRate = 0.0;
  double totalFrameRate = 0.0;
  int physicalCores = -1;
  int logicalCores = -1;
  double cpuFrequencyMHz = -1.0;
  uint64_t lastSampleTime = 0;
};
