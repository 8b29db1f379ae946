// What a join reply and a user-list reply yield. Value types.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

// Filled from one object of a join reply's turnServers array; a member that is missing gives an
// empty string.
struct KivoTurnServer {
  std::string address;
  std::string username;
  std::string password;
};

// One entry per object in a userList reply; members that are absent are empty.
struct KivoChannelUser {
  std::string appId;
  std::string userId;
  std::string deviceId;
  std::string networkType;
  std::string systemVersion;
  std::string osVersion;
};

// Bitrates the server did not name are 0 ("not set"); the engine then keeps its own.
struct KivoJoinChannelResult {
  std::string errorMsg;
  std::string outerBizId;
  std::string userId;
  std::vector<KivoTurnServer> turnServers;
  int32_t thresholdNetworkGood = 5;
  int32_t thresholdNetworkBad = 26;
  float gccSpeedUpRate = 1.08f;
  float gccSpeedDownRate = 1.0f;
  // ReadDynamicConfig first sets this to maxBitrate and then overrides it with startBitrate when
  // that is present.
  int32_t startBitrate = 0;
  int32_t minBitrate = 0;
  int32_t maxBitrate = 0;
  int32_t hwEncodeToFpsPercentage = 90;
  int32_t networkLevel1 = 1200000;
  int32_t fpsLevel1 = 22;
  int32_t networkLevel2 = 1100000;
  int32_t fpsLevel2 = 20;
  int32_t networkLevel3 = 1000000;
  int32_t fpsLevel3 = 17;
  int32_t gop2 = 2;
  // A present "gccS" value other than "1" turns this default off.
  bool gccS = true;
  // -1 marks an index the server did not send; ReadDynamicConfig overwrites only the indexes it
  // finds.
  std::array<int64_t, 10> gccRtt{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<float, 10> gccLoss{-1.f, -1.f, -1.f, -1.f, -1.f, -1.f, -1.f, -1.f, -1.f, -1.f};
  int32_t fps = 25;
  int32_t anack = 0;
  int32_t afec = 0;
  int32_t afecrate = 100;
  bool dapt = false;
  int32_t vmi = 10;
  int32_t ffmf = 4;
  int32_t ffmt = 0;
  bool enqp = false;
  bool encpu = false;
  int32_t maxqp = 39;
  int32_t minqp = 28;
  int32_t ns = 5;
};

}  // namespace kivo
