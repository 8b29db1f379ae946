/*
 * Wraps libavcodec's AAC encoder as a libobs audio encoder. create opens a codec context from the
 * encoder's audio output and the "bitrate" setting. Each encode call sends the planar float block
 * libobs hands over, drains every packet the codec has ready into a queue and returns at most one
 * of them. The codec's global header is exposed as extra data for muxers, and its frame size tells
 * libobs how many samples to deliver per call.
 */
#include "outputs/aac_encoder.h"

#include <obs-module.h>
#include <util/platform.h>

#include "obs-additions-emit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <deque>
#include <string>
#include <vector>

namespace sorvi_plugins {
namespace {

// Bitrate choices in kbps offered by the properties list.
const int kBitrates[] = {32, 48, 64, 80, 96, 112, 128, 160, 192, 256, 320};

class AacEncoder {
 public:
  explicit AacEncoder(obs_encoder_t* encoder) : encoder_(encoder) {}
  ~AacEncoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&ctx_);
  }
  AacEncoder(const AacEncoder&) = delete;
  AacEncoder& operator=(const AacEncoder&) = delete;
  AacEncoder(AacEncoder&&) = delete;
  AacEncoder& operator=(AacEncoder&&) = delete;

  // Configures planar float input at the mix's rate and channel count; a time base of
  // 1/sample_rate makes pts count samples. On failure it logs and returns false, and the
  // destructor frees whatever was allocated.
  bool Open(obs_data_t* settings) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
      blog(LOG_ERROR, "[ffmpeg_aac] no AAC encoder in libavcodec");
      return false;
    }
    audio_t* audio = obs_encoder_audio(encoder_);
    const struct audio_output_info* aoi = audio_output_get_info(audio);
    int bitrate = int(obs_data_get_int(settings, "bitrate"));
    // A missing or non-positive setting falls back to 128 kbps, the same value as the default.
    if (bitrate <= 0) bitrate = 128;
    channels_ = int(audio_output_get_channels(audio));
    ctx_ = avcodec_alloc_context3(codec);
    ctx_->bit_rate = int64_t(bitrate) * 1000;
    ctx_->sample_rate = int(aoi->samples_per_sec);
    ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx_->ch_layout, channels_);
    // Puts the codec configuration in extradata, which ExtraData hands to libobs, instead of in
    // each packet.
    ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ctx_->time_base = AVRational{1, ctx_->sample_rate};
    int err = avcodec_open2(ctx_, codec, nullptr);
    if (err < 0) {
      blog(LOG_ERROR, "[ffmpeg_aac] cannot open the encoder (%d)", err);
      return false;
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    blog(LOG_INFO, "[ffmpeg_aac] '%s': %d kbps, %d Hz, %d channels",
         obs_encoder_get_name(encoder_), bitrate, ctx_->sample_rate, channels_);
    return true;
  }

  // A null in means no new input, only a drain of packets the codec still holds. The elapsed time
  // is reported in microseconds.
  bool Encode(struct encoder_frame* in, struct encoder_packet* out, bool* received) {
    uint64_t start = os_gettime_ns();
    if (in) {
      frame_->nb_samples = int(in->frames);
      frame_->format = AV_SAMPLE_FMT_FLTP;
      av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout);
      frame_->sample_rate = ctx_->sample_rate;
      for (int i = 0; i < channels_; ++i) {
        // The frame points at libobs's sample planes instead of copying them.
        frame_->data[i] = in->data[i];
        frame_->linesize[i] = int(in->linesize[i]);
      }
      frame_->extended_data = frame_->data;
      frame_->pts = in->pts;
      int err = avcodec_send_frame(ctx_, frame_);
      // Releases the layout copied in above, so each call starts with an empty layout.
      av_channel_layout_uninit(&frame_->ch_layout);
      // EAGAIN means the codec wants its output drained first and is not treated as a failure.
      if (err < 0 && err != AVERROR(EAGAIN)) {
        blog(LOG_ERROR, "[ffmpeg_aac] send frame failed (%d)", err);
        return false;
      }
    }
    while (avcodec_receive_packet(ctx_, packet_) == 0) {
      Pending p;
      // The packet bytes are copied so that packet_ can be unreferenced and reused at once.
      p.data.assign(packet_->data, packet_->data + packet_->size);
      p.pts = packet_->pts;
      p.dts = packet_->dts;
      pending_.push_back(std::move(p));
      av_packet_unref(packet_);
    }
    obs_additions_emit_encode(encoder_, (os_gettime_ns() - start) / 1000);
    *received = false;
    if (pending_.empty()) return true;
    // One packet is returned per call and the rest wait in pending_. out->data points into
    // current_, so it stays valid until the next Encode replaces current_.
    current_ = std::move(pending_.front());
    pending_.pop_front();
    out->data = current_.data.data();
    out->size = current_.data.size();
    out->pts = current_.pts;
    out->dts = current_.dts;
    out->type = OBS_ENCODER_AUDIO;
    out->keyframe = true;
    out->timebase_num = 1;
    // Timestamps stay in samples, so pts 48000 at 48 kHz means one second.
    out->timebase_den = ctx_->sample_rate;
    *received = true;
    return true;
  }

  bool ExtraData(uint8_t** data, size_t* size) {
    // Returns false until the codec is open and has produced a header.
    if (!ctx_ || !ctx_->extradata_size) return false;
    *data = ctx_->extradata;
    *size = size_t(ctx_->extradata_size);
    return true;
  }

  // Falls back to 1024 samples, the AAC-LC frame length, when there is no context or no frame
  // size.
  size_t FrameSize() const { return ctx_ && ctx_->frame_size ? size_t(ctx_->frame_size) : 1024; }

 private:
  struct Pending {
    std::vector<uint8_t> data;
    int64_t pts = 0;
    int64_t dts = 0;
  };

  obs_encoder_t* encoder_;
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int channels_ = 2;
  std::deque<Pending> pending_;
  Pending current_;
};

