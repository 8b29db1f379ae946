#include "kivo_send_bitrate.h"

#include "kivo_rtc_log.h"

#include <algorithm>

namespace kivo {

// ---- SendSideBandwidthEstimator

SendSideBandwidthEstimator::SendSideBandwidthEstimator() {
  rttLimits_.fill(-1);
  lossLimits_.fill(-1.0f);
}

void SendSideBandwidthEstimator::SetBitrates(int32_t start, int32_t min, int32_t max) {
  if (start > 0) {
    bitrate_ = static_cast<uint32_t>(start);
    minHistory_.clear();
  }
  minBitrate_ = std::max(min, 0);
  maxBitrate_ = max;
  bitrate_ = Cap(bitrate_);
}

void SendSideBandwidthEstimator::SetSendSideConfig(bool goodNetwork, const int64_t* rttLimits,
                                                   const float* lossLimits, KivoBweThresholds thresholds) {
  goodNetworkSwitch_ = goodNetwork;
  for (size_t i = 0; i < rttLimits_.size(); ++i) {
    rttLimits_[i] = rttLimits ? rttLimits[i] : -1;
    lossLimits_[i] = lossLimits ? lossLimits[i] : -1.0f;
  }
  thresholds_ = thresholds;
}

bool SendSideBandwidthEstimator::GoodNetwork() const {
  if (!goodNetworkSwitch_) return false;
  const float loss = static_cast<float>(lastFractionLoss_) / 256.0f;
  for (size_t i = 0; i < rttLimits_.size(); ++i) {
    if (rttLimits_[i] > 0 && lossLimits_[i] > 0 && loss < lossLimits_[i] && lastRttMs_ < rttLimits_[i]) return true;
  }
  return false;
}

void SendSideBandwidthEstimator::UpdateReceiverEstimate(int64_t, uint32_t bitrateBps) {
  bweIncoming_ = bitrateBps;
  bitrate_ = Cap(bitrate_);
}

void SendSideBandwidthEstimator::UpdateReceiverBlock(uint8_t fractionLoss, int64_t rttMs, int64_t nowMs) {
  lastFractionLoss_ = fractionLoss;
  lastRttMs_ = rttMs;
  lastReportMs_ = nowMs;
  decreasedSinceReport_ = false;
  UpdateEstimate(nowMs);
}

void SendSideBandwidthEstimator::UpdateMinHistory(int64_t nowMs) {
  while (!minHistory_.empty() && nowMs - minHistory_.front().first + 1 > kIncreaseIntervalMs) minHistory_.pop_front();
  while (!minHistory_.empty() && bitrate_ <= minHistory_.back().second) minHistory_.pop_back();
  minHistory_.emplace_back(nowMs, bitrate_);
}

void SendSideBandwidthEstimator::UpdateEstimate(int64_t nowMs) {
  // A call whose send bitrates were never set (no start, no minimum) has no estimate to scale:
  // raising "0" by the loss rule would hand the encoder 1000 bits/s and starve the picture. The
  // encoder keeps its own start rate until the bitrates arrive.
  if (bitrate_ == 0) return;
  UpdateMinHistory(nowMs);
  if (lastReportMs_ >= 0 && static_cast<double>(nowMs - lastReportMs_) < 1.2 * kFeedbackIntervalMs) {
    const int32_t loss = lastFractionLoss_;
    if (loss <= thresholds_.networkGood) {
      const uint32_t base = minHistory_.front().second;
      bitrate_ = static_cast<uint32_t>(static_cast<float>(base) * thresholds_.speedUpRate + 0.5f) + 1000;
    } else if (loss <= thresholds_.networkBad) {
      // Holds.
    } else if (!decreasedSinceReport_ &&
               (lastDecreaseMs_ < 0 || nowMs - lastDecreaseMs_ >= kDecreaseIntervalMs + lastRttMs_)) {
      lastDecreaseMs_ = nowMs;
      const float factor = 512.0f - static_cast<float>(loss) * thresholds_.speedDownRate;
      bitrate_ = static_cast<uint32_t>(static_cast<double>(factor) * bitrate_ / 512.0);
      decreasedSinceReport_ = true;
    }
  }
  bitrate_ = Cap(bitrate_);
}

uint32_t SendSideBandwidthEstimator::Cap(uint32_t bitrate) const {
  // A good network lifts the receiver's cap; the configured limits always hold.
  if (!GoodNetwork() && bweIncoming_ > 0 && bitrate > bweIncoming_) bitrate = bweIncoming_;
  if (maxBitrate_ > 0 && bitrate > static_cast<uint32_t>(maxBitrate_)) bitrate = static_cast<uint32_t>(maxBitrate_);
  if (bitrate < static_cast<uint32_t>(minBitrate_)) {
    RTC_LOGW("Estimated available bandwidth %u kbps is below configured min bitrate %d kbps.", bitrate / 1000,
             minBitrate_ / 1000);
    bitrate = static_cast<uint32_t>(minBitrate_);
  }
  return bitrate;
}

// ---- SendBitrateController

SendBitrateController::SendBitrateController(KivoNetworkObserver* observer) : observer_(observer) {}

void SendBitrateController::setSendVideoBitrate(int32_t start, int32_t min, int32_t max) {
  RTC_LOGI("WebRtcVideoChannel2::SetSendVideoBitrate is start.");
  RTC_LOGI("start_br_bps:%d min_br_bps:%d max_br_bps:%d", start, min, max);
  std::lock_guard<std::mutex> r(reportMutex_);
  Changes changes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    RTC_LOGI("bitrate_config_, start_bitrate_bps:%d min_bitrate_bps:%d max_bitrate_bps:%d", start_, min_, max_);
    // Nothing changed: ignored. A start of 0 or less keeps the previous start.
    const bool same = configured_ && min == min_ && max == max_ && (start <= 0 || start == start_);
    if (!same) {
      if (start > 0) start_ = start;
      min_ = min;
      max_ = max;
      configured_ = true;
      estimator_.SetBitrates(start, min, max);
      changes = evaluate(-1);
    }
  }
  report(changes);
  RTC_LOGI("WebRtcVideoChannel2::SetSendVideoBitrate is finish.");
}

