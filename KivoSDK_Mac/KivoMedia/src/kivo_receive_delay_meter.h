// How long the far end's audio waits before it is played: each packet is noted when it reaches
// the jitter buffer and when it leaves it for the receive buffer; its decoded sound is noted again
// when the playout's output takes it. One period's figures are taken by the statistics.
// Threads: arrived, departed and played on GStreamer's threads, take from any thread (one lock).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace kivo {

class KivoReceiveDelayMeter {
 public:
  static constexpr int kRate = 48000;

  struct Delays {
    // Audio in the jitter buffer when a packet arrives (the arriving one included), averaged.
    int32_t jitterBufferMs = 0;
    // The jitter buffer's configured latency.
    int32_t targetDelayMs = 0;
    // Mean time from a packet's arrival until the output took its sound (rounded to the ms).
    int32_t meanWaitingTimeMs = 0;
  };

  KivoReceiveDelayMeter() = default;
  KivoReceiveDelayMeter(const KivoReceiveDelayMeter&) = delete;
  KivoReceiveDelayMeter& operator=(const KivoReceiveDelayMeter&) = delete;

  void setTargetDelayMs(int32_t ms);
  void arrived(uint16_t sequenceNumber, uint32_t timestamp, int64_t nowUs);
  // Returns the packet's arrival time, or nowUs when its arrival was not seen.
  int64_t departed(uint16_t sequenceNumber, uint32_t timestamp, int64_t nowUs);
  // The output took sound whose packet arrived at arrivalUs.
  void played(int64_t arrivalUs, int64_t nowUs);
  // The period since the last take; averages are 0 when nothing was measured.
  Delays take();

 private:
  struct Arrival {
    bool pending = false;
    uint16_t sequenceNumber = 0;
    int64_t atUs = 0;
  };
  std::mutex mutex_;
  std::array<Arrival, 512> arrivals_{};
  bool anyDeparted_ = false;
  uint32_t lastDepartedTimestamp_ = 0;
  int32_t targetDelayMs_ = 0;
  int64_t heldSumMs_ = 0, heldCount_ = 0;
  int64_t waitSumUs_ = 0, waitCount_ = 0;
};

}  // namespace kivo
