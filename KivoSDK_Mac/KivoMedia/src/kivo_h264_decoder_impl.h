// The H.264 decoder on libavcodec: Annex B access units in, tight I420 frames out (padded
// strides are repacked), two slice threads, the decoded size logged once per 301 frames.
// Threads: one thread drives an instance; libavcodec runs its slice threads.
#pragma once

#include "kivo_video_codec.h"
#include "kivo_video_frame.h"

#include <cstdint>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kivo {

class H264DecoderImpl {
 public:
  using DecodedCallback = std::function<void(const KivoVideoFrame& frame)>;

  H264DecoderImpl();
  H264DecoderImpl(const H264DecoderImpl&) = delete;
  H264DecoderImpl& operator=(const H264DecoderImpl&) = delete;
  H264DecoderImpl(H264DecoderImpl&&) = delete;
  H264DecoderImpl& operator=(H264DecoderImpl&&) = delete;
  ~H264DecoderImpl();

  int32_t InitDecode(const KivoVideoCodec* settings, int32_t numberOfCores);
  int32_t RegisterDecodeCompleteCallback(DecodedCallback callback);
  // One access unit; timestampUs goes with the decoded frame.
  int32_t Decode(const uint8_t* data, size_t length, int64_t timestampUs);
  int32_t Release();
  const char* ImplementationName() const { return "FFmpeg"; }
  int32_t threadCount() const;

 private:
  void countDecoded();

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  DecodedCallback callback_;
  int32_t decodedFrames_ = 0;
};

}  // namespace kivo
