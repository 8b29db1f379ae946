/*
 * Encodes raw libobs pictures and sound with libavcodec and muxes them with libavformat into a
 * container at a URL, on a worker thread of its own. Start snapshots the settings, opens the
 * encoders and the container, writes the header, begins libobs data capture and then launches the
 * worker. The raw video and audio callbacks copy frames into a bounded queue and an audio FIFO
 * under mutex_, and Run takes them from there, encodes them and writes packets interleaved.
 * RequestStop records a stop time, and Video marks stop_reached_ once a picture at or after that
 * time arrives or the wait runs out. Run then flushes, writes the trailer and reports the end to
 * libobs.
 */
#include "outputs/ffmpeg_output.h"

#include <obs-module.h>
#include <util/platform.h>

#include "obs-additions-emit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace sorvi_plugins {
namespace {

// How long a stop waits for the pictures up to the stop time.
constexpr uint64_t kStopWaitNs = 5000000000ULL;

// Pairs a libav pixel format with the libobs format that Open asks libobs to convert raw frames
// into, so a frame's planes already match the encoder.
struct VideoFormatMap {
  AVPixelFormat av;
  video_format obs;
};
// Order is preference: Open takes the first entry the encoder lists, so I420 wins whenever it is
// offered.
const VideoFormatMap kVideoFormats[] = {{AV_PIX_FMT_YUV420P, VIDEO_FORMAT_I420},
                                        {AV_PIX_FMT_NV12, VIDEO_FORMAT_NV12},
                                        {AV_PIX_FMT_YUV444P, VIDEO_FORMAT_I444},
                                        {AV_PIX_FMT_BGRA, VIDEO_FORMAT_BGRA},
                                        {AV_PIX_FMT_RGBA, VIDEO_FORMAT_RGBA}};

struct AudioFormatMap {
  AVSampleFormat av;
  audio_format obs;
};
// Same preference scheme for sound; planar float is tried first.
const AudioFormatMap kAudioFormats[] = {
    {AV_SAMPLE_FMT_FLTP, AUDIO_FORMAT_FLOAT_PLANAR}, {AV_SAMPLE_FMT_FLT, AUDIO_FORMAT_FLOAT},
    {AV_SAMPLE_FMT_S16, AUDIO_FORMAT_16BIT},         {AV_SAMPLE_FMT_S16P, AUDIO_FORMAT_16BIT_PLANAR},
    {AV_SAMPLE_FMT_S32, AUDIO_FORMAT_32BIT},         {AV_SAMPLE_FMT_S32P, AUDIO_FORMAT_32BIT_PLANAR},
    {AV_SAMPLE_FMT_U8, AUDIO_FORMAT_U8BIT},          {AV_SAMPLE_FMT_U8P, AUDIO_FORMAT_U8BIT_PLANAR}};

void ApplyOptions(void* obj, const std::string& text) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    av_opt_set(obj, word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(),
               AV_OPT_SEARCH_CHILDREN);
  }
}

// Tries the name first, then the numeric id, and the container's default codec only when neither
// name nor id was given. With name "x" not found and id 0, the result is nullptr and that stream
// is left out.
const AVCodec* FindEncoder(const std::string& name, int id, AVCodecID fallback) {
  const AVCodec* codec = nullptr;
  if (!name.empty()) codec = avcodec_find_encoder_by_name(name.c_str());
  if (!codec && id > 0) codec = avcodec_find_encoder(AVCodecID(id));
  if (!codec && name.empty() && id <= 0 && fallback != AV_CODEC_ID_NONE)
    codec = avcodec_find_encoder(fallback);
  return codec;
}

// mutex_ guards the settings text, the video queue, the FIFO and the stop flags shared by the
// libobs callbacks and the worker; the libav contexts are otherwise touched only by Start, Cleanup
// and the worker.
class FfmpegOutput {
 public:
  FfmpegOutput(obs_output_t* output, obs_data_t* settings) : output_(output) { Update(settings); }
  // RequestStop(0) forces the worker out of its loop; the join comes before Cleanup so no thread
  // still uses the contexts being freed.
  ~FfmpegOutput() {
    RequestStop(0);
    if (worker_.joinable()) worker_.join();
    Cleanup();
  }
  FfmpegOutput(const FfmpegOutput&) = delete;
  FfmpegOutput& operator=(const FfmpegOutput&) = delete;
  FfmpegOutput(FfmpegOutput&&) = delete;
  FfmpegOutput& operator=(FfmpegOutput&&) = delete;

