// Writes libobs encoded packets into a libavformat container (file or URL).
// Threads: one owner thread at a time; Abort() may be called from any thread
// to make a blocking open/write return.
#pragma once

#include <obs.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;

namespace sorvi_plugins {

struct MuxerStreamInfo {
  bool video = false;
  std::string codec;  // "h264" or "aac"
  int width = 0, height = 0;
  int fps_num = 30, fps_den = 1;
  int sample_rate = 0, channels = 0;
  int64_t bitrate = 0;  // bits per second, informational
  std::vector<uint8_t> extradata;
};

class AvMuxer {
 public:
  AvMuxer() = default;
  ~AvMuxer();
  AvMuxer(const AvMuxer&) = delete;
  AvMuxer& operator=(const AvMuxer&) = delete;
  AvMuxer(AvMuxer&&) = delete;
  AvMuxer& operator=(AvMuxer&&) = delete;

  // Opens `url` with `format` (empty: guessed from the name), adds the
  // streams in order and writes the header. `muxer_settings` is a text of
  // "key=value" pairs separated by blanks. Returns 0 or an AVERROR.
  // Protocols avio may open for the address (FFmpeg's "protocol_whitelist");
  // empty: FFmpeg's default. Set before Open.
  void SetProtocolWhitelist(const std::string& protocols) { protocol_whitelist_ = protocols; }
  int Open(const std::string& url, const std::string& format,
           const std::vector<MuxerStreamInfo>& streams, const std::string& muxer_settings,
           int io_timeout_ms, bool flush_each_packet);
  // Writes one packet to stream `index`; timestamps are rescaled from the
  // packet's time base and kept monotonic per stream.
  int Write(const struct encoder_packet& packet, int index);
  // Writes the trailer (when the header was written) and closes the output.
  int Close(bool write_trailer);
  bool IsOpen() const { return ctx_ != nullptr; }
  int64_t BytesWritten() const { return bytes_; }
  // Makes every pending and later I/O call fail at once; a muxer is used
  // for one connection and not reopened after Abort().
  void Abort() { abort_ = true; }
  static std::string ErrorText(int err);

 private:
  static int Interrupt(void* opaque);

  AVFormatContext* ctx_ = nullptr;
  bool header_written_ = false;
  std::vector<int64_t> last_dts_;
  std::atomic<bool> abort_{false};
  std::atomic<int64_t> deadline_ns_{0};
  int io_timeout_ms_ = 0;
  std::string protocol_whitelist_;
  bool flush_each_packet_ = false;
  int64_t bytes_ = 0;
};

}  // namespace sorvi_plugins
