// Summary of one statistics period, what the host's statistics callback is built from. Value type.
#pragma once

#include <cstdint>

namespace kivo {

struct KivoLocalVideoStats {
  uint64_t sentBitrate = 0;
  uint64_t sentFrameRate = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct KivoRemoteVideoStats {
  int32_t delay = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t receivedBitrate = 0;
  int32_t receivedFrameRate = 0;
};

struct KivoAudioLevelStats {
  uint32_t levelBeforeProcess = 0;
  uint32_t levelAfterProcess = 0;
  uint32_t levelOutput = 0;
};

struct KivoStatsSummary {
  int64_t duration = 0;
  uint64_t txBytes = 0;
  uint64_t rxBytes = 0;
  uint16_t txKBitRate = 0;
  uint16_t rxKBitRate = 0;
  KivoLocalVideoStats localVideo;
  KivoRemoteVideoStats remoteVideo;
  KivoAudioLevelStats audio;
};

}  // namespace kivo
