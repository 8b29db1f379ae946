/*
 * Stream-copies a media source into MP4. Input opens the source with a 15 s watchdog, opens a
 * decoder for each audio and video stream, and asks StreamPlan which input streams become output
 * streams. Output builds an MP4 context from that plan and writes its header. ExportMp4 reads
 * every packet, drops unplanned streams and packets with negative or missing timestamps, repairs
 * dts through one DtsRepair for video and one for all other streams, rescales the packet and
 * writes it interleaved, reporting progress through the callback. Sources longer than 16200 s go
 * to ExportMp4Multipart, which writes every part at once and switches parts at video keyframes. A
 * failed single-file export can hand over to the playlist download, and every loop polls the
 * shared cancel flag.
 */
#include "ExportMp4.h"

#include <atomic>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include <util/base.h>

#include "DtsRepair.h"
#include "ExportMp4ByM3u8.h"
#include "HostPostsFlush.h"
#include "StreamPlan.h"
#include "SorviQMReporter.h"
#include "base/time.h"
#include "switches.h"

namespace tools {

// Passed as the protocol_whitelist option when the input is opened, so FFmpeg refuses any other
// protocol for the source and for anything the source refers to.
const char kExportProtocolWhitelist[] = "file,http,https,tcp,tls,crypto,hls";

namespace {

// Set from any thread and polled between packets; in the shown code only ResetCancelForTesting
// clears it.
std::atomic<bool> g_cancel{false};

// Process-wide sample counters of the timestamp repair (never reset).
int64_t g_single_video_samples = 0;
int64_t g_single_other_samples = 0;
int64_t g_multi_video_samples = 0;
int64_t g_multi_other_samples = 0;

// Indexed by the error numbers the steps return (1–11). Error 9 covers both a failed packet read
// and a failed PlanStreams; index 0 goes with error 0.
const char* const kErrorKeys[] = {
    "",
    "Sorvi.ExportErr.OpenInput",
    "Sorvi.ExportErr.NoInputInfo",
    "Sorvi.ExportErr.OpenDecoder",
    "Sorvi.ExportErr.AllocOutputCtx",
    "Sorvi.ExportErr.AllocStream",
    "Sorvi.ExportErr.CopyContext",
    "Sorvi.ExportErr.OpenOutputUrl",
    "Sorvi.ExportErr.WriteHead",
    "Sorvi.ExportErr.ReadFrame",
    "Sorvi.ExportErr.WriteFrame",
    "Sorvi.ExportErr.WriteTailer",
};

// The most parts one export writes (at three hours a part, over twelve days
// of recording); every part is open at once while the export runs.
constexpr int kMaxParts = 100;

// Larger FFmpeg levels are more detailed, so anything past verbose is dropped. Lines longer than
// the buffer are truncated, and every kept line is logged at warning level.
void FfmpegLog(void*, int level, const char* fmt, va_list args) {
  if (level > AV_LOG_VERBOSE) return;
  char line[1024] = {};
  vsnprintf(line, sizeof(line), fmt, args);
  blog(LOG_WARNING, "%s", line);
}

// Aborts a blocking FFmpeg operation 15 s after the last stamp.
int InterruptCallback(void* opaque) {
  // A stamp of 0 means unarmed. The stamp is set once before opening and again before each read,
  // so opening and stream-info probing together share one 15 s window.
  const int64_t stamp = *static_cast<int64_t*>(opaque);
  return stamp > 0 && base::Time::TickCount() - stamp > 14999 ? 1 : 0;
}

// Needed before http, https or tls sources can be opened; it runs at the start of every export.
void FfmpegSetUp() { avformat_network_init(); }

// The input with its interrupt stamp and one opened decoder per audio and
// video stream (nothing is decoded: the decoders prove that each stream has one).
struct Input {
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  // Decoders are freed before the format context they were opened from is closed.
  ~Input() {
    for (AVCodecContext*& c : decoders) avcodec_free_context(&c);
    if (ctx) avformat_close_input(&ctx);
  }

