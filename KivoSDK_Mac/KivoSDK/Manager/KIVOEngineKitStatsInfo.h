// One statistics report handed to the delegate. Value type (the nested records are owned).
#pragma once

#include "KIVOEngineKitAudioLevelStats.h"
#include "KIVOEngineKitLocalVideoStats.h"
#include "KIVOEngineKitRemoteVideoStats.h"

#include <cstdint>

namespace kivo {

struct KIVOEngineKitStatsInfo {
  int64_t duration = 0;
  uint64_t txBytes = 0;
  uint64_t rxBytes = 0;
  uint16_t txKBitRate = 0;
  uint16_t rxKBitRate = 0;
  KIVOEngineKitLocalVideoStats localVideoStats;
  KIVOEngineKitRemoteVideoStats remoteVideoStats;
  KIVOEngineKitAudioLevelStats audioLevelStats;
};

}  // namespace kivo
