// Which input streams an MP4 export carries, and with which codec parameters.
//
// Some containers (MPEG-TS, FLV) announce their streams as they come: a
// recording joined from replay segments may bring its video, on new PIDs,
// long after the stream information was read, or name a stream whose
// parameters the probe never saw. For a local file the plan reads the whole
// input once before the output is set up, completes the parameters of such
// streams from their first packets and rewinds the input, so the output gets
// a stream for every stream the input will carry. A stream that still turns
// up unplanned (a network source, which is not read twice, or a stream whose
// parameters could not be found) has no output stream: its packets are
// dropped, with one log line per stream.
// Thread: the one export thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVCodecParameters;
struct AVPacket;
struct AVFormatContext;

namespace tools {

class StreamPlan {
 public:
  StreamPlan();
  ~StreamPlan();
  StreamPlan(const StreamPlan&) = delete;
  StreamPlan& operator=(const StreamPlan&) = delete;

  // Plans the output streams of `in`, whose stream information has been
  // read. With `scan`, reads `in` to its end first (through `read`, which
  // stamps the interrupt callback; it stops early when `cancel` is set) and
  // seeks back to its start. Returns 0, or a negative FFmpeg result when the
  // input could not be rewound.
  int Make(AVFormatContext* in, bool scan, const std::function<int(AVPacket*)>& read,
           const std::atomic<bool>& cancel);

  struct Output {
    int input;                     // input stream index
    const AVCodecParameters* par;  // parameters to copy into the output stream
  };
  const std::vector<Output>& outputs() const { return outputs_; }

  // Output stream of a packet of input stream `input`, or -1 when the output
  // has none (the first packet of such a stream logs one line).
  int OutputOf(int input);
  // The carried video stream with the highest input index, or -1.
  int VideoInput() const { return video_input_; }
  // Streams whose packets were dropped so far.
  int DroppedStreams() const { return dropped_streams_; }

 private:
  struct Completion;
  std::vector<int> out_of_input_;
  std::vector<bool> drop_logged_;
  std::vector<Output> outputs_;
  std::vector<std::unique_ptr<Completion>> completions_;
  int video_input_ = -1;
  int dropped_streams_ = 0;
};

// True when the parameters describe an audio or video stream well enough for
// the MP4 muxer (a picture size, a sample rate and channels).
bool HasCodecParameters(const AVCodecParameters* par);

}  // namespace tools
