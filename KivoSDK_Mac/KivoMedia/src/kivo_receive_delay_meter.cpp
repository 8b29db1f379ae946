#include "kivo_receive_delay_meter.h"

namespace kivo {

namespace {
// Longer spans are a new stream or a clock jump, not buffering.
constexpr int64_t kMaxPlausibleMs = 10000;
}  // namespace

void KivoReceiveDelayMeter::setTargetDelayMs(int32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  targetDelayMs_ = ms;
}

void KivoReceiveDelayMeter::arrived(uint16_t sequenceNumber, uint32_t timestamp, int64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  Arrival& a = arrivals_[sequenceNumber % arrivals_.size()];
  a.pending = true;
  a.sequenceNumber = sequenceNumber;
  a.atUs = nowUs;
  if (!anyDeparted_) return;
  // From the last packet handed on to this one: what the buffer holds now, in media time, plus
  // this packet's own 20 ms.
  const int64_t spanMs = static_cast<int32_t>(timestamp - lastDepartedTimestamp_) / (kRate / 1000);
  if (spanMs < 0 || spanMs > kMaxPlausibleMs) return;
  heldSumMs_ += spanMs;
  ++heldCount_;
}

int64_t KivoReceiveDelayMeter::departed(uint16_t sequenceNumber, uint32_t timestamp, int64_t nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  anyDeparted_ = true;
  lastDepartedTimestamp_ = timestamp;
  Arrival& a = arrivals_[sequenceNumber % arrivals_.size()];
  if (!a.pending || a.sequenceNumber != sequenceNumber) return nowUs;
  a.pending = false;
  return a.atUs;
}

void KivoReceiveDelayMeter::played(int64_t arrivalUs, int64_t nowUs) {
  const int64_t waitUs = nowUs - arrivalUs;
  if (waitUs < 0 || waitUs > kMaxPlausibleMs * 1000) return;
  std::lock_guard<std::mutex> lock(mutex_);
  waitSumUs_ += waitUs;
  ++waitCount_;
}

KivoReceiveDelayMeter::Delays KivoReceiveDelayMeter::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  Delays d;
  d.targetDelayMs = targetDelayMs_;
  if (heldCount_ > 0) d.jitterBufferMs = static_cast<int32_t>(heldSumMs_ / heldCount_);
  if (waitCount_ > 0) d.meanWaitingTimeMs = static_cast<int32_t>((waitSumUs_ / waitCount_ + 500) / 1000);
  heldSumMs_ = heldCount_ = 0;
  waitSumUs_ = waitCount_ = 0;
  return d;
}

}  // namespace kivo
