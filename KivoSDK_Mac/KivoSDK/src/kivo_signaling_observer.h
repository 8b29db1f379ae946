// Receiver of incoming signalling envelopes. Threads: called on the thread that delivers
// incoming signalling.
#pragma once

#include <string>

namespace kivo {

class KivoSignalingObserver {
 public:
  virtual int onReceiveMessage(const std::string& message) = 0;
  virtual ~KivoSignalingObserver() = default;
};

}  // namespace kivo
