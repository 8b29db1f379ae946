/*
 * Tick samples the stream's rates, logs them and shows at most one round of toasts per spacing
 * interval. Toasts are counted in the ProcessState, which may be shared by every check. After
 * enough ticks it reports stuck or not on each tick. rates must be non-null, since Tick
 * dereferences it.
 */
#include "PerformanceCheck.h"

#include <obs.h>

PerformanceCheck::ProcessState& PerformanceCheck::SharedProcessState() {
  // Function-local static, created on first use and shared by each check built with the default
  // state.
  static ProcessState state;
  return state;
}

PerformanceCheck::PerformanceCheck(FrameRateSource* rates, Sinks sinks, ProcessState* state)
    : rates(rates), sinks(std::move(sinks)), state(state) {}

void PerformanceCheck::Tick() {
  rates->ProcessFrameRate();
  const double total = rates->GetTotalFrameRate();
  const double lag = rates->GetLagFrameRate();
  const double drop = rates->GetDropFrameRate();
  const double skip = rates->GetSkipFrameRate();
  const double drawn = rates->GetDrawnFrameRate();
  blog(LOG_INFO,
       "check frame rate: total_frame_rate:%lf, lag_frame_rate:%lf, drop_frame_rate:%lf, skip_frame_rate:%lf, "
       "drawn_frame_rate:%lf",
       total, lag, drop, skip, drawn);

  // Strict comparisons: a rate that is not a number never counts.
  if (tickCount >= kFirstToastTick && sinks.nowNs() - lastToastTime > kToastSpacingNs) {
    bool toasted = false;
    if (skip > kSkipLimit || lag > kLagLimit || drawn < kDrawnMinimum) {
      if (lag > kLagLimit) state->lagReported = true;
      if (skip > kSkipLimit) state->skipOrDropReported = true;
      sinks.showToast("Sorvi.PerformanceToast");
      toasted = true;
    }
    if (drop > kDropLimit) {
      state->skipOrDropReported = true;
      sinks.showToast("Sorvi.ToastNetworkPoor");
      toasted = true;
    }
    // Both toasts in one tick count as a single toast for stuckToastCount.
    if (toasted) {
      lastToastTime = sinks.nowNs();
      state->stuckToastCount++;
    }
  }

  tickCount++;
  blog(LOG_INFO, "check frame rate tick count %d", tickCount);

  if (tickCount >= kFirstReportTick) {
    // Stuck is reported only while the shared count equals kStuckToastCount exactly; a sixth toast
    // reports not stuck again.
    if (state->stuckToastCount == kStuckToastCount)
      sinks.reportStuck(true, state->lagReported, state->skipOrDropReported, 0);
    else
      sinks.reportStuck(false, 0, 0, 0);
  }
}
