/*
 * Installs global log and usage-record sinks for the object's lifetime, collects their output
 * under one mutex, and restores the previous log level and hand-over flag when destroyed. Readers
 * such as lines, qmCalls, linesWith and qmValues work on copies, and waitForLine polls those
 * copies until a line shows up.
 */
#include "recording_sinks.h"

#include "kivo_delegate_sink.h"
#include "kivo_log.h"
#include "signaling_recorder.h"

#include <thread>

namespace kivo::testsupport {

// The previous level and callback flag are saved before anything changes so that the destructor
// can put them back. Both sinks capture this, so they must be removed before the object dies.
RecordingSinks::RecordingSinks(int logLevel)
    : previousLevel_(KivoGetLogLevel()), previousHandOver_(KivoGetLogCallback()) {
  KivoSetLogSink([this](const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    }
    // Called after the lock is released, so onLine may itself call lines() or clear() without
    // deadlocking.
    if (onLine) onLine(line);
  });
  KivoSetQmSink([this](const std::string& m, const std::string& p, const std::string& a) {
    std::lock_guard<std::mutex> lock(mutex_);
    qm_.push_back({m, p, a});
  });
  KivoSetLogLevel(logLevel);
  KivoSetLogCallback(true);
}

// Reverses the constructor: hand-over and level are restored first, then both sinks are removed.
RecordingSinks::~RecordingSinks() {
  KivoSetLogCallback(previousHandOver_);
  KivoSetLogLevel(previousLevel_);
  KivoSetLogSink(nullptr);
  KivoSetQmSink(nullptr);
}

std::vector<std::string> RecordingSinks::lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<QmCall> RecordingSinks::qmCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return qm_;
}

std::vector<std::string> RecordingSinks::linesWith(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : lines())
    if (l.find(text) != std::string::npos) out.push_back(l);
  return out;
}

// Polls every 2 ms instead of waiting on a condition variable. The final check after the deadline
// lets a line that arrives during the last sleep count, and a zero timeout still checks once.
bool RecordingSinks::waitForLine(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!linesWith(text).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return !linesWith(text).empty();
}

void RecordingSinks::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
  qm_.clear();
}

// Each arg is parsed as JSON. A malformed arg records a test failure in ParseJson, but the loop
// goes on with the remaining records.
std::vector<std::string> RecordingSinks::qmValues(const std::string& mtp) {
  std::vector<std::string> vals;
  for (const auto& q : qmCalls()) {
    const Json::Value r = ParseJson(q.arg);
    if (r["mtp"].asString() == mtp) vals.push_back(r["val"].asString());
  }
  return vals;
}

}  // namespace kivo::testsupport
