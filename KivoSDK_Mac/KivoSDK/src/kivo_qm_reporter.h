// Builds the performance and TURN-speed usage records and hands them to the host.
// Threads: setIds and the builders may run on different threads (identities are guarded);
// each record is built and handed over on the calling thread.
#pragma once

#include "kivo_ping_types.h"
#include "kivo_qm_bridge.h"
#include "kivo_rtc_stats.h"

#include <functional>
#include <mutex>
#include <string>

namespace kivo {

class KivoQmReporter {
 public:
  KivoQmReporter();
  KivoQmReporter(const KivoQmReporter&) = delete;
  KivoQmReporter& operator=(const KivoQmReporter&) = delete;
  KivoQmReporter(KivoQmReporter&&) = delete;
  KivoQmReporter& operator=(KivoQmReporter&&) = delete;
  virtual ~KivoQmReporter() = default;

  void setIds(const std::string& bizId, const std::string& channelId, const std::string& userId);

  KivoQmRecord MakePerfRecord(const KivoRtcStats& stats);
  void BuildPerfReport(const KivoRtcStats& stats);
  // False (nothing sent) when the pass measured no host.
  bool MakePingRecord(const KivoPingRequest& result, KivoQmRecord& record);
  void BuildPingReport(const KivoPingRequest& result);

  // Test hooks for the machine figures; by default /proc and sysfs.
  std::function<bool(float&)> cpuProbe;
  std::function<bool(double&)> memoryProbe;
  std::function<int32_t()> batteryProbe;

 private:
  std::mutex mutex_;
  std::string mBizId;
  std::string mChannelId;
  std::string mUserId;
};

}  // namespace kivo
