// The statistics of one period: the legacy report list (typed reports of named text values),
// its parser into KivoRtcStats, and the rates over the period with the summary the handler gets.
// Threads: the parser and the period computation are plain functions; KivoStatsObserver may be
// held by requests still in flight on other threads and forwards to its sink only while attached.
#pragma once

#include "kivo_rtc_stats.h"
#include "kivo_stats_summary.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

// One legacy report: its type ("ssrc", "googCandidatePair", "VideoBwe", "localcandidate",
// "remotecandidate", ...), its id and its values in order.
struct KivoLegacyReport {
  std::string type;
  std::string id;
  std::vector<std::pair<std::string, std::string>> values;

  void add(const std::string& name, const std::string& value) { values.emplace_back(name, value); }
  void add(const std::string& name, long long value) { values.emplace_back(name, std::to_string(value)); }
  // The value's text, or null when the report has none of that name.
  const std::string* find(const std::string& name) const;
};

using KivoLegacyReports = std::vector<KivoLegacyReport>;

// Fills a record from the reports in order. "ssrc" reports whose "ssrc" value is one of
// skipSsrcs (the engine's FEC streams) contribute nothing.
KivoRtcStats KivoParseLegacyReports(const KivoLegacyReports& reports, const std::vector<uint32_t>& skipSsrcs);

// What one period hands up: the record with the computed members (and the RTT limit applied)
// and the summary.
struct KivoStatsPeriod {
  KivoRtcStats copy;
  KivoStatsSummary summary;
};

// Rates of the period ending with cur; prev is the last period's copy (a first period when its
// bytesSent is 0). capturedFrames and hostFrames are the frames counted in the period;
// durationSeconds goes into the summary. Writes the period's log line.
KivoStatsPeriod KivoComputeStatsPeriod(const KivoRtcStats& cur, const KivoRtcStats& prev, uint32_t capturedFrames,
                                       uint32_t hostFrames, int64_t durationSeconds);

// The level scaling of the reports: level × 100 / 32767 in single precision, truncated.
int32_t KivoScaleAudioLevel(const std::string& text);

class KivoStatsSink {
 public:
  virtual void onStatsDelivered(KivoRtcStats& cur) = 0;

 protected:
  ~KivoStatsSink() = default;
};

// The statistics observer: shared by the engine and every request in flight; the engine detaches
// it before it goes away, after which a late answer is parsed by nobody. Detach waits for a
// delivery that is running.
class KivoStatsObserver {
 public:
  explicit KivoStatsObserver(KivoStatsSink* sink) : sink_(sink) {}
  // Parses and hands the record to the sink; false when detached (nothing is parsed).
  bool OnComplete(const KivoLegacyReports& reports, const std::vector<uint32_t>& skipSsrcs);
  // Runs fn(sink) under the observer's lock while attached; false when detached.
  template <typename Fn>
  bool withSink(Fn fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sink_) return false;
    fn(sink_);
    return true;
  }
  void detach();
  bool attached();

 private:
  std::mutex mutex_;
  KivoStatsSink* sink_;
};

}  // namespace kivo
