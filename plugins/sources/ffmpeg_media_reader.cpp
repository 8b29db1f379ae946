/*
 * Plays one input on a thread started by Start. The input is opened under a protocol whitelist and
 * a 10 s I/O timeout, and the best video and audio decoders are opened. Packets are then read and
 * decoded, and each frame waits until it is 50 ms from its due time before going to the callbacks.
 * A due time is the frame's media time, relative to the first timestamp seen, added to the
 * wall-clock start. At end of input the decoders are flushed; when looping, the input is sought
 * back with times offset by the length already played.
 */
#include "sources/ffmpeg_media_reader.h"

#include <obs.h>
#include <util/platform.h>
#include <util/threading.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <vector>

namespace sorvi_plugins {
namespace {

constexpr uint64_t kLeadNs = 50000000;  // hand frames to libobs 50 ms ahead

std::string AvError(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof(buf));
  return buf;
}

// Maps to libobs formats that take the decoded planes as they are; the J variants and RGB formats
// force full range, and the others leave the caller's range untouched.
bool DirectFormat(AVPixelFormat f, video_format* out, bool* full_range) {
  switch (f) {
    case AV_PIX_FMT_YUV420P: *out = VIDEO_FORMAT_I420; return true;
    case AV_PIX_FMT_YUVJ420P: *out = VIDEO_FORMAT_I420; *full_range = true; return true;
    case AV_PIX_FMT_NV12: *out = VIDEO_FORMAT_NV12; return true;
    case AV_PIX_FMT_YUYV422: *out = VIDEO_FORMAT_YUY2; return true;
    case AV_PIX_FMT_UYVY422: *out = VIDEO_FORMAT_UYVY; return true;
    case AV_PIX_FMT_YUV444P: *out = VIDEO_FORMAT_I444; return true;
    case AV_PIX_FMT_YUVJ444P: *out = VIDEO_FORMAT_I444; *full_range = true; return true;
    case AV_PIX_FMT_YUV422P: *out = VIDEO_FORMAT_I422; return true;
    case AV_PIX_FMT_YUVJ422P: *out = VIDEO_FORMAT_I422; *full_range = true; return true;
    case AV_PIX_FMT_BGRA: *out = VIDEO_FORMAT_BGRA; *full_range = true; return true;
    case AV_PIX_FMT_RGBA: *out = VIDEO_FORMAT_RGBA; *full_range = true; return true;
    case AV_PIX_FMT_BGR0: *out = VIDEO_FORMAT_BGRX; *full_range = true; return true;
    default: return false;
  }
}

// A channel count with no case here, such as 7, gives unknown, and deliver_audio then drops that
// audio.
speaker_layout Speakers(int channels) {
  switch (channels) {
    case 1: return SPEAKERS_MONO;
    case 2: return SPEAKERS_STEREO;
    case 3: return SPEAKERS_2POINT1;
    case 4: return SPEAKERS_4POINT0;
    case 5: return SPEAKERS_4POINT1;
    case 6: return SPEAKERS_5POINT1;
    case 8: return SPEAKERS_7POINT1;
    default: return SPEAKERS_UNKNOWN;
  }
}

struct Decoder {
  AVStream* stream = nullptr;
  AVCodecContext* ctx = nullptr;
  ~Decoder() { avcodec_free_context(&ctx); }
};

// Fails when there is no stream of that type, no decoder for it, or the decoder will not open; any
// context left allocated is freed by Decoder's destructor.
bool OpenDecoder(AVFormatContext* fmt, AVMediaType type, Decoder* d) {
  const int index = av_find_best_stream(fmt, type, -1, -1, nullptr, 0);
  if (index < 0) return false;
  d->stream = fmt->streams[index];
  const AVCodec* codec = avcodec_find_decoder(d->stream->codecpar->codec_id);
  if (!codec) return false;
  d->ctx = avcodec_alloc_context3(codec);
  if (!d->ctx || avcodec_parameters_to_context(d->ctx, d->stream->codecpar) < 0) return false;
  // Zero lets libavcodec choose the number of decoding threads.
  d->ctx->thread_count = 0;
  if (avcodec_open2(d->ctx, codec, nullptr) < 0) {
    avcodec_free_context(&d->ctx);
    return false;
  }
  return true;
}

}  // namespace

FFmpegMediaReader::FFmpegMediaReader(std::string url, std::string protocol_whitelist, bool looping,
                                     Callbacks callbacks)
    : url_(std::move(url)), whitelist_(std::move(protocol_whitelist)), looping_(looping), cb_(std::move(callbacks)) {}

FFmpegMediaReader::~FFmpegMediaReader() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FFmpegMediaReader::Start() {
  thread_ = std::thread([this] { Run(); });
}