  // Takes effect only at the next Start, since Open works from a snapshot of this JSON.
  void Update(obs_data_t* s) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = obs_data_get_json(s);
  }

  // Joining first lets Cleanup free the previous run's contexts without racing a worker that is
  // still writing.
  bool Start() {
    if (worker_.joinable()) worker_.join();
    Cleanup();
    obs_data_t* s = obs_data_create_from_json(SettingsJson().c_str());
    bool ok = Open(s);
    obs_data_release(s);
    // Open can fail halfway with some contexts allocated, so they are freed here.
    if (!ok) {
      Cleanup();
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = false;
      force_ = false;
      stop_reached_ = false;
      running_ = true;
    }
    // Capture begins only after Open has set the conversions, so the first frames already arrive
    // in the encoder's format and size.
    if (!obs_additions_output_begin_data_capture(output_, 0)) {
      running_ = false;
      Cleanup();
      return false;
    }
    // After Run, the hold taken by a stop request is swapped out under the lock so it is dropped
    // exactly once.
    worker_ = std::thread([this] {
      Run();
      obs_output_t* held = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(held, stop_hold_);
      }
      obs_additions_output_drop(held);
    });
    return true;
  }

  // ts: pictures and sound up to this time (os_gettime_ns) are still
  // written; 0 stops at once.
  void RequestStop(uint64_t ts) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The worker ends the capture later; the owner may let go of the output
    // before that.
    if (running_ && !stop_hold_) stop_hold_ = obs_additions_output_hold(output_);
    if (!stop_) {
      stop_ts_ = ts;
      stop_requested_ns_ = os_gettime_ns();
    }
    stop_ = true;
    force_ = force_ || ts == 0;
    cv_.notify_all();
  }

  // Runs on libobs's raw video thread; it either ends the recording at the stop time or queues a
  // copy of the picture.
  void Video(struct video_data* frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stop_reached_ || !vctx_) return;
    // The picture that ends the run is not written; once stop_reached_ is set, all later pictures
    // and sound are ignored.
    if (stop_ && (force_ || frame->timestamp >= stop_ts_ ||
                  os_gettime_ns() - stop_requested_ns_ > kStopWaitNs)) {
      stop_reached_ = true;
      cv_.notify_all();
      return;
    }
    // At most 60 pictures wait for the encoder; anything beyond is counted as dropped instead of
    // piling up.
    if (video_queue_.size() > 60) {
      ++dropped_;
      return;
    }
    // The buffer uses the encoder's format and size, which the conversion set in Open makes libobs
    // deliver, so a plane-by-plane copy fits.
    AVFrame* f = av_frame_alloc();
    f->format = vctx_->pix_fmt;
    f->width = vctx_->width;
    f->height = vctx_->height;
    if (av_frame_get_buffer(f, 0) < 0) {
      av_frame_free(&f);
      return;
    }
    const uint8_t* src[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
    int src_lines[4] = {int(frame->linesize[0]), int(frame->linesize[1]), int(frame->linesize[2]),
                        int(frame->linesize[3])};
    av_image_copy(f->data, f->linesize, src, src_lines, vctx_->pix_fmt, f->width, f->height);
    // The first picture's time is the zero point for video pts and the earliest sound accepted.
    if (!start_ts_) start_ts_ = frame->timestamp;
    // Converts elapsed nanoseconds into ticks of fps_den/fps_num. At 30000/1001 fps, 1e9 ns gives
    // 1e9*30000/(1001*1e9) = 29.
    f->pts = int64_t((frame->timestamp - start_ts_) * uint64_t(vctx_->time_base.den) /
                         (uint64_t(vctx_->time_base.num) * 1000000000ULL) +
                     0);
    // Keeps pts strictly rising: two pictures that both round to tick 29 become 29 and 30.
    if (f->pts <= last_video_pts_) f->pts = last_video_pts_ + 1;
    last_video_pts_ = f->pts;
    video_queue_.push_back(f);
    cv_.notify_one();
  }

  // Sound is taken only once a picture has set start_ts_, and only from that time on, so both
  // tracks start together.
  void Audio(struct audio_data* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stop_reached_ || !actx_ || !start_ts_ || data->timestamp < start_ts_) return;
    if (stop_ && (force_ || data->timestamp >= stop_ts_)) return;
    // audio_pts_ later counts samples pulled from this FIFO, so the sound timeline follows the
    // sample count, not data->timestamp.
    av_audio_fifo_write(fifo_, reinterpret_cast<void**>(data->data), int(data->frames));
    cv_.notify_one();
  }

  uint64_t TotalBytes() const { return total_bytes_; }
  int Dropped() const { return dropped_; }

 private:
  std::string SettingsJson() {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
  }

  // Most failures set a last error and return false; the caller frees whatever was already
  // allocated.
  bool Open(obs_data_t* s) {
    std::string url = obs_data_get_string(s, "url");
    if (url.empty()) {
      obs_output_set_last_error(output_, "No output address");
      return false;
    }
    std::string format = obs_data_get_string(s, "format_name");
    std::string mime = obs_data_get_string(s, "format_mime_type");
    // Picks the container from format_name, then the URL's extension, then the MIME type.
    const AVOutputFormat* ofmt = av_guess_format(format.empty() ? nullptr : format.c_str(),
                                                 url.c_str(), mime.empty() ? nullptr : mime.c_str());
    if (!ofmt) {
      obs_output_set_last_error(output_, "Unknown container format");
      return false;
    }
    if (avformat_alloc_output_context2(&fmt_, ofmt, nullptr, url.c_str()) < 0) return false;

    video_t* video = obs_get_video();
    audio_t* audio = obs_get_audio();
    const struct video_output_info* voi = video_output_get_info(video);
    int width = int(obs_data_get_int(s, "scale_width"));
    int height = int(obs_data_get_int(s, "scale_height"));
    // A scale size of zero or below means the canvas output size.
    if (width <= 0 || height <= 0) {
      width = int(voi->width);
      height = int(voi->height);
    }
    const AVCodec* vcodec = FindEncoder(obs_data_get_string(s, "video_encoder"),
                                        int(obs_data_get_int(s, "video_encoder_id")),
                                        ofmt->video_codec);
    if (vcodec) {
      vctx_ = avcodec_alloc_context3(vcodec);
      vctx_->width = width;
      vctx_->height = height;
      vctx_->time_base = AVRational{int(voi->fps_den), int(voi->fps_num)};
      vctx_->framerate = AVRational{int(voi->fps_num), int(voi->fps_den)};
      vctx_->bit_rate = obs_data_get_int(s, "video_bitrate") * 1000;
      // A keyframe every two seconds: 2*30000/1001 = 59 frames; a zero fps_den is treated as 1.
      vctx_->gop_size = int(2 * voi->fps_num / (voi->fps_den ? voi->fps_den : 1));
      vctx_->pix_fmt = AV_PIX_FMT_NONE;
      video_format obs_format = VIDEO_FORMAT_I420;
      // An encoder that lists no pixel formats accepts the first entry, I420.
      for (const VideoFormatMap& m : kVideoFormats) {
        bool supported = !vcodec->pix_fmts;
        for (const AVPixelFormat* p = vcodec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
          supported = supported || *p == m.av;
        if (supported) {
          vctx_->pix_fmt = m.av;
          obs_format = m.obs;
          break;
        }
      }
      if (vctx_->pix_fmt == AV_PIX_FMT_NONE) {
        obs_output_set_last_error(output_, "The video encoder takes no supported pixel format");
        return false;
      }
      // With a global header the codec's extradata goes into the stream parameters copied below
      // instead of each keyframe.
      if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) vctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      AVDictionary* opts = nullptr;
      ApplyDict(&opts, obs_data_get_string(s, "video_settings"));
      int err = avcodec_open2(vctx_, vcodec, &opts);
      av_dict_free(&opts);
      if (err < 0) {
        obs_output_set_last_error(output_, "Cannot open the video encoder");
        return false;
      }
      // The stream is created after avcodec_open2 so its parameters include what the opened
      // encoder produced.
      vstream_ = avformat_new_stream(fmt_, nullptr);
      avcodec_parameters_from_context(vstream_->codecpar, vctx_);
      vstream_->time_base = vctx_->time_base;
      struct video_scale_info conv = {};
      conv.format = obs_format;
      conv.width = uint32_t(width);
      conv.height = uint32_t(height);
      conv.range = voi->range;
      conv.colorspace = voi->colorspace;
      obs_output_set_video_conversion(output_, &conv);
    }
    const AVCodec* acodec = FindEncoder(obs_data_get_string(s, "audio_encoder"),
                                        int(obs_data_get_int(s, "audio_encoder_id")),
                                        ofmt->audio_codec);
    if (acodec) {
      actx_ = avcodec_alloc_context3(acodec);
      actx_->sample_rate = int(audio_output_get_sample_rate(audio));
      av_channel_layout_default(&actx_->ch_layout, int(audio_output_get_channels(audio)));
      actx_->bit_rate = obs_data_get_int(s, "audio_bitrate") * 1000;
      // One tick per sample, so audio_pts_ can simply add each frame's sample count.
      actx_->time_base = AVRational{1, actx_->sample_rate};
      actx_->sample_fmt = AV_SAMPLE_FMT_NONE;
      audio_format obs_format = AUDIO_FORMAT_FLOAT_PLANAR;
      for (const AudioFormatMap& m : kAudioFormats) {
        bool supported = !acodec->sample_fmts;
        for (const AVSampleFormat* p = acodec->sample_fmts; p && *p != AV_SAMPLE_FMT_NONE; ++p)
          supported = supported || *p == m.av;
        if (supported) {
          actx_->sample_fmt = m.av;
          obs_format = m.obs;
          break;
        }
      }
      if (actx_->sample_fmt == AV_SAMPLE_FMT_NONE) {
        obs_output_set_last_error(output_, "The audio encoder takes no supported sample format");
        return false;
      }
      if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) actx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      AVDictionary* opts = nullptr;
      ApplyDict(&opts, obs_data_get_string(s, "audio_settings"));
      int err = avcodec_open2(actx_, acodec, &opts);
      av_dict_free(&opts);
      if (err < 0) {
        obs_output_set_last_error(output_, "Cannot open the audio encoder");
        return false;
      }
      astream_ = avformat_new_stream(fmt_, nullptr);
      avcodec_parameters_from_context(astream_->codecpar, actx_);
      astream_->time_base = actx_->time_base;
      // Encoders that report no fixed frame size get 1024-sample chunks.
      audio_frame_size_ = actx_->frame_size > 0 ? actx_->frame_size : 1024;
      // The initial room is eight frames; av_audio_fifo_write enlarges the FIFO when more arrives.
      fifo_ = av_audio_fifo_alloc(actx_->sample_fmt, actx_->ch_layout.nb_channels,
                                  audio_frame_size_ * 8);
      struct audio_convert_info conv = {};
      conv.samples_per_sec = uint32_t(actx_->sample_rate);
      conv.format = obs_format;
      conv.speakers = audio_output_get_info(audio)->speakers;
      obs_output_set_audio_conversion(output_, &conv);
    }
    if (!vctx_ && !actx_) {
      obs_output_set_last_error(output_, "No encoder for the container");
      return false;
    }
    // Formats flagged AVFMT_NOFILE do their own I/O, so only the others open fmt_->pb.
    if (!(fmt_->oformat->flags & AVFMT_NOFILE) &&
        avio_open(&fmt_->pb, url.c_str(), AVIO_FLAG_WRITE) < 0) {
      obs_output_set_last_error(output_, "Cannot open the output address");
      return false;
    }
    AVDictionary* mopts = nullptr;
    ApplyDict(&mopts, obs_data_get_string(s, "muxer_settings"));
    int err = avformat_write_header(fmt_, &mopts);
    av_dict_free(&mopts);
    if (err < 0) {
      obs_output_set_last_error(output_, "Cannot write the container header");
      return false;
    }
    // header_ tells Run that a trailer is due, even after an error.
    header_ = true;
    blog(LOG_INFO, "[ffmpeg_output] writing %s (%s / %s)", ofmt->name,
         vctx_ ? vctx_->codec->name : "no video", actx_ ? actx_->codec->name : "no audio");
    return true;
  }

  // Splits on whitespace; each key=value word becomes an entry, and only the first '=' splits, so
  // "a=b=c" sets a to "b=c". Words without '=' or starting with it are skipped.
  static void ApplyDict(AVDictionary** dict, const std::string& text) {
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
      size_t eq = word.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      av_dict_set(dict, word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 0);
    }
  }

  // Writes every packet the encoder has ready, rescaled to the stream's time base, which
  // avformat_write_header may have changed. EAGAIN and EOF both mean "nothing more now" and count
  // as success.
  int Drain(AVCodecContext* ctx, AVStream* st) {
    AVPacket* pkt = av_packet_alloc();
    int err = 0;
    while ((err = avcodec_receive_packet(ctx, pkt)) == 0) {
      av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
      pkt->stream_index = st->index;
      total_bytes_ += uint64_t(pkt->size);
      int werr = av_interleaved_write_frame(fmt_, pkt);
      if (werr < 0) {
        av_packet_free(&pkt);
        return werr;
      }
    }
    av_packet_free(&pkt);
    return err == AVERROR(EAGAIN) || err == AVERROR_EOF ? 0 : err;
  }

  // Copies chunks out under the lock but encodes outside it, so the audio callback is not held up.
  // With frame size 1024 and 2500 samples queued, a normal pass sends 1024 and 1024 and leaves
  // 452; a flush then sends the 452.
  int EncodeAudio(bool flush) {
    for (;;) {
      AVFrame* f = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        int available = av_audio_fifo_size(fifo_);
        if (available <= 0 || (!flush && available < audio_frame_size_)) return 0;
        int n = available < audio_frame_size_ ? available : audio_frame_size_;
        f = av_frame_alloc();
        f->nb_samples = n;
        f->format = actx_->sample_fmt;
        av_channel_layout_copy(&f->ch_layout, &actx_->ch_layout);
        f->sample_rate = actx_->sample_rate;
        av_frame_get_buffer(f, 0);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(f->data), n);
      }
      f->pts = audio_pts_;
      audio_pts_ += f->nb_samples;
      int err = avcodec_send_frame(actx_, f);
      av_frame_free(&f);
      if (err < 0) return err;
      if ((err = Drain(actx_, astream_)) < 0) return err;
    }
  }

  // Each pass encodes at most one picture and whatever whole audio frames the FIFO holds.
  void Run() {
    pthread_setname_np(pthread_self(), "ffmpeg-output");
    int code = OBS_OUTPUT_SUCCESS;
    for (;;) {
      AVFrame* video = nullptr;
      bool stop, force;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The 100 ms timeout rechecks the time-based stop even when no frames arrive.
        cv_.wait_for(lock, std::chrono::milliseconds(100), [this] {
          return force_ || stop_reached_ || !video_queue_.empty() ||
                 (fifo_ && av_audio_fifo_size(fifo_) >= audio_frame_size_);
        });
        // Stopping: once the pictures up to the stop time are in (bounded
        // wait, or without video at all).
        stop = stop_ && (stop_reached_ || !vctx_ ||
                         os_gettime_ns() - stop_requested_ns_ > kStopWaitNs);
        force = force_;
        if (!video_queue_.empty()) {
          video = video_queue_.front();
          video_queue_.pop_front();
        }
      }
      // A forced stop leaves the loop with code still success, so the flush and trailer below run.
      if (force) {
        av_frame_free(&video);
        break;
      }
      int err = 0;
      if (video) {
        err = avcodec_send_frame(vctx_, video);
        av_frame_free(&video);
        if (err >= 0) err = Drain(vctx_, vstream_);
      }
      if (err >= 0 && actx_) err = EncodeAudio(false);
      if (err < 0) {
        // A full disk maps to the no-space code; every other failure maps to the generic error.
        code = err == AVERROR(ENOSPC) ? OBS_OUTPUT_NO_SPACE : OBS_OUTPUT_ERROR;
        break;
      }
      // Ends only on a pass that took no picture and finds the queue empty, so every picture
      // queued before the stop is encoded.
      if (stop && !video) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (video_queue_.empty()) break;
      }
    }
    // Cleared before the flush so the callbacks stop adding frames while the encoders drain.
    running_ = false;
    // A null frame makes each encoder release the packets it is still holding back.
    if (code == OBS_OUTPUT_SUCCESS) {
      if (actx_) EncodeAudio(true);
      if (vctx_ && avcodec_send_frame(vctx_, nullptr) >= 0) Drain(vctx_, vstream_);
      if (actx_ && avcodec_send_frame(actx_, nullptr) >= 0) Drain(actx_, astream_);
    }
    // A failing trailer turns a successful run into an error, but never overrides an earlier error
    // code.
    if (header_ && av_write_trailer(fmt_) < 0 && code == OBS_OUTPUT_SUCCESS) code = OBS_OUTPUT_ERROR;
    header_ = false;
    blog(LOG_INFO, "[ffmpeg_output] finished");
    // Success ends capture normally; any other code is passed to libobs as the stop reason.
    if (code == OBS_OUTPUT_SUCCESS)
      obs_additions_output_end_data_capture(output_);
    else
      obs_additions_output_signal_stop(output_, code);
  }

  // Resets the timeline too, so the next Start numbers pts from zero again.
  void Cleanup() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (AVFrame* f : video_queue_) av_frame_free(&f);
    video_queue_.clear();
    if (fmt_) {
      // Only a pb this object opened with avio_open is closed here.
      if (fmt_->pb && !(fmt_->oformat->flags & AVFMT_NOFILE)) avio_closep(&fmt_->pb);
      avformat_free_context(fmt_);
      fmt_ = nullptr;
    }
    avcodec_free_context(&vctx_);
    avcodec_free_context(&actx_);
    if (fifo_) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    vstream_ = astream_ = nullptr;
    header_ = false;
    start_ts_ = 0;
    last_video_pts_ = -1;
    audio_pts_ = 0;
  }

  obs_output_t* output_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string settings_;
  std::thread worker_;
  obs_output_t* stop_hold_ = nullptr;  // from a stop request until the worker is done
  // Set by RequestStop and Video; read by the callbacks and by Run under mutex_.
  bool stop_ = false, force_ = false, stop_reached_ = false;
  // os_gettime_ns time; pictures and sound from it on are not written.
  uint64_t stop_ts_ = 0;
  uint64_t stop_requested_ns_ = 0;
  std::atomic<bool> running_{false};
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* vctx_ = nullptr;
  AVCodecContext* actx_ = nullptr;
  AVStream* vstream_ = nullptr;
  AVStream* astream_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  // Samples per encoded audio frame and the FIFO threshold that wakes the worker.
  int audio_frame_size_ = 1024;
  bool header_ = false;
  // Owns its frames until the worker sends them or Cleanup frees them.
  std::deque<AVFrame*> video_queue_;
  uint64_t start_ts_ = 0;
  // Starts at -1 so the first picture keeps pts 0.
  int64_t last_video_pts_ = -1;
  int64_t audio_pts_ = 0;
  std::atomic<uint64_t> total_bytes_{0};
  std::atomic<int> dropped_{0};
};