  // 0 or the error number (1 open, 2 stream info, 3 decoder).
  int Open(const std::string& src, bool log_newline) {
    ctx = avformat_alloc_context();
    if (!ctx) return 1;
    // The opaque points into this object, which is why Input cannot be copied.
    ctx->interrupt_callback.callback = &InterruptCallback;
    ctx->interrupt_callback.opaque = &stamp;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kExportProtocolWhitelist, 0);
    stamp = base::Time::TickCount();
    last_result = avformat_open_input(&ctx, src.c_str(), nullptr, &options);
    // Frees any options avformat_open_input did not consume.
    av_dict_free(&options);
    if (last_result < 0) {
      // avformat_open_input frees the context on failure.
      ctx = nullptr;
      av_log(nullptr, AV_LOG_ERROR, log_newline ? "Could not open input file.\n" : "Could not open input file.");
      return 1;
    }
    // Said before the stream information is read, which may clear it.
    streams_may_appear = (ctx->ctx_flags & AVFMTCTX_NOHEADER) != 0;
    last_result = avformat_find_stream_info(ctx, nullptr);
    if (last_result < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Failed to retrieve input stream information");
      return 2;
    }
    return 0;
  }

  int OpenDecoders() {
    // One slot per input stream. Streams other than audio and video keep nullptr. On failure the
    // slots already filled are released by the destructor.
    decoders.assign(ctx->nb_streams, nullptr);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      const AVCodecParameters* par = ctx->streams[i]->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      const AVCodec* codec = avcodec_find_decoder(par->codec_id);
      AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
      decoders[i] = dec;
      // When no decoder exists for the codec, last_result keeps its previous value and error 3 is
      // still returned.
      if (!dec || (last_result = avcodec_parameters_to_context(dec, par)) < 0 ||
          (last_result = avcodec_open2(dec, codec, nullptr)) < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to open decoder for stream #%u\n", i);
        return 3;
      }
    }
    return 0;
  }

  // The output streams (see StreamPlan): a local file whose container may
  // announce streams late is read once first. 0, or error 9 when it could
  // not be read from its start again.
  int PlanStreams() {
    const char* protocol = avio_find_protocol_name(ctx->url);
    // A pre-read is only attempted for a local file that can seek back to its start.
    const bool local = protocol && strcmp(protocol, "file") == 0 && ctx->pb &&
                       (ctx->pb->seekable & AVIO_SEEKABLE_NORMAL);
    // Pre-reads go through Read, so each one re-arms the watchdog and updates last_result. Make
    // also sees the cancel flag.
    const int made = plan.Make(ctx, streams_may_appear && local, [this](AVPacket* p) { return Read(p); }, g_cancel);
    if (made < 0) {
      last_result = made;
      return 9;
    }
    // The input stream whose packets use the video DtsRepair; every other planned stream uses the
    // other one.
    video_index = plan.VideoInput();
    return 0;
  }

  int Read(AVPacket* pkt) {
    // Re-armed before every read, so the 15 s limit applies to each single read.
    stamp = base::Time::TickCount();
    return last_result = av_read_frame(ctx, pkt);
  }

  AVFormatContext* ctx = nullptr;
  std::vector<AVCodecContext*> decoders;
  StreamPlan plan;
  int64_t stamp = 0;
  int last_result = 0;
  int video_index = -1;
  bool streams_may_appear = false;
};

// One MP4 output: its context, streams and file.
struct Output {
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { Close(); }

  void Close() {
    if (!ctx) return;
    // Only formats that use a file own an AVIO handle to close. Close can be called again because
    // ctx is cleared.
    if (!(ctx->oformat->flags & AVFMT_NOFILE) && ctx->pb) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
    ctx = nullptr;
  }

  // Allocation and streams: 0, or error 4, 5 or 6.
  int Create(const std::string& path, const AVFormatContext* in, const StreamPlan& plan) {
    // The container is forced to MP4 whatever the path's extension.
    avformat_alloc_output_context2(&ctx, nullptr, "mp4", path.c_str());
    if (!ctx) {
      av_log(nullptr, AV_LOG_ERROR, "Could not create output context\n");
      last_result = AVERROR_UNKNOWN;
      return 4;
    }
    // Output stream i is plan.outputs()[i]; this order is what StreamPlan::OutputOf returns for a
    // packet.
    for (const StreamPlan::Output& planned : plan.outputs()) {
      AVStream* out = avformat_new_stream(ctx, nullptr);
      if (!out) {
        av_log(nullptr, AV_LOG_ERROR, "Failed allocating output stream\n");
        last_result = AVERROR_UNKNOWN;
        return 5;
      }
      last_result = avcodec_parameters_copy(out->codecpar, planned.par);
      if (last_result < 0) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to copy context from input to output stream codec context\n");
        return 6;
      }
      // Cleared so the MP4 muxer picks its own tag instead of keeping the input container's.
      out->codecpar->codec_tag = 0;
      // Only a hint: writing the header may change it, which is why packets are rescaled to the
      // output stream's time base after the header.
      out->time_base = in->streams[planned.input]->time_base;
    }
    return 0;
  }

  // File and header: 0, or error 7 or 8.
  int Open(const std::string& path, bool name_in_log) {
    if (!(ctx->oformat->flags & AVFMT_NOFILE)) {
      last_result = avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE);
      if (last_result < 0) {
        if (name_in_log)
          av_log(nullptr, AV_LOG_ERROR, "Could not open output URL '%s'", path.c_str());
        else
          av_log(nullptr, AV_LOG_ERROR, "Could not open output URL\n");
        return 7;
      }
    }
    av_dump_format(ctx, 0, path.c_str(), 1);
    last_result = avformat_write_header(ctx, nullptr);
    if (last_result < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Error occurred when opening output URL\n");
      return 8;
    }
    header_written = true;
    return 0;
  }

  AVFormatContext* ctx = nullptr;
  int last_result = 0;
  bool header_written = false;
  // Set once this part's trailer has been written in the multipart loop, so the final pass skips
  // it.
  bool finished = false;
};

struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

bool InvalidTimestamps(const AVPacket* pkt) {
  // Both timestamps must be nonnegative, so a packet without a pts is dropped as well.
  if (pkt->pts < 0 || pkt->dts < 0) {  // AV_NOPTS_VALUE is negative too
    av_log(nullptr, AV_LOG_INFO, "invalid pkt: stream_index %d, dts %lld, pts %lld", pkt->stream_index,
           static_cast<long long>(pkt->dts), static_cast<long long>(pkt->pts));
    return true;
  }
  return false;
}

void CommitResult(int error) {
  SorviQMReporter::Instance()->CommitExportMp4Result(error);
  // The event travels on the host-post thread; it must leave before the
  // export reports its end (the tools process may end right after).
  FlushHostPosts();
}

}  // namespace

void CancelExportMp4() { g_cancel.store(true); }
bool IsExportCancelled() { return g_cancel.load(); }
void ResetCancelForTesting() { g_cancel.store(false); }

// Example 25000 s at 10800: two full parts leave 3400 s, which is at most half a part and joins
// the last one, giving {10800, 14200}. At 30000 s the 8400 s remainder stands alone: {10800,
// 10800, 8400}. A total of zero or less gives an empty list.
std::vector<int> SplitPartLengths(int total_seconds, int part_seconds) {
  std::vector<int> parts;
  if (part_seconds <= 0) return parts;
  int remaining = total_seconds;
  while (remaining > part_seconds) {
    parts.push_back(part_seconds);
    remaining -= part_seconds;
  }
  if (remaining > 0) {
    if (!parts.empty() && remaining <= part_seconds / 2)
      parts.back() += remaining;
    else
      parts.push_back(remaining);
  }
  return parts;
}

// Example: "out.mp4" with index 2 gives "out_part2.mp4"; "out" gives "out_part2.mp4" too.
std::string PartFileName(const std::string& target, int index) {
  const std::string suffix = "_part" + std::to_string(index) + ".mp4";
  const size_t pos = target.find(".mp4");
  if (pos == std::string::npos) return target + suffix;
  return target.substr(0, pos) + suffix;
}

