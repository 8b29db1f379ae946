// Main-thread stall monitor. start, end, setThresholdJitterTime and the
// setters may be called from any thread; the checks, captures and delegate
// calls run on the monitor's serial queue; the ping runs on the host's main
// thread through the poster the host supplies.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ZOLThreadTraceMac/ZOLMainThreadPoster.h"
#include "ZOLThreadTraceMac/ZOLSerialQueue.h"

class ZOLJitterMonitor;

// Both operations are optional and are called on the monitor's queue.
class ZOLJitterMonitorDelegate {
 public:
  virtual ~ZOLJitterMonitorDelegate() = default;
  // Extra text for a capture; none by default.
  virtual std::optional<std::string> additionalInfoToCaptureForJitterMonitor(ZOLJitterMonitor& monitor) {
    return std::nullopt;
  }
  // A capture was saved; info is the text written.
  virtual void jitterMonitorDidCaptureJitterInfo(ZOLJitterMonitor& monitor, const std::string& info) {}
};

class ZOLJitterMonitor {
 public:
  static constexpr unsigned kMethodTinyTaskOnMain = 0;
  static constexpr unsigned kMethodRunloopObserver = 1;

  // The shared monitor, made once.
  static ZOLJitterMonitor& defaultMonitor();

  ZOLJitterMonitor();
  ~ZOLJitterMonitor();  // ends the monitor
  ZOLJitterMonitor(const ZOLJitterMonitor&) = delete;
  ZOLJitterMonitor& operator=(const ZOLJitterMonitor&) = delete;

  // How pings reach the main thread (Qt, GLib or a queue poster). Without
  // one the first ping never runs, which counts as the stall before the first
  // ping and is never captured.
  void setMainThreadPoster(ZOLMainThreadPoster poster);
  void setDelegate(std::weak_ptr<ZOLJitterMonitorDelegate> delegate);
  std::shared_ptr<ZOLJitterMonitorDelegate> delegate() const;
  void setLogEnabled(bool enabled) { logEnabled_.store(enabled); }
  bool logEnabled() const { return logEnabled_.load(); }
  void setCurrentMonitorMethod(unsigned method) { currentMonitorMethod_.store(method); }
  unsigned currentMonitorMethod() const { return currentMonitorMethod_.load(); }
  bool isRunning() const { return isRunning_.load(); }
  double jitterTimeInterval() const { return jitterTimeInterval_.load(); }
  uint64_t runloopId() const;
  uint64_t lastJitterRunloopId() const { return lastJitterRunloopId_.load(); }
  ZOLSerialQueue& monitorQueue() { return monitorQ_; }

  void start();
  void end();
  // A value <= 0 is ignored; otherwise store it, end, then start.
  void setThresholdJitterTime(double seconds);
  // Writes a symbolicated report of all threads; the path written, or none.
  std::optional<std::string> captureCallstacks();

  // "$XDG_CACHE_HOME/zolJitterMonitor" (or "~/.cache/zolJitterMonitor"),
  // made when missing; none when it cannot be made.
  static std::optional<std::string> logDir();
  // Removes the whole folder when it holds more than `count` entries.
  static void clearDir(const std::string& path, size_t count);
  static const char* nameForMonitorMethod(unsigned method);

  void scheduleDispatchSourceTimerWithName(const std::string& name, double seconds, ZOLSerialQueue* queue,
                                           std::function<void()> action, bool repeats);
  void cancelDispatchSourceTimerWithName(const std::string& name);
  void monitorViaTinyTaskOnMain(double seconds);

 private:
  struct PingState {
    std::atomic<bool> doneOnMain{true};
    std::atomic<uint64_t> runloopId{0};
  };
  void ping();
  void check();
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::shared_ptr<PingState> pingState_ = std::make_shared<PingState>();
  std::atomic<bool> logEnabled_{false};
  std::atomic<unsigned> currentMonitorMethod_{kMethodTinyTaskOnMain};
  std::atomic<bool> isRunning_{false};
  std::atomic<double> jitterTimeInterval_{1.5};
  std::atomic<uint64_t> lastJitterRunloopId_{0};
  mutable std::mutex mutex_;  // guards the fields below and start/end
  std::weak_ptr<ZOLJitterMonitorDelegate> delegate_;
  ZOLMainThreadPoster poster_;
  std::map<std::string, ZOLSerialQueue*> timerDict_;
  std::mutex lifecycleMutex_;
  ZOLSerialQueue monitorQ_{"jittermonitorq"};
};
