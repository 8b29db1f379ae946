/*
 * Wraps a libavformat output context. Open builds one stream per MuxerStreamInfo from the
 * encoders' parameters and extradata, opens the I/O and writes the header. Write rescales each
 * libobs packet to its stream's time base, and Close writes the trailer and frees everything.
 * Every blocking libavformat call runs with deadline_ns_ set, and Interrupt checks that deadline
 * together with abort_.
 */
#include "outputs/av_muxer.h"

#include <util/platform.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <sstream>

namespace sorvi_plugins {

AvMuxer::~AvMuxer() { Close(true); }

std::string AvMuxer::ErrorText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// libavformat polls this during blocking I/O, and a nonzero return makes the call fail. A deadline
// of 0 means no limit.
int AvMuxer::Interrupt(void* opaque) {
  auto* self = static_cast<AvMuxer*>(opaque);
  if (self->abort_) return 1;
  int64_t deadline = self->deadline_ns_;
  return deadline && int64_t(os_gettime_ns()) > deadline ? 1 : 0;
}

int AvMuxer::Open(const std::string& url, const std::string& format,
                  const std::vector<MuxerStreamInfo>& streams, const std::string& muxer_settings,
                  int io_timeout_ms, bool flush_each_packet) {
  // Drops any earlier output without a trailer, so each Open starts from a fresh context.
  Close(false);
  io_timeout_ms_ = io_timeout_ms;
  flush_each_packet_ = flush_each_packet;
  const char* fmt = format.empty() ? nullptr : format.c_str();
  int err = avformat_alloc_output_context2(&ctx_, nullptr, fmt, url.c_str());
  if (err < 0 || !ctx_) {
    ctx_ = nullptr;
    return err < 0 ? err : AVERROR_MUXER_NOT_FOUND;
  }
  ctx_->interrupt_callback.callback = Interrupt;
  ctx_->interrupt_callback.opaque = this;

  for (const MuxerStreamInfo& info : streams) {
    AVStream* st = avformat_new_stream(ctx_, nullptr);
    if (!st) {
      Close(false);
      return AVERROR(ENOMEM);
    }
    AVCodecParameters* par = st->codecpar;
    if (info.video) {
      par->codec_type = AVMEDIA_TYPE_VIDEO;
      par->codec_id = AV_CODEC_ID_H264;
      par->width = info.width;
      par->height = info.height;
      par->format = AV_PIX_FMT_YUV420P;
      // The time base is one frame, so 30000/1001 fps gives 1001/30000. avformat_write_header may
      // replace it, which is why Write reads it only after the header.
      st->time_base = AVRational{info.fps_den, info.fps_num};
      st->avg_frame_rate = AVRational{info.fps_num, info.fps_den};
    } else {
      par->codec_type = AVMEDIA_TYPE_AUDIO;
      par->codec_id = AV_CODEC_ID_AAC;
      par->sample_rate = info.sample_rate;
      av_channel_layout_default(&par->ch_layout, info.channels);
      par->frame_size = 1024;
      st->time_base = AVRational{1, info.sample_rate};
    }
    par->bit_rate = info.bitrate;
    if (!info.extradata.empty()) {
      // Padded and zeroed as libavcodec requires of extradata; the stream's parameters own it from
      // here on.
      par->extradata = static_cast<uint8_t*>(
          av_mallocz(info.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!par->extradata) {
        Close(false);
        return AVERROR(ENOMEM);
      }
      memcpy(par->extradata, info.extradata.data(), info.extradata.size());
      par->extradata_size = int(info.extradata.size());
    }
  }
  last_dts_.assign(streams.size(), INT64_MIN);

  AVDictionary* opts = nullptr;
  std::istringstream words(muxer_settings);
  std::string word;
  // For example, "movflags=faststart flvflags=no_metadata" sets two options. Words without '=' or
  // starting with it are skipped, and "k=" sets an empty value.
  while (words >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    av_dict_set(&opts, word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 0);
  }

  // Formats flagged AVFMT_NOFILE do their own I/O, so only the other formats get an avio context
  // here.
  if (!(ctx_->oformat->flags & AVFMT_NOFILE)) {
    // A 10000 ms timeout puts the deadline ten seconds from now; it is cleared again right after
    // the call.
    deadline_ns_ = io_timeout_ms_ ? int64_t(os_gettime_ns()) + int64_t(io_timeout_ms_) * 1000000 : 0;
    AVDictionary* io_opts = nullptr;
    if (!protocol_whitelist_.empty()) av_dict_set(&io_opts, "protocol_whitelist", protocol_whitelist_.c_str(), 0);
    err = avio_open2(&ctx_->pb, url.c_str(), AVIO_FLAG_WRITE, &ctx_->interrupt_callback, &io_opts);
    av_dict_free(&io_opts);
    deadline_ns_ = 0;
    if (err < 0) {
      av_dict_free(&opts);
      Close(false);
      return err;
    }
  }
  deadline_ns_ = io_timeout_ms_ ? int64_t(os_gettime_ns()) + int64_t(io_timeout_ms_) * 1000000 : 0;
  err = avformat_write_header(ctx_, &opts);
  deadline_ns_ = 0;
  av_dict_free(&opts);
  if (err < 0) {
    Close(false);
    return err;
  }
  header_written_ = true;
  return 0;
}

int AvMuxer::Write(const struct encoder_packet& packet, int index) {
  if (!ctx_ || !header_written_ || index < 0 || index >= int(ctx_->nb_streams)) return AVERROR(EINVAL);
  AVStream* st = ctx_->streams[index];
  AVRational src{packet.timebase_num, packet.timebase_den};
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return AVERROR(ENOMEM);
  pkt->data = packet.data;
  pkt->size = int(packet.size);
  pkt->stream_index = index;
  pkt->pts = av_rescale_q_rnd(packet.pts, src, st->time_base,
                              AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  pkt->dts = av_rescale_q_rnd(packet.dts, src, st->time_base,
                              AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  // Keeps DTS strictly increasing per stream. For example, a last DTS of 100 and a new DTS of 100
  // give a shift of 1, so DTS becomes 101 and PTS is raised to at least 101.
  if (pkt->dts <= last_dts_[index] && last_dts_[index] != INT64_MIN) {
    int64_t shift = last_dts_[index] + 1 - pkt->dts;
    pkt->dts += shift;
    if (pkt->pts < pkt->dts) pkt->pts = pkt->dts;
  }
  // Presentation never comes before decoding, so PTS is raised to DTS when it is lower.
  if (pkt->pts < pkt->dts) pkt->pts = pkt->dts;
  last_dts_[index] = pkt->dts;
  if (packet.keyframe) pkt->flags |= AV_PKT_FLAG_KEY;
  deadline_ns_ = io_timeout_ms_ ? int64_t(os_gettime_ns()) + int64_t(io_timeout_ms_) * 1000000 : 0;
  int err = av_write_frame(ctx_, pkt);
  // For streams each packet is pushed out at once, and the flush's own error is read from
  // pb->error.
  if (err >= 0 && ctx_->pb && flush_each_packet_) {
    avio_flush(ctx_->pb);
    err = ctx_->pb->error;
  }
  deadline_ns_ = 0;
  av_packet_free(&pkt);
  // Counts only the payload bytes of written packets, without container overhead.
  if (err >= 0) bytes_ += int64_t(packet.size);
  return err;
}

// Returns 0 at once when nothing is open. It returns the first error from the trailer or the
// close, and resets header_written_ so that a later Write fails with EINVAL.
int AvMuxer::Close(bool write_trailer) {
  if (!ctx_) return 0;
  int err = 0;
  if (header_written_ && write_trailer) {
    deadline_ns_ = io_timeout_ms_ ? int64_t(os_gettime_ns()) + int64_t(io_timeout_ms_) * 1000000 : 0;
    err = av_write_trailer(ctx_);
    deadline_ns_ = 0;
  }
  if (ctx_->pb && !(ctx_->oformat->flags & AVFMT_NOFILE)) {
    int close_err = avio_closep(&ctx_->pb);
    if (err >= 0) err = close_err;
  }
  avformat_free_context(ctx_);
  ctx_ = nullptr;
  header_written_ = false;
  return err;
}

}  // namespace sorvi_plugins
