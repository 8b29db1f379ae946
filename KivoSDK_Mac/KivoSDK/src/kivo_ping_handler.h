// Receiver of speed-test results. Threads: called on the prober's worker thread.
#pragma once

#include "kivo_ping_types.h"

namespace kivo {

class KivoPingHandler {
 public:
  virtual void onPingResult(const KivoPingRequest& result) = 0;

 protected:
  virtual ~KivoPingHandler() = default;
};

}  // namespace kivo
