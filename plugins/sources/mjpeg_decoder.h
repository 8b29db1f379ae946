// Decodes Motion-JPEG pictures (as USB cameras deliver them) with libavcodec.
// Threads: one caller at a time (the camera's capture thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace sorvi_plugins {

struct DecodedPicture {
  uint8_t* planes[3];
  uint32_t linesizes[3];
  uint32_t width, height;
  int format;       // libobs enum video_format (I420, I422 or I444)
  bool full_range;  // JPEG pictures are full range
};

class MjpegDecoder {
 public:
  MjpegDecoder();
  ~MjpegDecoder();
  MjpegDecoder(const MjpegDecoder&) = delete;
  MjpegDecoder& operator=(const MjpegDecoder&) = delete;
  MjpegDecoder(MjpegDecoder&&) = delete;
  MjpegDecoder& operator=(MjpegDecoder&&) = delete;

  // Decodes one picture; `done` sees it only during the call. False when the
  // data is not a decodable JPEG in a planar 4:2:0, 4:2:2 or 4:4:4 layout.
  bool Decode(const uint8_t* data, size_t size, const std::function<void(const DecodedPicture&)>& done);

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace sorvi_plugins
