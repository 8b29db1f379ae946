/*
 * Picks where one prober result goes by its first target's set: TURN-speed probes go to the usage
 * reporter, everything else to the message manager, and a null destination drops the result.
 */
#include "kivo_ping_result_router.h"

#include "kivo_log.h"

namespace kivo {

void KivoPingResultRouter::route(const KivoPingRequest& result) {
  if (result.targets.empty()) {
    KLOGW("KivoNativeEngineImpl::onPingResult kind %d measured no host", result.kind);
    if (result.kind == 0 && message_) message_->reportTestSpeed(result);
    return;
  }
  if (result.targets.front().set == kTurnSpeedSet) {
    if (reporter_) reporter_->BuildPingReport(result);
  } else if (message_) {
    message_->reportTestSpeed(result);
  }
}

}  // namespace kivo
