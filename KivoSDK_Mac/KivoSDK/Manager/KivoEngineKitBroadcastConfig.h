// Push configuration of the mixed stream. Value type.
#pragma once

#include <cstdint>
#include <string>

namespace kivo {

struct KivoEngineKitBroadcastConfig {
  std::string rtmpUrl;
  int32_t bitrate = 0;
};

}  // namespace kivo