void ExportMp4(std::string src, std::string target, ExportCallback callback, bool is_fallback) {
  FfmpegSetUp();
  av_log_set_callback(&FfmpegLog);

  int error = 0;
  int progress = 0;
  bool reached_end = false;
  int64_t start_tick = 0;
  bool multipart = false;
  {
    // Scoped so the input and output are closed before the multipart export or the fallback
    // reopens the source or the target.
    Input in;
    Output out;
    error = in.Open(src, false);
    double duration = 0;
    if (error == 0) {
      // Duration is in microseconds. An unknown duration is a large negative value, which keeps
      // the export single-file and turns progress off through the duration > 0 check.
      duration = static_cast<double>(in.ctx->duration) / 1000000.0;
      av_log(nullptr, AV_LOG_INFO, "Total duration %.1f seconds\n", duration);
      // More than 4.5 hours is handed to the multipart export. Decoders and the plan are skipped
      // here because that export opens the source again.
      multipart = duration > 16200;
      if (!multipart) error = in.OpenDecoders();
      if (error == 0 && !multipart) error = in.PlanStreams();
    }
    if (error == 0 && !multipart) {
      av_dump_format(in.ctx, 0, src.c_str(), 0);
      error = out.Create(target, in.ctx, in.plan);
      if (error == 0) error = out.Open(target, false);
    }
    if (error == 0 && !multipart) {
      start_tick = base::Time::TickCount();
      DtsRepair video(DtsRepair::Kind::kVideo, &g_single_video_samples);
      DtsRepair other(DtsRepair::Kind::kOther, &g_single_other_samples);
      // Progress follows the first mapped packet with a pts, in that packet's stream only.
      int reference_stream = -1;
      int64_t reference_pts = 0;
      Packet pkt(av_packet_alloc());
      while (!g_cancel.load()) {
        const int read = in.Read(pkt.get());
        if (read < 0) {
          if (read == AVERROR_EOF) {
            reached_end = true;
          } else {
            error = 9;
          }
          break;
        }
        // A stream the output has no stream for is dropped (logged once).
        const int out_index = in.plan.OutputOf(pkt->stream_index);
        if (out_index < 0) {
          av_packet_unref(pkt.get());
          continue;
        }
        // The progress counts from the first packet that has a time stamp.
        if (reference_stream < 0 && pkt->pts != AV_NOPTS_VALUE) {
          reference_stream = pkt->stream_index;
          reference_pts = pkt->pts;
        }
        // Checked after the reference is taken, so a packet with a valid pts but a negative dts
        // can still become the reference.
        if (InvalidTimestamps(pkt.get())) {
          av_packet_unref(pkt.get());
          continue;
        }
        const int index = pkt->stream_index;
        AVStream* in_stream = in.ctx->streams[index];
        AVStream* out_stream = out.ctx->streams[out_index];
        pkt->stream_index = out_index;
        // Keeps pts - dts, so pts follows the repaired dts. Example: dts 1000 and pts 1080
        // repaired to dts 960 give pts 1040.
        const int64_t offset = pkt->pts - pkt->dts;
        // All non-video streams share `other`, so its steps are measured between consecutive
        // non-video packets whatever their stream.
        DtsRepair& repair = index == in.video_index ? video : other;
        pkt->dts = repair.Repair(pkt->dts, false);
        pkt->pts = pkt->dts + offset;
        if (index == reference_stream && duration > 0) {
          // Example: time base 1/90000 and a pts 45,000,000 past the reference is 500 s, which
          // gives 50 on a 1000 s source. Progress only rises and stops at 99; 100 is sent only on
          // completion.
          const int p = static_cast<int>(av_q2d(in_stream->time_base) * static_cast<double>(pkt->pts - reference_pts) *
                                         100.0 / duration);
          if (p > progress && p <= 99) {
            progress = p;
            callback(1, p, 0, "");
          }
        }
        // Repair works in input units, so rescaling comes after it.
        av_packet_rescale_ts(pkt.get(), in_stream->time_base, out_stream->time_base);
        // Clears the input byte position, which means nothing in the output.
        pkt->pos = -1;
        const int written = av_interleaved_write_frame(out.ctx, pkt.get());
        // Taken as a warning and the packet is skipped. An example is a dts repeated by DtsRepair
        // for a backward step.
        if (written == AVERROR(EINVAL)) {
          av_log(nullptr, AV_LOG_INFO, "av_interleaved_write_frame warn occurred: EINVAL");
        } else if (written < 0) {
          char text[256] = {};
          av_strerror(written, text, 255);
          av_log(nullptr, AV_LOG_ERROR, "av_interleaved_write_frame error occurred: %s", text);
          out.last_result = written;
          error = 10;
          av_packet_unref(pkt.get());
          break;
        }
        av_packet_unref(pkt.get());
      }
      // On cancel no trailer is written and the file is left as it is.
      if (!g_cancel.load()) {
        if ((out.last_result = av_write_trailer(out.ctx)) < 0) error = 11;
        av_log(nullptr, AV_LOG_ERROR, "escape_time: %lld\n",
               static_cast<long long>(base::Time::TickCount() - start_tick));
      }
    }
    // Used only for the log: the output's error when there is one, otherwise the input's.
    const int last = out.last_result < 0 ? out.last_result : in.last_result;
    out.Close();
    if (last < 0 && last != AVERROR_EOF) av_log(nullptr, AV_LOG_ERROR, "Error occurred: %d\n", last);
  }

  if (multipart) {
    // The input is closed; the whole export is the multipart one's.
    ExportMp4Multipart(src, target, 10800, callback);
    return;
  }
  // A cancel is reported with code 2 and no result is committed.
  if (g_cancel.load()) {
    av_log(nullptr, AV_LOG_INFO, "export canceled");
    callback(2, 0, 0, "");
    return;
  }
  // Complete only when the whole input was copied and the trailer written.
  const bool completed = reached_end && error == 0;
  // is_fallback stops the playlist export, which calls back here with true, from falling back
  // again. The source itself is used as the playlist URL.
  if (!completed && !is_fallback && switches::HasSwitch(switches::kExportCanFallback)) {
    callback(4, 0, 0, "");
    ExportMp4ByM3u8(src, target, callback);
    return;
  }
  CommitResult(error);
  if (completed)
    callback(3, 100, 0, "");
  else
    callback(0, progress, error, kErrorKeys[error]);
}