FfmpegOutput* Self(void* data) { return static_cast<FfmpegOutput*>(data); }

}  // namespace

// OBS_OUTPUT_AV without the encoded flag makes libobs deliver raw pictures and sound to the
// callbacks below. stop returns at once, and the worker ends capture later.
void RegisterFfmpegOutput() {
  struct obs_output_info info = {};
  info.id = "ffmpeg_output";
  info.flags = OBS_OUTPUT_AV;
  info.get_name = [](void*) -> const char* { return "FFmpeg Output"; };
  info.create = [](obs_data_t* settings, obs_output_t* output) -> void* {
    return new FfmpegOutput(output, settings);
  };
  info.destroy = [](void* data) { delete Self(data); };
  info.start = [](void* data) { return Self(data)->Start(); };
  info.stop = [](void* data, uint64_t ts) { Self(data)->RequestStop(ts); };
  info.raw_video = [](void* data, struct video_data* frame) { Self(data)->Video(frame); };
  info.raw_audio = [](void* data, struct audio_data* frames) { Self(data)->Audio(frames); };
  info.update = [](void* data, obs_data_t* settings) { Self(data)->Update(settings); };
  info.get_total_bytes = [](void* data) { return Self(data)->TotalBytes(); };
  info.get_dropped_frames = [](void* data) { return Self(data)->Dropped(); };
  obs_register_output(&info);
}

}  // namespace sorvi_plugins
