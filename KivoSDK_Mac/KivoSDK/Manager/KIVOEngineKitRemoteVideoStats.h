// The received video of one statistics report. Value type.
#pragma once

#include <cstdint>

namespace kivo {

struct KIVOEngineKitRemoteVideoStats {
  int32_t delay = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t receivedBitrate = 0;
  int32_t receivedFrameRate = 0;
};

}  // namespace kivo
