// The sent video of one statistics report. Value type.
#pragma once

#include <cstdint>

namespace kivo {

struct KIVOEngineKitLocalVideoStats {
  uint64_t sentBitrate = 0;
  uint64_t sentFrameRate = 0;
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace kivo
