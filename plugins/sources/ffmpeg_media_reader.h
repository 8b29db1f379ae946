// Plays one media input with libavformat/libavcodec on its own thread, paced
// to real time, and hands decoded pictures and sound to its owner.
// Threads: construct, Start and destroy on the owner's thread; every
// callback runs on the reader's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

struct obs_source_frame;
struct obs_source_audio;

namespace sorvi_plugins {

class FFmpegMediaReader {
 public:
  struct Callbacks {
    std::function<void(const obs_source_frame&)> video;
    std::function<void(const obs_source_audio&)> audio;
    std::function<void()> opened;              // input opened, playback starts
    std::function<void(const std::string&)> failed;  // open or read failed (no URL in the text)
    std::function<void()> ended;               // end of input (not looping)
  };

  FFmpegMediaReader(std::string url, std::string protocol_whitelist, bool looping, Callbacks callbacks);
  ~FFmpegMediaReader();
  FFmpegMediaReader(const FFmpegMediaReader&) = delete;
  FFmpegMediaReader& operator=(const FFmpegMediaReader&) = delete;
  FFmpegMediaReader(FFmpegMediaReader&&) = delete;
  FFmpegMediaReader& operator=(FFmpegMediaReader&&) = delete;

  void Start();
  int64_t duration_ms() const { return duration_ms_; }
  int64_t position_ms() const { return position_ms_; }

 private:
  void Run();

  std::string url_;
  std::string whitelist_;
  bool looping_;
  Callbacks cb_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> duration_ms_{0};
  std::atomic<int64_t> position_ms_{0};
  std::thread thread_;
};

}  // namespace sorvi_plugins
