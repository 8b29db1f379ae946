/*
 * Decides which input streams an MP4 export writes, and with which codec parameters. Make can read
 * the whole input once first. During that read it feeds each audio or video stream that is new or
 * lacks parameters to a Completion, which opens a decoder and keeps the parameters found at its
 * first decoded frame. The input is then rewound, and each input stream either gets an output
 * index in out_of_input_ or is logged as dropped. During muxing, OutputOf maps each packet's
 * stream to its output and counts streams that have none. Completed parameters stay owned by their
 * Completion, and outputs_ points at them.
 */
#include "StreamPlan.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace tools {

namespace {

// Packets of one stream fed to find its parameters before it is given up.
constexpr int kMaxPacketsToComplete = 600;

// Media type name for log lines, "unknown" when FFmpeg has none.
const char* MediaName(const AVCodecParameters* par) {
  const char* name = av_get_media_type_string(par->codec_type);
  return name ? name : "unknown";
}

}  // namespace

// Video needs a picture size, and audio a sample rate and channel count. An unset codec id or any
// other media type counts as incomplete, so a 1920x1080 video stream passes while one with width 0
// does not.
bool HasCodecParameters(const AVCodecParameters* par) {
  if (par->codec_id == AV_CODEC_ID_NONE) return false;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) return par->width > 0 && par->height > 0;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) return par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
  return false;
}

// Finds the parameters of one stream from its first packets: a decoder gives
// the picture size or the sample layout once it has put out a frame, the
// extract_extradata filter the in-band parameter sets (SPS/PPS and the like).
struct StreamPlan::Completion {
  Completion() = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() {
    Release();
    avcodec_parameters_free(&par);
  }

  // Frees the decoding state only; par outlives it because a planned output points at it.
  void Release() {
    avcodec_free_context(&dec);
    av_bsf_free(&extract);
    av_frame_free(&frame);
  }

  // Takes one packet of the stream; true once the parameters are known.
  bool Feed(const AVStream* st, const AVPacket* pkt) {
    // After success or failure, further packets are ignored.
    if (done || failed) return done;
    if (!dec && !Start(st)) return false;
    // Extradata is looked for only while neither the stream nor an earlier packet has given it.
    if (extract && st->codecpar->extradata_size == 0 && extradata.empty()) FindExtradata(pkt);
    if (avcodec_send_packet(dec, pkt) >= 0) {
      // The first decoded frame is enough, since the decoder context then holds the parameters;
      // the loop returns on it and never runs a second time.
      while (avcodec_receive_frame(dec, frame) >= 0) {
        av_frame_unref(frame);
        Finish();
        return true;
      }
    }
    // A stream that yields no frame within kMaxPacketsToComplete packets is given up and its
    // decoder freed; packets the decoder refused are counted too.
    if (++fed >= kMaxPacketsToComplete) {
      failed = true;
      Release();
    }
    return false;
  }

  bool Start(const AVStream* st) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    // No decoder for the codec id fails the completion at once.
    dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    frame = av_frame_alloc();
    if (!dec || !frame || avcodec_parameters_to_context(dec, st->codecpar) < 0) {
      failed = true;
      Release();
      return false;
    }
    dec->thread_count = 1;  // a frame out of the first packets, not after a thread pipeline
    if (avcodec_open2(dec, codec, nullptr) < 0) {
      failed = true;
      Release();
      return false;
    }
    // Codecs the filter does not know simply go without it.
    const AVBitStreamFilter* filter = av_bsf_get_by_name("extract_extradata");
    if (filter && av_bsf_alloc(filter, &extract) == 0) {
      if (avcodec_parameters_copy(extract->par_in, st->codecpar) < 0 || av_bsf_init(extract) < 0)
        av_bsf_free(&extract);
    }
    return true;
  }

  void FindExtradata(const AVPacket* pkt) {
    // The filter takes the reference of the packet it is sent, so it gets a copy and the caller's
    // packet stays for the decoder; the same copy then receives the filtered packets.
    AVPacket* copy = av_packet_clone(pkt);
    if (!copy) return;
    if (av_bsf_send_packet(extract, copy) == 0) {
      while (av_bsf_receive_packet(extract, copy) == 0) {
        size_t size = 0;
        const uint8_t* data = av_packet_get_side_data(copy, AV_PKT_DATA_NEW_EXTRADATA, &size);
        // Only the first new extradata is kept.
        if (data && size > 0 && extradata.empty()) extradata.assign(data, data + size);
        av_packet_unref(copy);
      }
    }
    av_packet_free(&copy);
  }

  void Finish() {
    par = avcodec_parameters_alloc();
    // The parameters are read from the decoder context after it has decoded a frame, so the
    // picture size or sample layout is filled in.
    if (!par || avcodec_parameters_from_context(par, dec) < 0) {
      avcodec_parameters_free(&par);
      failed = true;
      Release();
      return;
    }
    if (par->extradata_size == 0 && !extradata.empty()) {
      // FFmpeg expects AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after extradata, hence the
      // zeroing allocation.
      par->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (par->extradata) {
        memcpy(par->extradata, extradata.data(), extradata.size());
        par->extradata_size = static_cast<int>(extradata.size());
      }
    }
    // The input's codec tag is cleared so the MP4 muxer chooses its own.
    par->codec_tag = 0;
    done = true;
    Release();
  }

  AVCodecContext* dec = nullptr;
  AVBSFContext* extract = nullptr;
  AVFrame* frame = nullptr;
  AVCodecParameters* par = nullptr;
  std::vector<uint8_t> extradata;
  int fed = 0;
  bool done = false;
  bool failed = false;
};

