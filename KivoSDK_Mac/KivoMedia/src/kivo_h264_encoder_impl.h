// The H.264 encoder on x264: a low-latency configuration, average-bitrate control rescaled to
// the frame rate that really arrives, key frames on request or after an interval, and one
// fragmentation entry per NAL unit.
// Threads: one thread drives an instance (init, rates, encode, release); x264 runs its own.
#pragma once

#include "kivo_video_codec.h"
#include "kivo_video_frame.h"

#include <x264.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kivo {

class H264EncoderImpl {
 public:
  // The codec's format parameters decide the packetization mode ("packetization-mode" "1":
  // non-interleaved, else single NAL unit).
  explicit H264EncoderImpl(const KivoSdpVideoFormat& format);
  H264EncoderImpl(const H264EncoderImpl&) = delete;
  H264EncoderImpl& operator=(const H264EncoderImpl&) = delete;
  H264EncoderImpl(H264EncoderImpl&&) = delete;
  H264EncoderImpl& operator=(H264EncoderImpl&&) = delete;
  ~H264EncoderImpl();

  int32_t InitEncode(const KivoVideoCodec* settings, int32_t numberOfCores, size_t maxPayloadSize);
  int32_t RegisterEncodeCompleteCallback(KivoEncodedImageCallback* callback);
  int32_t Release();
  int32_t Encode(const KivoVideoFrame& frame, const std::vector<KivoFrameType>* frameTypes);
  int32_t SetChannelParameters(uint32_t, int64_t) { return 0; }
  // Total bits per second; frame rate in frames per second.
  int32_t SetRateAllocation(uint32_t totalBitrateBps, uint32_t framerate);
  int32_t SetPeriodicKeyFrames(bool enable);
  const char* ImplementationName() const { return "X264"; }

  // While set, the encode time is compared with the frame interval every 5000 ms.
  void setCpuOveruseDetection(bool enabled) { overuseDetection_ = enabled; }

  // What the tests read back.
  const x264_param_t& parameters() const { return params_; }
  bool initialized() const { return initialized_; }
  KivoPacketizationMode packetizationMode() const { return packetizationMode_; }
  size_t encodedBufferSize() const { return encodedBuffer_.size(); }
  // The clock in milliseconds (the stack's 32-bit clock); tests replace it.
  void setClockForTests(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

  // The thread count for a picture size and core count.
  static int32_t NumberOfThreads(int32_t width, int32_t height, int32_t cores);

 private:
  void checkOveruse(int64_t encodeUs);

  x264_t* encoder_ = nullptr;
  x264_param_t params_{};
  x264_picture_t picture_{};
  bool initialized_ = false;
  int32_t width_ = 0, height_ = 0;
  float maxFrameRate_ = 0;
  int32_t targetBps_ = 0, maxBps_ = 0;
  int32_t keyFrameIntervalMs_ = 0;
  bool periodicKeyFrames_ = false;
  uint32_t lastKeyFrameMs_ = 0;
  KivoPacketizationMode packetizationMode_ = KivoPacketizationMode::kSingleNalUnit;
  int32_t numberOfCores_ = 1;
  std::vector<uint8_t> encodedBuffer_;
  KivoEncodedImage encodedImage_;
  KivoEncodedImageCallback* callback_ = nullptr;
  int32_t framesSinceLog_ = 0;
  std::function<int64_t()> nowMs_;
  bool overuseDetection_ = false;
  int64_t overuseWindowStartMs_ = 0;
  int64_t overuseEncodeUs_ = 0;
  int32_t overuseFrames_ = 0;
};

}  // namespace kivo
