// The codec-side types of the video path: codec settings, frame types, encoded images with their
// NAL-unit fragmentation, and the encoder's callback. Plain values; no threads of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivo {

// Codec result codes.
constexpr int32_t KIVO_CODEC_OK = 0;
constexpr int32_t KIVO_CODEC_ERROR = -1;
constexpr int32_t KIVO_CODEC_LEVEL_EXCEEDED = -2;
constexpr int32_t KIVO_CODEC_MEMORY = -3;
constexpr int32_t KIVO_CODEC_ERR_PARAMETER = -4;
constexpr int32_t KIVO_CODEC_UNINITIALIZED = -7;

// A codec name with its format parameters (what an SDP rtpmap and fmtp line carry).
struct KivoSdpVideoFormat {
  std::string name;
  std::map<std::string, std::string> parameters;
  bool operator==(const KivoSdpVideoFormat& o) const { return name == o.name && parameters == o.parameters; }
};

enum class KivoVideoCodecType { kGeneric = 0, kH264 = 1, kVP8 = 2 };

// Bit rates in kbit/s.
struct KivoVideoCodec {
  KivoVideoCodecType codecType = KivoVideoCodecType::kH264;
  int32_t width = 0;
  int32_t height = 0;
  int32_t startBitrate = 0;
  int32_t targetBitrate = 0;
  int32_t maxBitrate = 0;
  int32_t minBitrate = 0;
  int32_t qpMax = 56;
  float maxFramerate = 0;
  // The H.264 key-frame interval in milliseconds.
  int32_t keyFrameInterval = 3000;
};

enum class KivoFrameType { kEmptyFrame = 0, kVideoFrameKey = 3, kVideoFrameDelta = 4 };

enum class KivoPacketizationMode { kNonInterleaved = 0, kSingleNalUnit = 1 };

struct KivoEncodedImage {
  uint8_t* buffer = nullptr;
  size_t length = 0;
  size_t size = 0;
  int32_t encodedWidth = 0;
  int32_t encodedHeight = 0;
  uint32_t timestamp = 0;
  int64_t ntpTimeMs = 0;
  int64_t captureTimeMs = 0;
  int32_t rotation = 0;
  KivoFrameType frameType = KivoFrameType::kVideoFrameDelta;
  int32_t qp = -1;
};

struct KivoCodecSpecificInfo {
  KivoVideoCodecType codecType = KivoVideoCodecType::kH264;
  KivoPacketizationMode packetizationMode = KivoPacketizationMode::kSingleNalUnit;
};

// One entry per NAL unit: offset of its payload (after the start code) in the image buffer, its
// length, its type byte and a time difference.
struct KivoFragmentationHeader {
  std::vector<size_t> fragmentationOffset;
  std::vector<size_t> fragmentationLength;
  std::vector<uint8_t> fragmentationPlType;
  std::vector<int32_t> fragmentationTimeDiff;
  size_t size() const { return fragmentationOffset.size(); }
};

class KivoEncodedImageCallback {
 public:
  virtual int32_t OnEncodedImage(const KivoEncodedImage& image, const KivoCodecSpecificInfo& info,
                                 const KivoFragmentationHeader& fragmentation) = 0;

 protected:
  ~KivoEncodedImageCallback() = default;
};

}  // namespace kivo
