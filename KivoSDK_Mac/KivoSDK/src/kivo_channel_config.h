// The engine's channel record, its mixed-video layout and its push settings. Value types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

struct KivoLayoutItem {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::string uid;
};

struct KivoVideoLayout {
  std::vector<KivoLayoutItem> items;
  int32_t bgColor = 0;
};

struct KivoBroadcastConfig {
  std::string rtmpUrl;
  int32_t bitrate = 0;
};

struct KivoChannelConfig {
  std::string channelId;
  std::string callType;
  int32_t allowVideo = 0;
  std::string outerBizId;
  bool isBroadcaster = false;
  int32_t width = 360;
  int32_t height = 640;
  int32_t fps = 20;
  int32_t bitrate = 0;
  std::string rtmpUrl;
  int32_t minBitrate = 0;
  KivoVideoLayout layout;
};

}  // namespace kivo
