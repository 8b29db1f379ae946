// Where outgoing signalling leaves the library (the engine handler passes it to the host).
// Threads: called on the thread that sends the request; the bytes are valid during the call.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

class KivoSignalingSendHandler {
 public:
  virtual void onSendingSignalingMessage(const std::string& cmd, const std::string& channelId,
                                         const std::string& seqId, const std::string& fansId, const uint8_t* data,
                                         int32_t length) = 0;

 protected:
  virtual ~KivoSignalingSendHandler() = default;
};

}  // namespace kivo
