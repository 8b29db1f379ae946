// Parameters of one outgoing signalling message, and the host's report callbacks. Value types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

struct KivoSignalingParams {
  std::string requestId;
  std::string channelId;
  std::string fansId;
  std::vector<uint8_t> data;  // the compressed envelope
  int32_t timeout = 2;
};

// The host calls one of them once per hand-over, on any thread, at any time.
using KivoSignalingSuccess = std::function<void(const KivoSignalingParams&)>;
using KivoSignalingError = std::function<void(const KivoSignalingParams&, const std::string& error)>;

}  // namespace kivo
