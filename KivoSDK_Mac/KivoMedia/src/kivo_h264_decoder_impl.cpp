/*
 * Decodes H.264 units with libavcodec and hands I420 frames to a registered callback. InitDecode
 * must run before Decode: it releases earlier state, opens a two-thread slice decoder and
 * allocates one reused frame and packet. Release frees all three and is called by the destructor
 * and on every InitDecode failure. Decode sends one unit, then drains every frame that is ready.
 * 4:2:0 frames are copied, 4:4:4 and 4:2:2 frames are converted with libyuv, and the size is
 * logged once every 301 decoded frames.
 */
#include "kivo_h264_decoder_impl.h"

#include "kivo_rtc_log.h"

#include <libyuv.h>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace kivo {

H264DecoderImpl::H264DecoderImpl() { RTC_LOGI("Creating H264DecoderImpl."); }

H264DecoderImpl::~H264DecoderImpl() { Release(); }

int32_t H264DecoderImpl::InitDecode(const KivoVideoCodec* settings, int32_t) {
  if (!settings || settings->codecType != KivoVideoCodecType::kH264) return KIVO_CODEC_ERR_PARAMETER;
  // Releasing first lets InitDecode be called again without leaking the previous context.
  Release();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return KIVO_CODEC_ERROR;
  context_ = avcodec_alloc_context3(codec);
  if (!context_) return KIVO_CODEC_MEMORY;
  context_->thread_count = 2;
  context_->thread_type = FF_THREAD_SLICE;
  // The size is only a hint; the decoder takes the real size from the stream.
  if (settings->width > 0 && settings->height > 0) {
    context_->coded_width = settings->width;
    context_->coded_height = settings->height;
  }
  RTC_LOGI("InitDecode, i_threads:%d width:%d height:%d maxFramerate:%g", context_->thread_count, settings->width,
           settings->height, static_cast<double>(settings->maxFramerate));
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    // Release leaves context_ null, so later Decode calls return KIVO_CODEC_UNINITIALIZED.
    Release();
    return KIVO_CODEC_ERROR;
  }
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) {
    Release();
    return KIVO_CODEC_MEMORY;
  }
  decodedFrames_ = 0;
  return KIVO_CODEC_OK;
}

int32_t H264DecoderImpl::threadCount() const { return context_ ? context_->thread_count : 0; }

int32_t H264DecoderImpl::RegisterDecodeCompleteCallback(DecodedCallback callback) {
  callback_ = std::move(callback);
  return KIVO_CODEC_OK;
}

int32_t H264DecoderImpl::Decode(const uint8_t* data, size_t length, int64_t timestampUs) {
  if (!context_) return KIVO_CODEC_UNINITIALIZED;
  if (!data || length == 0) return KIVO_CODEC_ERR_PARAMETER;
  // libavcodec reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the end: the unit is copied
  // into a zero-padded buffer.
  if (av_new_packet(packet_, static_cast<int>(length)) < 0) return KIVO_CODEC_MEMORY;
  std::memcpy(packet_->data, data, length);
  // pts travels through libavcodec to frame_->pts, which becomes the output frame's timestamp.
  packet_->pts = timestampUs;
  int result = avcodec_send_packet(context_, packet_);
  // The packet's buffer is released right after sending, so packet_ is empty again for the next
  // call.
  av_packet_unref(packet_);
  if (result < 0) return KIVO_CODEC_ERROR;
  // Draining every ready frame here means the next send finds the decoder ready for input.
  while ((result = avcodec_receive_frame(context_, frame_)) == 0) {
    if (frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P) {
      KivoVideoFrame out;
      // libavcodec pads its rows: the frame is repacked tight.
      out.buffer = KivoI420Buffer::Copy(frame_->width, frame_->height, frame_->data[0], frame_->linesize[0],
                                        frame_->data[1], frame_->linesize[1], frame_->data[2], frame_->linesize[2]);
      out.timestampUs = frame_->pts;
      countDecoded();
      if (callback_) callback_(out);
    } else if (frame_->format == AV_PIX_FMT_YUV444P || frame_->format == AV_PIX_FMT_YUVJ444P ||
               frame_->format == AV_PIX_FMT_YUV422P || frame_->format == AV_PIX_FMT_YUVJ422P) {
      // Streams in other chroma formats (odd sizes need 4:4:4) are brought to I420.
      KivoVideoFrame out;
      // A fresh buffer at the frame's size; chroma is downsampled into it.
      auto buffer = std::make_shared<KivoI420Buffer>(frame_->width, frame_->height);
      const bool full = frame_->format == AV_PIX_FMT_YUV444P || frame_->format == AV_PIX_FMT_YUVJ444P;
      (full ? libyuv::I444ToI420 : libyuv::I422ToI420)(
          frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1], frame_->data[2],
          frame_->linesize[2], buffer->mutableY(), buffer->strideY(), buffer->mutableU(), buffer->strideU(),
          buffer->mutableV(), buffer->strideV(), frame_->width, frame_->height);
      out.buffer = buffer;
      out.timestampUs = frame_->pts;
      countDecoded();
      if (callback_) callback_(out);
    } else {
      // Frames in other formats are dropped: they are not counted and no callback runs.
      RTC_LOGE("H264DecoderImpl unexpected picture format %d", frame_->format);
    }
    // Unref so the same frame_ can take the next received picture.
    av_frame_unref(frame_);
  }
  // EAGAIN (more input needed) and EOF both end a normal drain; any other negative code is an
  // error.
  return (result == AVERROR(EAGAIN) || result == AVERROR_EOF) ? KIVO_CODEC_OK : KIVO_CODEC_ERROR;
}

void H264DecoderImpl::countDecoded() {
  // The counter goes from 0 to 300, then the next frame logs and resets it, so every 301st frame
  // logs.
  if (decodedFrames_ == 300) {
    RTC_LOGI("H264 decoding, width:%d height:%d", frame_->width, frame_->height);
    decodedFrames_ = 0;
  } else {
    ++decodedFrames_;
  }
}

int32_t H264DecoderImpl::Release() {
  // The libavcodec free functions null the pointers, so Release may run repeatedly.
  if (context_) avcodec_free_context(&context_);
  if (frame_) av_frame_free(&frame_);
  if (packet_) av_packet_free(&packet_);
  return KIVO_CODEC_OK;
}

}  // namespace kivo