obs_properties_t* Properties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_property_t* list = obs_properties_add_list(props, "bitrate", obs_module_text("Bitrate"),
                                                 OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  for (int b : kBitrates) obs_property_list_add_int(list, std::to_string(b).c_str(), b);
  return props;
}

}  // namespace

void RegisterAacEncoder() {
  struct obs_encoder_info info = {};
  info.id = "ffmpeg_aac";
  info.type = OBS_ENCODER_AUDIO;
  info.codec = "AAC";
  info.get_name = [](void*) -> const char* { return "FFmpeg AAC"; };
  info.create = [](obs_data_t* settings, obs_encoder_t* encoder) -> void* {
    // A failed Open deletes the wrapper and returns null, so no half-opened encoder is handed to
    // libobs.
    auto* enc = new AacEncoder(encoder);
    if (!enc->Open(settings)) {
      delete enc;
      return nullptr;
    }
    return enc;
  };
  info.destroy = [](void* data) { delete static_cast<AacEncoder*>(data); };
  info.encode = [](void* data, struct encoder_frame* frame, struct encoder_packet* packet,
                   bool* received) {
    return static_cast<AacEncoder*>(data)->Encode(frame, packet, received);
  };
  info.get_frame_size = [](void* data) { return static_cast<AacEncoder*>(data)->FrameSize(); };
  info.get_defaults = [](obs_data_t* s) { obs_data_set_default_int(s, "bitrate", 128); };
  info.get_properties = Properties;
  info.get_extra_data = [](void* data, uint8_t** extra, size_t* size) {
    return static_cast<AacEncoder*>(data)->ExtraData(extra, size);
  };
  // Asks libobs for planar float audio, the format Open configured.
  info.get_audio_info = [](void*, struct audio_convert_info* info) {
    info->format = AUDIO_FORMAT_FLOAT_PLANAR;
  };
  obs_register_encoder(&info);
}

}  // namespace sorvi_plugins