StreamPlan::StreamPlan() = default;
StreamPlan::~StreamPlan() = default;

int StreamPlan::Make(AVFormatContext* in, bool scan, const std::function<int(AVPacket*)>& read,
                     const std::atomic<bool>& cancel) {
  // Streams at index `known` and above were found only while reading the input.
  const unsigned known = in->nb_streams;
  auto wanted = [&](unsigned index) {
    const AVCodecParameters* par = in->streams[index]->codecpar;
    const bool av = par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO;
    // A stream found by the read is wanted if it is audio or video; an earlier stream only when
    // its parameters are incomplete. With one complete audio stream at index 0 (known = 1) and a
    // video stream appearing as index 1, only index 1 is fed.
    return index >= known ? av : av && !HasCodecParameters(par);
  };

  if (scan) {
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return AVERROR(ENOMEM);
    int64_t packets = 0;
    // Stops at the first failed read (end of input or error) or on cancel; the rewind and planning
    // below run either way.
    while (!cancel.load() && read(pkt) >= 0) {
      ++packets;
      const unsigned index = static_cast<unsigned>(pkt->stream_index);
      if (index < in->nb_streams && wanted(index)) {
        // Completions are created on demand, indexed by input stream.
        if (completions_.size() <= index) completions_.resize(index + 1);
        if (!completions_[index]) completions_[index] = std::make_unique<Completion>();
        completions_[index]->Feed(in->streams[index], pkt);
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    av_log(nullptr, AV_LOG_INFO, "input scanned: %lld packets, %u streams (%u before reading)\n",
           static_cast<long long>(packets), in->nb_streams, known);
    // A byte seek to offset 0 on no particular stream returns the demuxer to the start of the
    // input.
    const int rewound = av_seek_frame(in, -1, 0, AVSEEK_FLAG_BYTE);
    if (rewound < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Could not rewind the input after scanning it\n");
      return rewound;
    }
  }

  const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
  // Every stream starts with no output (-1); drop_logged_ uses the same indices.
  out_of_input_.assign(in->nb_streams, -1);
  drop_logged_.assign(in->nb_streams, false);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters* par = in->streams[i]->codecpar;
    const Completion* completion = i < completions_.size() ? completions_[i].get() : nullptr;
    if (completion && completion->done) par = completion->par;
    // Streams present before the read are carried whatever their state; only streams found by the
    // read must pass the checks below.
    if (i >= known) {
      // A stream found by the scan joins the output only when the muxer can take it.
      const char* why = nullptr;
      // avformat_query_codec gives 1 only when the muxer can carry the codec.
      if (!completion || !completion->done)
        why = "its codec parameters were not found";
      else if (!mp4 || avformat_query_codec(mp4, par->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        why = "MP4 cannot carry its codec";
      if (why) {
        av_log(nullptr, AV_LOG_ERROR, "stream #%u (%s) found in the input is left out: %s\n", i, MediaName(par), why);
        // Marked so OutputOf does not log or count this stream a second time.
        drop_logged_[i] = true;
        ++dropped_streams_;
        continue;
      }
    }
    if (completion && completion->done)
      av_log(nullptr, AV_LOG_INFO, "stream #%u (%s, %s) found by reading the input\n", i, MediaName(par),
             avcodec_get_name(par->codec_id));
    // Output indices follow the order of the carried input streams: with inputs 0 and 2 carried
    // and 1 dropped, they get outputs 0 and 1.
    out_of_input_[i] = static_cast<int>(outputs_.size());
    outputs_.push_back({static_cast<int>(i), par});
    // A later video stream replaces an earlier one, so the highest index wins.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) video_input_ = static_cast<int>(i);
  }
  return 0;
}

int StreamPlan::OutputOf(int input) {
  if (input < 0) return -1;
  const size_t index = static_cast<size_t>(input);
  if (index < out_of_input_.size() && out_of_input_[index] >= 0) return out_of_input_[index];
  // Streams beyond the planned count, which appeared after Make, grow the log flags on demand.
  if (index >= drop_logged_.size()) drop_logged_.resize(index + 1, false);
  if (!drop_logged_[index]) {
    drop_logged_[index] = true;
    ++dropped_streams_;
    av_log(nullptr, AV_LOG_ERROR, "stream #%d appeared after the output was set up: its packets are dropped\n",
           input);
  }
  return -1;
}

}  // namespace tools
