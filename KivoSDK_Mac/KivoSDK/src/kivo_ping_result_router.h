// Sends a prober's result where the engine reports it: TURN-server probes ("TURNSPEED") to the
// usage report, speed tests the server asked for back to the server.
// Threads: route runs on the prober's worker thread; the targets must outlive the router.
#pragma once

#include "kivo_message_mgr.h"
#include "kivo_ping_types.h"
#include "kivo_qm_reporter.h"

namespace kivo {

class KivoPingResultRouter {
 public:
  static constexpr const char* kTurnSpeedSet = "TURNSPEED";

  KivoPingResultRouter(KivoQmReporter* reporter, KivoMessageMgr* message) : reporter_(reporter), message_(message) {}
  KivoPingResultRouter(const KivoPingResultRouter&) = delete;
  KivoPingResultRouter& operator=(const KivoPingResultRouter&) = delete;
  KivoPingResultRouter(KivoPingResultRouter&&) = delete;
  KivoPingResultRouter& operator=(KivoPingResultRouter&&) = delete;

  // A pass that measured no host (no socket could be opened) is reported to the server
  // without hosts when it was a server speed test (kind 0), and not at all otherwise.
  void route(const KivoPingRequest& result);

 private:
  KivoQmReporter* const reporter_;
  KivoMessageMgr* const message_;
};

}  // namespace kivo