void SendBitrateController::setSendSideBweConfig(bool gccS, const int64_t* gccRtt, const float* gccLoss,
                                                 KivoBweThresholds thresholds) {
  RTC_LOGI("WebRtcVideoChannel2::SetSendSideBweConfig is start.");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    estimator_.SetSendSideConfig(gccS, gccRtt, gccLoss, thresholds);
  }
  RTC_LOGI("WebRtcVideoChannel2::SetSendSideBweConfig is finish.");
}

void SendBitrateController::OnReceivedEstimatedBitrate(uint32_t bitrateBps, bool peer, int64_t nowMs) {
  std::lock_guard<std::mutex> r(reportMutex_);
  Changes changes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (peer) {
      uint32_t value = bitrateBps;
      if (max_ > 0) value = std::min(value, static_cast<uint32_t>(max_));
      value = std::max(value, static_cast<uint32_t>(std::max(min_, 0)));
      estimator_.SetPeerBitrate(value);
      return;  // no estimate update, no notification
    }
    estimator_.UpdateReceiverEstimate(nowMs, bitrateBps);
    changes = evaluate(-1);
  }
  report(changes);
}

void SendBitrateController::OnReceiverReport(uint8_t fractionLoss, int64_t rttMs, int64_t nowMs) {
  std::lock_guard<std::mutex> r(reportMutex_);
  Changes changes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    estimator_.UpdateReceiverBlock(fractionLoss, rttMs, nowMs);
    changes = evaluate(-1);
  }
  report(changes);
}

void SendBitrateController::Process(int64_t nowMs) {
  std::lock_guard<std::mutex> r(reportMutex_);
  Changes changes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changes = evaluate(nowMs);
  }
  report(changes);
}

SendBitrateController::Changes SendBitrateController::evaluate(int64_t nowMs) {
  if (nowMs >= 0) estimator_.UpdateEstimate(nowMs);
  Changes c;
  const uint32_t bitrate = estimator_.bitrate();
  const uint8_t loss = estimator_.fractionLoss();
  const int64_t rtt = estimator_.rttMs();
  if (bitrate != 0 && (bitrate != lastBitrate_ || loss != lastLoss_ || rtt != lastRtt_)) {
    c.network = true;
    c.bitrate = bitrate;
    c.loss = loss;
    c.rtt = rtt;
    lastBitrate_ = bitrate;
    lastLoss_ = loss;
    lastRtt_ = rtt;
  }
  const uint32_t peer = estimator_.peerBitrate();
  if (peer != 0 && peer != lastPeerForwarded_) {
    c.peer = true;
    c.peerBitrate = peer;
    lastPeerForwarded_ = peer;
  }
  return c;
}