void FFmpegMediaReader::Run() {
  os_set_thread_name("sorvi-media");
  AVFormatContext* fmt = avformat_alloc_context();
  // Returns 1 once stop_ is set, making blocking opens and reads in libavformat give up so the
  // destructor's join need not wait on the network.
  fmt->interrupt_callback.callback = [](void* p) -> int {
    return static_cast<std::atomic<bool>*>(p)->load() ? 1 : 0;
  };
  fmt->interrupt_callback.opaque = &stop_;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", whitelist_.c_str(), 0);
  // In microseconds: a read or write stalling for 10 s fails.
  av_dict_set(&opts, "rw_timeout", "10000000", 0);
  int err = avformat_open_input(&fmt, url_.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  if (err < 0) {
    if (!stop_) cb_.failed("cannot open input: " + AvError(err));
    return;  // avformat_open_input frees the context on failure
  }
  // Closes the input on every return from here on.
  struct Closer {
    AVFormatContext** f;
    ~Closer() { avformat_close_input(f); }
  } closer{&fmt};
  if ((err = avformat_find_stream_info(fmt, nullptr)) < 0) {
    if (!stop_) cb_.failed("cannot read stream information: " + AvError(err));
    return;
  }
  Decoder video, audio;
  const bool has_video = OpenDecoder(fmt, AVMEDIA_TYPE_VIDEO, &video);
  const bool has_audio = OpenDecoder(fmt, AVMEDIA_TYPE_AUDIO, &audio);
  if (!has_video && !has_audio) {
    cb_.failed("no decodable audio or video stream");
    return;
  }
  // duration is in AV_TIME_BASE units (microseconds); an unknown duration leaves 0.
  if (fmt->duration > 0) duration_ms_ = fmt->duration / 1000;
  cb_.opened();

  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  std::vector<uint8_t> converted;
  std::vector<float> audio_buf;
  uint64_t base_ns = os_gettime_ns();
  int64_t loop_offset_ns = 0, last_end_ns = 0;
  bool first_pts_known = false;
  int64_t first_pts_ns = 0;

  // Example: a first pts of 90000 in 1/90000 becomes 0, and a later 93003 becomes about 33.4 ms; a
  // frame without pts takes the end of the last delivered frame.
  auto frame_time_ns = [&](AVStream* st, int64_t pts) -> int64_t {
    if (pts == AV_NOPTS_VALUE) return last_end_ns;
    int64_t ns = av_rescale_q(pts, st->time_base, AVRational{1, 1000000000});
    if (!first_pts_known) {
      first_pts_known = true;
      first_pts_ns = ns;
    }
    return ns - first_pts_ns + loop_offset_ns;
  };
  auto wait_until = [&](uint64_t ts) {
    while (!stop_) {
      const uint64_t now = os_gettime_ns();
      if (now + kLeadNs >= ts) return;
      // Sleeps in slices of at most 20 ms so a stop is noticed quickly: with ts 200 ms away it
      // sleeps 20 ms at a time until ts is within 50 ms.
      os_sleep_ms(uint32_t(std::min<uint64_t>((ts - kLeadNs - now) / 1000000 + 1, 20)));
    }
  };

  auto deliver_video = [&](AVFrame* f) {
    const int64_t rel = frame_time_ns(video.stream, f->best_effort_timestamp);
    // Times before the first frame are clamped to base_ns.
    const uint64_t ts = base_ns + uint64_t(std::max<int64_t>(rel, 0));
    wait_until(ts);
    if (stop_) return;
    position_ms_ = rel / 1000000;
    obs_source_frame out = {};
    bool full = f->color_range == AVCOL_RANGE_JPEG;
    video_format vf;
    // The frame's own planes are passed without a copy; they stay valid only until drain unrefs
    // the frame after the callback.
    if (DirectFormat(AVPixelFormat(f->format), &vf, &full)) {
      for (int i = 0; i < 4 && i < MAX_AV_PLANES; ++i) {
        out.data[i] = f->data[i];
        out.linesize[i] = uint32_t(f->linesize[i]);
      }
    } else {
      // Other formats go through swscale to I420 at the same size, and the cached context is
      // rebuilt only when the input size or format changes. A failed context drops the frame.
      sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!sws) return;
      uint8_t* dst[4];
      int lines[4];
      const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, f->width, f->height, 1);
      converted.resize(size_t(size));
      av_image_fill_arrays(dst, lines, converted.data(), AV_PIX_FMT_YUV420P, f->width, f->height, 1);
      sws_scale(sws, f->data, f->linesize, 0, f->height, dst, lines);
      for (int i = 0; i < 3; ++i) {
        out.data[i] = dst[i];
        out.linesize[i] = uint32_t(lines[i]);
      }
      vf = VIDEO_FORMAT_I420;
    }
    out.width = uint32_t(f->width);
    out.height = uint32_t(f->height);
    out.timestamp = ts;
    out.format = vf;
    out.full_range = full;
    // Only BT.709-tagged frames use the 709 matrix; every other colour space is treated as BT.601.
    const video_colorspace cs = f->colorspace == AVCOL_SPC_BT709 ? VIDEO_CS_709 : VIDEO_CS_601;
    video_format_get_parameters(cs, full ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL, out.color_matrix,
                                out.color_range_min, out.color_range_max);
    cb_.video(out);
    const int64_t dur = f->pkt_duration > 0 ? av_rescale_q(f->pkt_duration, video.stream->time_base, AVRational{1, 1000000000}) : 0;
    // last_end_ns, the end of the latest delivered media, sets the next loop's offset and the
    // final wait.
    last_end_ns = std::max(last_end_ns, rel + dur);
  };

  auto deliver_audio = [&](AVFrame* f) {
    const int channels = f->ch_layout.nb_channels;
    if (channels <= 0 || channels > MAX_AV_PLANES) return;
    // The resampler is built from the first frame and only converts to planar float, keeping the
    // sample rate.
    if (!swr) {
      AVChannelLayout out_layout;
      av_channel_layout_default(&out_layout, channels);
      if (swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLTP, f->sample_rate, &f->ch_layout,
                              AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr) < 0) {
        swr_free(&swr);
        return;
      }
    }
    audio_buf.resize(size_t(f->nb_samples) * channels);
    uint8_t* planes[MAX_AV_PLANES] = {};
    // Each channel gets its own run of nb_samples floats in audio_buf.
    for (int c = 0; c < channels; ++c) planes[c] = reinterpret_cast<uint8_t*>(&audio_buf[size_t(c) * f->nb_samples]);
    const int got = swr_convert(swr, planes, f->nb_samples, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got <= 0) return;
    const int64_t rel = frame_time_ns(audio.stream, f->best_effort_timestamp);
    const uint64_t ts = base_ns + uint64_t(std::max<int64_t>(rel, 0));
    wait_until(ts);
    if (stop_) return;
    if (!has_video) position_ms_ = rel / 1000000;
    obs_source_audio out = {};
    for (int c = 0; c < channels; ++c) out.data[c] = planes[c];
    out.frames = uint32_t(got);
    out.speakers = Speakers(channels);
    out.format = AUDIO_FORMAT_FLOAT_PLANAR;
    out.samples_per_sec = uint32_t(f->sample_rate);
    out.timestamp = ts;
    // Unknown layouts are skipped but still advance last_end_ns; 1024 frames at 48000 Hz add about
    // 21.3 ms.
    if (out.speakers != SPEAKERS_UNKNOWN) cb_.audio(out);
    last_end_ns = std::max<int64_t>(last_end_ns, rel + int64_t(got) * 1000000000LL / f->sample_rate);
  };

  auto drain = [&](Decoder& d, bool is_video) {
    while (!stop_ && avcodec_receive_frame(d.ctx, frame) == 0) {
      if (is_video) deliver_video(frame);
      else deliver_audio(frame);
      av_frame_unref(frame);
    }
  };

  bool failed = false;
  while (!stop_) {
    err = av_read_frame(fmt, pkt);
    if (err == AVERROR_EOF || (err < 0 && avio_feof(fmt->pb))) {
      for (Decoder* d : {&video, &audio})
        if (d->ctx) {
          // A null packet puts the decoder in draining mode so its last frames come out; the flush
          // afterwards lets it accept packets again after the seek.
          avcodec_send_packet(d->ctx, nullptr);
          drain(*d, d == &video);
          avcodec_flush_buffers(d->ctx);
        }
      if (!looping_ || stop_) break;
      // The next pass keeps first_pts_ns, so its frames land after the previous pass: a 10 s
      // file's second pass starts near 10 s.
      loop_offset_ns = last_end_ns;
      // A failed seek ends playback as if not looping, so ended is still reported.
      if (av_seek_frame(fmt, -1, fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0, AVSEEK_FLAG_BACKWARD) < 0)
        break;
      continue;
    }
    if (err < 0) {
      if (!stop_) {
        cb_.failed("read failed: " + AvError(err));
        failed = true;
      }
      break;
    }
    Decoder* d = nullptr;
    // Packets of any other stream are dropped.
    if (video.stream && pkt->stream_index == video.stream->index) d = &video;
    else if (audio.stream && pkt->stream_index == audio.stream->index) d = &audio;
    if (d && avcodec_send_packet(d->ctx, pkt) >= 0) drain(*d, d == &video);
    av_packet_unref(pkt);
  }
  // Let the last frames play out before reporting the end.
  if (!stop_ && !failed) wait_until(base_ns + uint64_t(std::max<int64_t>(last_end_ns, 0)) + kLeadNs);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  sws_freeContext(sws);
  swr_free(&swr);
  // ended is reported only for a natural end, not after a stop or a read failure.
  if (!stop_ && !failed) cb_.ended();
}

}  // namespace sorvi_plugins
