/*
 * Wraps one libavcodec MJPEG decoder context with a reusable packet and frame. Decode feeds one
 * compressed picture and takes one frame back. It maps the frame's pixel format to a libobs planar
 * YUV format and range, hands the planes to the callback, then releases the frame.
 */
#include "sources/mjpeg_decoder.h"

#include <media-io/video-io.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace sorvi_plugins {

MjpegDecoder::MjpegDecoder() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  if (!codec) return;
  ctx_ = avcodec_alloc_context3(codec);
  if (ctx_ && avcodec_open2(ctx_, codec, nullptr) < 0) avcodec_free_context(&ctx_);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
}

MjpegDecoder::~MjpegDecoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&ctx_);
}

bool MjpegDecoder::Decode(const uint8_t* data, size_t size,
                          const std::function<void(const DecodedPicture&)>& done) {
  // The 256 MiB cap (1 << 28) also keeps the size within the int that the packet stores.
  if (!ctx_ || !frame_ || !packet_ || !data || size == 0 || size > (1u << 28)) return false;
  // The packet borrows the camera's buffer; libavcodec only reads it.
  packet_->data = const_cast<uint8_t*>(data);
  packet_->size = int(size);
  const bool sent = avcodec_send_packet(ctx_, packet_) >= 0;
  // Cleared so the packet does not keep pointing at the caller's buffer after the call.
  packet_->data = nullptr;
  packet_->size = 0;
  if (!sent || avcodec_receive_frame(ctx_, frame_) < 0) return false;
  DecodedPicture pic = {};
  pic.full_range = true;
  switch (frame_->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV420P: pic.format = VIDEO_FORMAT_I420; break;
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV422P: pic.format = VIDEO_FORMAT_I422; break;
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV444P: pic.format = VIDEO_FORMAT_I444; break;
    default:
      av_frame_unref(frame_);
      return false;
  }
  // The YUVJ formats are full range by definition; plain YUV formats take the range the decoder
  // reports.
  if (frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUV422P ||
      frame_->format == AV_PIX_FMT_YUV444P)
    pic.full_range = frame_->color_range == AVCOL_RANGE_JPEG;
  for (int i = 0; i < 3; ++i) {
    pic.planes[i] = frame_->data[i];
    pic.linesizes[i] = uint32_t(frame_->linesize[i]);
  }
  pic.width = uint32_t(frame_->width);
  pic.height = uint32_t(frame_->height);
  done(pic);
  av_frame_unref(frame_);
  return true;
}

}  // namespace sorvi_plugins