void SendBitrateController::report(const Changes& c) {
  if (!observer_) return;
  if (c.network) observer_->OnNetworkChanged(c.bitrate, c.loss, c.rtt);
  if (c.peer) observer_->OnPeerNetworkChanged(c.peerBitrate);
}

void SendBitrateController::Reset() {
  std::lock_guard<std::mutex> r(reportMutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  estimator_ = SendSideBandwidthEstimator();
  start_ = min_ = max_ = 0;
  configured_ = false;
  lastBitrate_ = 0;
  lastLoss_ = 0;
  lastRtt_ = -1;
  lastPeerForwarded_ = 0;
}

uint32_t SendBitrateController::peerBitrate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return estimator_.peerBitrate();
}

SendBitrateController::Snapshot SendBitrateController::snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  Snapshot s;
  s.bitrate = estimator_.bitrate();
  s.receiverEstimate = estimator_.receiverEstimate();
  s.peer = estimator_.peerBitrate();
  s.start = start_;
  s.min = min_;
  s.max = max_;
  s.fractionLoss = estimator_.fractionLoss();
  s.rttMs = estimator_.rttMs();
  s.goodNetwork = estimator_.GoodNetwork();
  return s;
}

// ---- KivoVideoSendTarget

KivoVideoSendTarget::KivoVideoSendTarget(uint32_t encoderMinBps, uint32_t encoderMaxBps, ToEncoder toEncoder)
    : encoderMin_(encoderMinBps), encoderMax_(encoderMaxBps), toEncoder_(std::move(toEncoder)) {}

void KivoVideoSendTarget::SetEncoderLimits(uint32_t minBps, uint32_t maxBps) {
  encoderMin_ = minBps;
  encoderMax_ = maxBps;
}

void KivoVideoSendTarget::OnPeerNetworkChanged(uint32_t bitrateBps) {
  const uint32_t raised = std::max(bitrateBps, encoderMin_);
  peerTargetBps_ = encoderMax_ > 0 ? std::min(raised, encoderMax_) : raised;
  const uint32_t target =
      encoderTargetRateBps_ == 0 ? peerTargetBps_ : std::min(peerTargetBps_, encoderTargetRateBps_);
  if (target == peerAppliedBps_) return;
  if (toEncoder_) toEncoder_(target, fractionLoss_, rttMs_);
  reportedTargetBps_ = target;
  peerAppliedBps_ = target;
  RTC_LOGW("VideoSendStreamImpl::OnPeerNetworkChanged:recevie peer targe bitreate:%u,encoder_target_rate_bps_: "
           "%u,peer_target_bps_:%u, finally encoder_target_bps:%u, this:%p",
           raised, encoderTargetRateBps_, peerTargetBps_, target, static_cast<void*>(this));
}

uint32_t KivoVideoSendTarget::OnBitrateUpdated(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs,
                                               int64_t) {
  // No video protection is negotiated: the whole bitrate is the encoder's.
  const uint32_t e = bitrateBps;
  encoderTargetRateBps_ = encoderMax_ > 0 ? std::min(e, encoderMax_) : e;
  const uint32_t target =
      peerTargetBps_ != 0 ? std::min(peerTargetBps_, encoderTargetRateBps_) : encoderTargetRateBps_;
  if (toEncoder_) toEncoder_(target, fractionLoss, rttMs);
  reportedTargetBps_ = target;
  RTC_LOGW("VideoSendStreamImpl::OnBitrateUpdated:gcc target bitreate%u,encoder_target_rate_bps_: %u,"
           "peer_target_bps_:%u, finally encoder_target_bps:%u,this: %p",
           bitrateBps, encoderTargetRateBps_, peerTargetBps_, target, static_cast<void*>(this));
  fractionLoss_ = fractionLoss;
  rttMs_ = rttMs;
  return bitrateBps - e;
}

}  // namespace kivo
