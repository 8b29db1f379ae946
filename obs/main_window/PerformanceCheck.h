// The 5-second performance check of a running stream: samples the stream
// output's frame rates, warns with toasts when the machine or the network
// does not keep up, and, once the stream has run long enough, reports on
// every tick whether the stream counts as stuck.
// Thread: UI thread only (the timer slot calls Tick).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class PerformanceCheck {
 public:
  // The frame rates of the watched stream output, frames per second.
  class FrameRateSource {
   public:
    virtual ~FrameRateSource() = default;
    // Takes a new sample; the getters then return its rates.
    virtual void ProcessFrameRate() = 0;
    virtual double GetTotalFrameRate() const = 0;
    virtual double GetLagFrameRate() const = 0;
    virtual double GetDropFrameRate() const = 0;
    virtual double GetSkipFrameRate() const = 0;
    virtual double GetDrawnFrameRate() const = 0;
  };

  // What a check shows and reports; the main window supplies its own.
  struct Sinks {
    std::function<uint64_t()> nowNs;                                  // os_gettime_ns
    std::function<void(const char* localeKey)> showToast;            // the main window's toast
    std::function<void(bool stuck, int lag, int skip, int drop)> reportStuck;  // "push_live_stuck"
  };

  // Values shared by every check of the process; never reset.
  struct ProcessState {
    int stuckToastCount = 0;
    bool lagReported = false;
    bool skipOrDropReported = false;
  };
  static ProcessState& SharedProcessState();

  static constexpr int kTickIntervalMs = 5000;
  static constexpr double kSkipLimit = 5.0;
  static constexpr double kLagLimit = 5.0;
  static constexpr double kDropLimit = 5.0;
  static constexpr double kDrawnMinimum = 18.0;
  static constexpr uint64_t kToastSpacingNs = 60000000000ull;
  static constexpr int kFirstToastTick = 6;     // tick count before the increment
  static constexpr int kFirstReportTick = 51;   // tick count after the increment
  static constexpr int kStuckToastCount = 5;

  PerformanceCheck(FrameRateSource* rates, Sinks sinks, ProcessState* state = &SharedProcessState());
  PerformanceCheck(const PerformanceCheck&) = delete;
  PerformanceCheck& operator=(const PerformanceCheck&) = delete;

  // A new stream: the tick count starts again (the toast time and the
  // process-wide values carry over).
  void Restart() { tickCount = 0; }
  // One tick of the timer.
  void Tick();

  int TickCount() const { return tickCount; }
  uint64_t LastToastTime() const { return lastToastTime; }

 private:
  FrameRateSource* rates;
  Sinks sinks;
  ProcessState* state;
  int tickCount = 0;
  uint64_t lastToastTime = 0;
};
