// The audio levels of one statistics report. Value type.
#pragma once

#include <cstdint>

namespace kivo {

struct KIVOEngineKitAudioLevelStats {
  uint32_t levelBeforeProcess = 0;
  uint32_t levelAfterProcess = 0;
  uint32_t levelOutput = 0;
};

}  // namespace kivo
