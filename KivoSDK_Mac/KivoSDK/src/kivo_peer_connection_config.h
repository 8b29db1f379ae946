// TURN servers and the server's dynamic configuration handed to the media engine. Value type.
#pragma once

#include "kivo_join_channel_result.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kivo {

// Copied whole as a value; the bitrates, anack, afec and ffmt start at 0, the ten slots of gccRtt
// and gccLoss each start at -1, and the remaining fields start at the fixed non-zero values shown.
struct KivoPeerConnectionConfig {
  std::vector<KivoTurnServer> turnServers;
  int32_t startBitrate = 0;
  int32_t minBitrate = 0;
  int32_t maxBitrate = 0;
  int32_t gop2 = 2;
  bool gccS = true;
  std::array<int64_t, 10> gccRtt{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<float, 10> gccLoss{-1.f, -1.f, -1.f, -1.f, -1.f, -1.f, -1.f, -1.f, -1.f, -1.f};
  int32_t kivoThresholdNetworkGood = 5;
  int32_t kivoThresholdNetworkBad = 26;
  float kivoGccSpeedUpRate = 1.08f;
  float kivoGccSpeedDownRate = 1.0f;
  int32_t fps = 25;
  int32_t anack = 0;
  int32_t afec = 0;
  int32_t afecrate = 100;
  int32_t ffmf = 4;
  int32_t ffmt = 0;
  bool enqp = false;
  bool encpu = false;
  int32_t maxqp = 39;
  int32_t minqp = 28;
  int32_t ns = 5;
};

}  // namespace kivo
