// The video send rate: the loss-based send-side estimator with its configurable thresholds and
// good-network rule, the bitrate controller that holds it (and the peer-announced bitrate), and
// the video send stream's rules that cap the encoder target by the peer's announcement.
// Threads: SendBitrateController is safe from any thread (one lock; it calls its observer with
// the lock released, in the order of the changes). SendSideBandwidthEstimator and
// KivoVideoSendTarget are used under their owner's lock / on one thread.
#pragma once

#include "kivo_media_controls.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace kivo {

class SendSideBandwidthEstimator {
 public:
  // Loss reports count for 1.2 × this interval.
  static constexpr int64_t kFeedbackIntervalMs = 1500;
  static constexpr int64_t kDecreaseIntervalMs = 300;
  static constexpr int64_t kIncreaseIntervalMs = 1000;  // the minimum's history

  SendSideBandwidthEstimator();

  // start ≤ 0 keeps the current bitrate; min and max bound every estimate.
  void SetBitrates(int32_t start, int32_t min, int32_t max);
  void SetSendSideConfig(bool goodNetwork, const int64_t* rttLimits, const float* lossLimits,
                         KivoBweThresholds thresholds);
  // An ordinary receiver estimate (REMB): caps the estimate unless the network is good.
  void UpdateReceiverEstimate(int64_t nowMs, uint32_t bitrateBps);
  // A receiver report of our stream: fraction lost (0 … 255) and RTT; updates the estimate.
  void UpdateReceiverBlock(uint8_t fractionLoss, int64_t rttMs, int64_t nowMs);
  void UpdateEstimate(int64_t nowMs);
  bool GoodNetwork() const;

  void SetPeerBitrate(uint32_t bps) { peerBitrate_ = bps; }
  uint32_t peerBitrate() const { return peerBitrate_; }
  uint32_t bitrate() const { return bitrate_; }
  uint8_t fractionLoss() const { return lastFractionLoss_; }
  int64_t rttMs() const { return lastRttMs_; }
  uint32_t receiverEstimate() const { return bweIncoming_; }
  int32_t minBitrate() const { return minBitrate_; }
  int32_t maxBitrate() const { return maxBitrate_; }

 private:
  void UpdateMinHistory(int64_t nowMs);
  uint32_t Cap(uint32_t bitrate) const;

  uint32_t bitrate_ = 0;
  int32_t minBitrate_ = 0;
  int32_t maxBitrate_ = 0;
  uint32_t bweIncoming_ = 0;
  uint32_t peerBitrate_ = 0;
  uint8_t lastFractionLoss_ = 0;
  int64_t lastRttMs_ = 0;
  int64_t lastReportMs_ = -1;
  int64_t lastDecreaseMs_ = -1;
  bool decreasedSinceReport_ = false;
  std::deque<std::pair<int64_t, uint32_t>> minHistory_;
  bool goodNetworkSwitch_ = false;
  std::array<int64_t, 10> rttLimits_{};
  std::array<float, 10> lossLimits_{};
  KivoBweThresholds thresholds_;
};

// What the controller reports: a new estimate (bitrate, fraction loss, RTT) and a new
// peer-announced bitrate.
class KivoNetworkObserver {
 public:
  virtual void OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs) = 0;
  virtual void OnPeerNetworkChanged(uint32_t bitrateBps) = 0;

 protected:
  ~KivoNetworkObserver() = default;
};

class SendBitrateController : public KivoBitrateControl {
 public:
  explicit SendBitrateController(KivoNetworkObserver* observer = nullptr);

  // KivoBitrateControl (on the engine's "worker_thread").
  void setSendVideoBitrate(int32_t start, int32_t min, int32_t max) override;
  void setSendSideBweConfig(bool gccS, const int64_t* gccRtt, const float* gccLoss,
                            KivoBweThresholds thresholds) override;

  // A receiver-estimate feedback: a peer announcement only sets the peer bitrate (clamped to the
  // configured maximum, then raised to the minimum); an ordinary one caps the estimate.
  void OnReceivedEstimatedBitrate(uint32_t bitrateBps, bool peer, int64_t nowMs);
  void OnReceiverReport(uint8_t fractionLoss, int64_t rttMs, int64_t nowMs);
  // The periodic evaluation: estimate, then the peer bitrate when it is new.
  void Process(int64_t nowMs);

  uint32_t peerBitrate();
  // Back to the state before any configuration (a new call).
  void Reset();
  struct Snapshot {
    uint32_t bitrate = 0, receiverEstimate = 0, peer = 0;
    int32_t start = 0, min = 0, max = 0;
    uint8_t fractionLoss = 0;
    int64_t rttMs = 0;
    bool goodNetwork = false;
  };
  Snapshot snapshot();

 private:
  // Under mutex_: the changes to report, taken out of the lock by the caller.
  struct Changes {
    bool network = false;
    uint32_t bitrate = 0;
    uint8_t loss = 0;
    int64_t rtt = 0;
    bool peer = false;
    uint32_t peerBitrate = 0;
  };
  Changes evaluate(int64_t nowMs);
  void report(const Changes& c);

  KivoNetworkObserver* observer_;
  std::mutex mutex_;
  std::mutex reportMutex_;  // reports leave one at a time, in order
  SendSideBandwidthEstimator estimator_;
  int32_t start_ = 0, min_ = 0, max_ = 0;
  bool configured_ = false;
  uint32_t lastBitrate_ = 0;
  uint8_t lastLoss_ = 0;
  int64_t lastRtt_ = -1;
  uint64_t lastPeerForwarded_ = 0;
};

// The video send stream's side: the encoder target from the estimate, capped by the peer's
// announcement. toEncoder gets (target, fraction loss, RTT).
class KivoVideoSendTarget {
 public:
  using ToEncoder = std::function<void(uint32_t targetBps, uint8_t fractionLoss, int64_t rttMs)>;
  KivoVideoSendTarget(uint32_t encoderMinBps, uint32_t encoderMaxBps, ToEncoder toEncoder);

  void SetEncoderLimits(uint32_t minBps, uint32_t maxBps);
  void OnPeerNetworkChanged(uint32_t bitrateBps);
  // Returns the protection bitrate (none here: no video FEC).
  uint32_t OnBitrateUpdated(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs, int64_t probingIntervalMs);

  uint32_t peerTarget() const { return peerTargetBps_; }
  uint32_t encoderTargetRate() const { return encoderTargetRateBps_; }
  // The target last handed to the encoder (what the statistics report).
  uint32_t reportedTarget() const { return reportedTargetBps_; }

 private:
  uint32_t encoderMin_, encoderMax_;
  ToEncoder toEncoder_;
  uint32_t peerTargetBps_ = 0;
  uint32_t peerAppliedBps_ = 0;
  uint32_t encoderTargetRateBps_ = 0;
  uint32_t reportedTargetBps_ = 0;
  uint8_t fractionLoss_ = 0;
  int64_t rttMs_ = 0;
};

}  // namespace kivo
