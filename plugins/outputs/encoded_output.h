// An encoded libobs output that muxes packets with libavformat on its own
// worker thread: the RTMP stream ("rtmp_output") and the file recording
// ("ffmpeg_muxer") share it.
// Threads: Start/Stop/Update come from libobs's calling thread (UI or its
// reconnect thread), Packet from libobs's encoder/interleave thread; the
// worker thread connects, writes and reports the end to libobs.
#pragma once

#include <obs.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "outputs/av_muxer.h"

namespace sorvi_plugins {

// Set once a thread has ended.
struct ThreadEnd;

class EncodedOutput {
 public:
  enum class Mode { kStream, kFile };

  EncodedOutput(obs_output_t* output, obs_data_t* settings, Mode mode);
  ~EncodedOutput();
  EncodedOutput(const EncodedOutput&) = delete;
  EncodedOutput& operator=(const EncodedOutput&) = delete;
  EncodedOutput(EncodedOutput&&) = delete;
  EncodedOutput& operator=(EncodedOutput&&) = delete;

  bool Start();
  void Stop(uint64_t ts);
  void Packet(struct encoder_packet* packet);
  void Update(obs_data_t* settings);
  uint64_t TotalBytes() const { return total_bytes_; }
  int DroppedFrames() const { return dropped_frames_; }
  int ConnectTimeMs() const { return connect_time_ms_; }

 private:
  void Run();
  // Opens the muxer; returns an OBS_OUTPUT_* code.
  int Connect();
  int ConnectStream();
  int OpenFile();
  bool BuildStreams(std::vector<MuxerStreamInfo>* streams);
  void ReportStats(bool force);
  void ClearQueueLocked();
  void Finish(int code);
  // Drops the hold a stop request took, once the worker is done.
  void DropStopHold();
  // Waits until the reconnect thread that started this attempt has ended.
  void WaitForStarterThread();

  obs_output_t* const output_;
  const Mode mode_;

  std::mutex settings_mutex_;
  std::string path_;
  std::string muxer_settings_;
  bool low_delay_ = false;
  int stats_interval_ms_ = 60000;
  int drop_threshold_ms_ = 700;
  int io_timeout_ms_ = 10000;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<struct encoder_packet> queue_;
  std::mutex worker_mutex_;  // libobs may start (reconnect) and destroy on different threads
  std::thread worker_;
  bool running_ = false;        // worker owns the end of this start
  obs_output_t* stop_hold_ = nullptr;  // from a stop request until the worker is done
  // Ends with the libobs reconnect thread that started this attempt.
  std::shared_ptr<ThreadEnd> starter_end_;
  bool stop_requested_ = false;
  bool force_stop_ = false;
  int64_t stop_ts_usec_ = 0;     // packets from this system time on are not written
  bool stop_reached_ = false;    // a video packet at or after the stop time arrived
  uint64_t stop_requested_ns_ = 0;
  bool encode_error_ = false;
  bool waiting_keyframe_ = false;
  std::atomic<bool> active_{false};
  std::atomic<bool> stop_flag_{false};  // ends the reachability probe
  std::unique_ptr<AvMuxer> muxer_;
  std::vector<int> stream_of_track_;  // muxer stream index per audio track
  int video_stream_ = -1;

  std::atomic<uint64_t> total_bytes_{0};
  std::atomic<int> dropped_frames_{0};
  std::atomic<int> connect_time_ms_{0};

  uint64_t last_stats_ns_ = 0;
  uint32_t last_lagged_ = 0;
  uint32_t last_drawn_ = 0;
  int last_dropped_ = 0;
  int last_total_ = 0;
  bool sent_since_connect_ = false;
};

}  // namespace sorvi_plugins