void ExportMp4Multipart(std::string src, std::string target, int part_seconds, ExportCallback callback) {
  FfmpegSetUp();
  int result = 0;
  // Starts at 1, so the first reported progress is at least 2.
  int progress = 1;
  bool completed = false;
  {
    Input in;
    result = in.Open(src, true);
    if (result == 0) result = in.OpenDecoders();
    if (result == 0 && in.PlanStreams() != 0) {
      // Read failures of the multipart export end its loop with result 0.
      CommitResult(0);
      callback(0, progress, 0, "");
      return;
    }
    if (result != 0) {
      CommitResult(result);
      callback(0, progress, 0, "");
      return;
    }
    // The length comes from the container's header, which a damaged or
    // forged file can set to anything: a claim that needs more parts than
    // any real recording has is refused before a file is made.
    const int64_t claimed = in.ctx->duration / 1000000;
    // Example with 10800 s parts: 1,080,000 s would need 100 parts and is refused, while 1,079,999
    // s passes. An unknown (negative) duration is refused too. The check also keeps `total` within
    // int.
    if (claimed < 0 || part_seconds <= 0 || claimed / part_seconds >= kMaxParts) {
      av_log(nullptr, AV_LOG_ERROR, "Total duration %lld seconds is not believable: more than %d parts\n",
             static_cast<long long>(claimed), kMaxParts);
      CommitResult(2);
      callback(0, 0, 2, kErrorKeys[2]);
      return;
    }
    const int total = static_cast<int>(claimed);
    av_dump_format(in.ctx, 0, src.c_str(), 0);
    const std::vector<int> lengths = SplitPartLengths(total, part_seconds);

    // Every part is prepared before anything is written; one that cannot be
    // opened fails the export instead of being written to.
    std::vector<std::unique_ptr<Output>> parts;
    // A zero-length source yields no parts and ends through the failure path with code 0 only.
    bool prepared = !lengths.empty();
    for (size_t i = 0; i < lengths.size() && prepared; ++i) {
      const std::string name = PartFileName(target, static_cast<int>(i));
      auto part = std::make_unique<Output>();
      if (part->Create(name, in.ctx, in.plan) != 0 || part->Open(name, true) != 0) prepared = false;
      // A part that failed is still stored, so the cleanup below closes it and removes its file.
      parts.push_back(std::move(part));
    }
    if (!prepared) {
      for (size_t i = 0; i < parts.size(); ++i) {
        parts[i]->Close();
        // Files are removed by name for every index stored, including a part whose file was never
        // opened.
        std::remove(PartFileName(target, static_cast<int>(i)).c_str());
      }
      callback(0, 0, 0, "");
      return;
    }
    if (!g_cancel.load()) {
      const int64_t start_tick = base::Time::TickCount();
      DtsRepair video(DtsRepair::Kind::kVideo, &g_multi_video_samples);
      DtsRepair other(DtsRepair::Kind::kOther, &g_multi_other_samples);
      size_t current = 0;
      int64_t elapsed = 0;
      bool finished_all = false;
      bool write_failed = false;
      Packet pkt(av_packet_alloc());
      while (!g_cancel.load()) {
        const int read = in.Read(pkt.get());
        if (read < 0) {
          if (read == AVERROR_EOF) completed = true;
          break;
        }
        const int out_index = in.plan.OutputOf(pkt->stream_index);
        if (out_index < 0 || InvalidTimestamps(pkt.get())) {
          av_packet_unref(pkt.get());
          continue;
        }
        const int index = pkt->stream_index;
        pkt->stream_index = out_index;
        const bool is_video = index == in.video_index;
        AVStream* in_stream = in.ctx->streams[index];
        const int64_t offset = pkt->pts - pkt->dts;
        const int64_t source_dts = pkt->dts;
        DtsRepair& repair = is_video ? video : other;
        // first_at_zero makes each class's first packet start the first part at dts 0.
        pkt->dts = repair.Repair(source_dts, true);
        pkt->pts = pkt->dts + offset;
        AVStream* out_stream = parts[current]->ctx->streams[out_index];
        av_packet_rescale_ts(pkt.get(), in_stream->time_base, out_stream->time_base);
        // Seconds into the current part, since every part's timestamps start near 0.
        double t = av_q2d(out_stream->time_base) * static_cast<double>(pkt->pts);
        // Parts switch only at a video keyframe at or past the planned length, so a part can run
        // up to a GOP longer than planned. A source without video never switches.
        if (is_video && (pkt->flags & AV_PKT_FLAG_KEY) && t >= lengths[current]) {
          parts[current]->last_result = av_write_trailer(parts[current]->ctx);
          parts[current]->finished = true;
          // Reaching the last part's length ends the export. This keyframe and everything after it
          // are not written.
          if (current + 1 == parts.size()) {
            av_log(nullptr, AV_LOG_INFO, "export finish\n");
            finished_all = true;
            av_packet_unref(pkt.get());
            break;
          }
          // elapsed adds whole seconds of the finished part, truncated, so the progress of later
          // parts counts from there.
          ++current;
          elapsed += static_cast<int64_t>(t);
          out_stream = parts[current]->ctx->streams[out_index];
          // The keyframe opens the new part at dts 0. Its pts offset is converted from input units
          // to the new stream's time base.
          pkt->dts = 0;
          pkt->pts = av_rescale_q(offset, in_stream->time_base, out_stream->time_base);
          // Video continues from this keyframe as written 0, so later video steps keep their size.
          // The other class restarts and its next packet is written at 0.
          video.ContinueFrom(source_dts, 0);
          other.Restart();
          t = av_q2d(out_stream->time_base) * static_cast<double>(pkt->pts);
        }
        if (total > 0) {
          // Example: 10800 s elapsed plus t = 5400 on a 32400 s source gives 50.
          const int w = static_cast<int>((static_cast<double>(elapsed) + t) * 100.0 / total);
          if (w > progress && w <= 99) {
            progress = w;
            callback(1, w, 0, "");
          }
        }
        pkt->pos = -1;
        const int written = av_interleaved_write_frame(parts[current]->ctx, pkt.get());
        if (written == AVERROR(EINVAL)) {
          av_log(nullptr, AV_LOG_INFO, "EINVAL\n");
        } else if (written < 0) {
          av_log(nullptr, AV_LOG_INFO, "Error muxing packet\n");
          parts[current]->last_result = written;
          write_failed = true;
          av_packet_unref(pkt.get());
          break;
        }
        av_packet_unref(pkt.get());
      }
      if (!g_cancel.load()) {
        // Every part that was not finished yet gets its trailer (later parts
        // of a source without video hold only their headers).
        bool trailers_ok = true;
        for (auto& part : parts) {
          if (part->finished) {
            // A part that closed at a switch counts as good only when its trailer succeeded.
            trailers_ok = trailers_ok && part->last_result >= 0;
            continue;
          }
          part->finished = true;
          if ((part->last_result = av_write_trailer(part->ctx)) < 0) trailers_ok = false;
        }
        av_log(nullptr, AV_LOG_INFO, "escape_time: %lld\n",
               static_cast<long long>(base::Time::TickCount() - start_tick));
        // Complete needs end of input or the last part's length reached, every trailer written,
        // and no failed write.
        completed = (completed || finished_all) && trailers_ok && !write_failed;
        // The multipart loop always commits result 0; the outcome travels in the callback code.
        CommitResult(0);
        if (completed)
          callback(3, 100, 0, "");
        else
          callback(0, progress, 0, "");
      }
    }
    // Logging only: the last negative result among the input and the parts.
    int last = in.last_result;
    for (auto& part : parts) {
      if (part->last_result < 0) last = part->last_result;
      part->Close();
    }
    if (last < 0 && last != AVERROR_EOF) av_log(nullptr, AV_LOG_INFO, "Error occurred.\n");
  }
  // A cancel before or during the loop leaves the parts open without trailers; only code 2 is
  // reported.
  if (g_cancel.load()) {
    av_log(nullptr, AV_LOG_INFO, "export canceled");
    callback(2, 0, 0, "");
  }
}

}  // namespace tools
