// One participant's tile of the mixed picture, in thousandths of the video frame. Value type.
#pragma once

#include <cstdint>

namespace kivo {

struct KivoEngineKitVideoLayoutItem {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace kivo
