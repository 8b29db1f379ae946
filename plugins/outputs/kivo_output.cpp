/*
 * Implements the raw output "kivo_output". It asks libobs to convert the canvas video to I420 and
 * the audio to 16-bit samples at the mix rate and speaker layout. It then forwards each frame to
 * the link-mic emit calls. Start fixes both conversions and caches the size and audio format that
 * Video and Audio use, so it must run before any frame arrives. Video repacks the three planes
 * into one reused buffer with no row padding. Audio passes the sample buffer through unchanged,
 * together with its byte stride.
 */
#include "outputs/kivo_output.h"

#include <obs-module.h>

#include <cstring>
#include <vector>

#include "obs-additions-emit.h"

namespace sorvi_plugins {
namespace {

class KivoOutput {
 public:
  // output_ is not owned. The instance lives from the type's create callback to its destroy
  // callback.
  explicit KivoOutput(obs_output_t* output) : output_(output) {}
  KivoOutput(const KivoOutput&) = delete;
  KivoOutput& operator=(const KivoOutput&) = delete;
  KivoOutput(KivoOutput&&) = delete;
  KivoOutput& operator=(KivoOutput&&) = delete;

  bool Start() {
    video_t* video = obs_get_video();
    audio_t* audio = obs_get_audio();
    // Without a running video or audio mix there is nothing to convert, so start fails before any
    // output state is touched.
    if (!video || !audio) return false;
    const struct video_output_info* voi = video_output_get_info(video);
    struct video_scale_info vconv = {};
    vconv.format = VIDEO_FORMAT_I420;
    vconv.width = voi->width;
    vconv.height = voi->height;
    vconv.range = voi->range;
    vconv.colorspace = voi->colorspace;
    // The conversions are set before data capture begins, so the first frame already arrives as
    // I420 at the canvas size.
    obs_output_set_video_conversion(output_, &vconv);
    struct audio_convert_info aconv = {};
    aconv.samples_per_sec = audio_output_get_sample_rate(audio);
    aconv.format = AUDIO_FORMAT_16BIT;
    aconv.speakers = audio_output_get_info(audio)->speakers;
    obs_output_set_audio_conversion(output_, &aconv);
    width_ = int(voi->width);
    height_ = int(voi->height);
    channels_ = int(audio_output_get_channels(audio));
    sample_rate_ = int(aconv.samples_per_sec);
    // The capability check comes before the log line and the capture start, so a refused start
    // begins nothing.
    if (!obs_additions_output_can_begin_data_capture(output_, 0)) return false;
    blog(LOG_INFO, "[kivo_output] %dx%d I420, %d Hz %d channels 16-bit", width_, height_,
         sample_rate_, channels_);
    return obs_additions_output_begin_data_capture(output_, 0);
  }

  void Stop() { obs_additions_output_end_data_capture(output_); }

  void Video(struct video_data* frame) {
    // The chroma planes are half size, rounded up: a 1281x721 canvas gives 641x361 chroma planes.
    int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    size_t y_size = size_t(width_) * size_t(height_);
    size_t c_size = size_t(cw) * size_t(ch);
    // Y, U and V lie back to back in one buffer. For 1920x1080 that is 2073600 + 2 * 518400 =
    // 3110400 bytes. The buffer is resized on every frame but keeps its capacity, so frames of a
    // steady size do not reallocate.
    picture_.resize(y_size + 2 * c_size);
    uint8_t* planes[3] = {picture_.data(), picture_.data() + y_size,
                          picture_.data() + y_size + c_size};
    CopyPlane(planes[0], width_, frame->data[0], frame->linesize[0], width_, height_);
    CopyPlane(planes[1], cw, frame->data[1], frame->linesize[1], cw, ch);
    CopyPlane(planes[2], cw, frame->data[2], frame->linesize[2], cw, ch);
    obs_additions_emit_kivo_video(output_, planes, width_, height_, frame->timestamp);
  }

  void Audio(struct audio_data* data) {
    // The samples are interleaved 16-bit values, so one frame spans 2 bytes per channel. Stereo
    // gives a stride of 4.
    obs_additions_emit_kivo_audio(output_, data->data[0], int(data->frames), 2 * channels_,
                                  channels_, sample_rate_, data->timestamp);
  }

 private:
  static void CopyPlane(uint8_t* dst, int dst_stride, const uint8_t* src, uint32_t src_stride,
                        int width, int height) {
    // The destination stride always equals the row width here. When the source rows carry no
    // padding, the whole plane is one copy. Otherwise the rows are copied one at a time and the
    // padding is dropped.
    if (uint32_t(dst_stride) == src_stride) {
      memcpy(dst, src, size_t(dst_stride) * size_t(height));
      return;
    }
    for (int y = 0; y < height; ++y)
      memcpy(dst + size_t(y) * dst_stride, src + size_t(y) * src_stride, size_t(width));
  }

  obs_output_t* output_;
  int width_ = 0, height_ = 0, channels_ = 2, sample_rate_ = 48000;
  std::vector<uint8_t> picture_;
};

KivoOutput* Self(void* data) { return static_cast<KivoOutput*>(data); }

}  // namespace

void RegisterKivoOutput() {
  struct obs_output_info info = {};
  info.id = "kivo_output";
  info.flags = OBS_OUTPUT_AV;
  info.get_name = [](void*) -> const char* { return "Link-mic Output"; };
  info.create = [](obs_data_t*, obs_output_t* output) -> void* { return new KivoOutput(output); };
  info.destroy = [](void* data) { delete Self(data); };
  info.start = [](void* data) { return Self(data)->Start(); };
  info.stop = [](void* data, uint64_t) { Self(data)->Stop(); };
  info.raw_video = [](void* data, struct video_data* frame) { Self(data)->Video(frame); };
  info.raw_audio = [](void* data, struct audio_data* frames) { Self(data)->Audio(frames); };
  obs_register_output(&info);
}

}  // namespace sorvi_plugins
