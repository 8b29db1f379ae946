// Durations of the signalling timers. Tests shorten them; the product keeps the defaults.
// Threads: read by any thread; set only while no timer runs.
#pragma once

#include <chrono>

namespace kivo {

struct KivoTiming {
  std::chrono::milliseconds joinTimeout{15000};
  std::chrono::milliseconds leaveTimeout{15000};
  std::chrono::milliseconds replyTimeout{15000};
  // Length of one second of the call timeout.
  std::chrono::milliseconds callSecond{1000};
  // How long the caller of an unanswered incoming call is remembered.
  std::chrono::milliseconds pendingCallLifetime{120000};
  // The media engine's bound on gathering without any candidate after a description.
  std::chrono::milliseconds gatheringTimeout{10000};
  // Silence from the far end (no RTP or RTCP) after which the media engine reports the path
  // disconnected, and then failed (RTCP alone comes every 2.5 to 7.5 s).
  std::chrono::milliseconds farEndSilenceDisconnected{8000};
  std::chrono::milliseconds farEndSilenceFailed{16000};
  // The media engine's statistics period (the rates still count it as 3 s).
  std::chrono::milliseconds statsPeriod{3000};
  // Test hook: timer threads refuse to start.
  bool failTimerThreadStarts = false;
};

KivoTiming KivoGetTiming();
void KivoSetTimingForTests(const KivoTiming& timing);
void KivoResetTiming();

}  // namespace kivo
