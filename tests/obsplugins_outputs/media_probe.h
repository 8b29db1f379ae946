// What ffprobe reports about a media file (first video and audio stream).
// Threads: any; runs ffprobe synchronously.
#pragma once

#include <string>
#include <vector>

namespace outputs_test {

struct MediaProbe {
  bool ok = false;  // ffprobe accepted the file
  std::string video_codec, audio_codec;
  int width = 0, height = 0;
  int sample_rate = 0, channels = 0;
  long video_frames = 0;
  double frame_rate = 0;  // the video stream's nominal rate (r_frame_rate)
  double duration = 0;
  std::string error;
};

MediaProbe ProbeMedia(const std::string& path);
struct VideoCoding {
  std::string profile;
  int has_b_frames = -1;
  std::vector<double> keyframe_times;  // seconds
};
VideoCoding ProbeVideoCoding(const std::string& path);

// Bytes of video packets whose time lies in [from, to) seconds.
long VideoBytesBetween(const std::string& path, double from, double to);
// Mean size of the video packets in [from, to): unlike the bytes of a time
// window it does not shrink when a loaded machine skips frames.
double VideoBytesPerPacketBetween(const std::string& path, double from, double to);

// The time (s) of the last video packet in a recording that may still be
// growing, 0 when it has none yet: how much a push has delivered, on the
// stream's own clock.
double RecordedVideoSeconds(const std::string& path);

}  // namespace outputs_test
