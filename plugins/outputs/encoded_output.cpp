/*
 * Runs a libobs output that sends encoded packets through AvMuxer, either as FLV to an RTMP(S)
 * server or into a recording file. Start checks that capture can begin and starts a worker thread.
 * The worker connects or opens the file, begins data capture and writes the packets that Packet
 * queues under mutex_. Stop records a stop time, and the worker drains the queue until a video
 * packet reaches that time, kStopWaitNs runs out or a forced stop comes. It then closes the muxer
 * and reports the end, and a hold taken by Stop keeps the output alive until then.
 */
#include "outputs/encoded_output.h"

#include <util/platform.h>

#include <pthread.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <vector>

#include "SecretMask.h"
#include "obs-additions-emit.h"
#include "outputs/stream_url.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sorvi_plugins {
namespace {

// How long a stop waits for the encoders to deliver up to the stop time.
constexpr uint64_t kStopWaitNs = 10000000000ULL;

const char* Tag(EncodedOutput::Mode mode) {
  return mode == EncodedOutput::Mode::kStream ? "[rtmp_output]" : "[ffmpeg_muxer]";
}

// Container format for a recording path, from its extension.
std::string FormatForPath(const std::string& path) {
  // "Clip.MKV" gives "matroska". No dot or an unknown extension gives an empty string, which lets
  // libavformat guess the format from the name.
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "mkv") return "matroska";
  if (ext == "ts") return "mpegts";
  if (ext == "m3u8") return "hls";
  if (ext == "mov") return "mov";
  if (ext == "mp4") return "mp4";
  if (ext == "flv") return "flv";
  return {};
}

}  // namespace

// Set when the thread's thread-local objects are destroyed.
struct ThreadEnd {
  std::mutex mutex;
  std::condition_variable cv;
  // Written under mutex and announced through cv, so a waiter cannot miss the change.
  bool ended = false;
};

namespace {

// Marks `end` when the calling thread ends.
void MarkAtThreadEnd(std::shared_ptr<ThreadEnd> end) {
  // The thread_local Marks is destroyed when its thread exits, and its destructor then marks every
  // ThreadEnd registered on that thread.
  struct Marks {
    std::vector<std::shared_ptr<ThreadEnd>> ends;
    ~Marks() {
      for (auto& end : ends) {
        std::lock_guard<std::mutex> lock(end->mutex);
        end->ended = true;
        end->cv.notify_all();
      }
    }
  };
  thread_local Marks marks;
  // The shared_ptr keeps the ThreadEnd alive for the exiting thread even if the waiter has already
  // let go of it.
  marks.ends.push_back(std::move(end));
}

// The encoder's "bitrate" (kbps), read on our output thread while the
// studio may be changing the encoder's settings.
int64_t EncoderBitrate(obs_encoder_t* encoder) {
  obs_data_t* settings = obs_encoder_get_settings(encoder);
  obs_additions_encoder_settings_lock();
  int64_t bitrate = obs_data_get_int(settings, "bitrate");
  obs_additions_encoder_settings_unlock();
  // Releases the reference that obs_encoder_get_settings added.
  obs_data_release(settings);
  return bitrate;
}

}  // namespace

// Reads the settings once here; later changes arrive through Update.
EncodedOutput::EncodedOutput(obs_output_t* output, obs_data_t* settings, Mode mode)
    : output_(output), mode_(mode) {
  Update(settings);
}

// Sets every stop flag and aborts the muxer so that a blocked connect or write returns. It then
// joins the worker before freeing the queued packets.
EncodedOutput::~EncodedOutput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
    stop_flag_ = true;
    force_stop_ = true;
    if (muxer_) muxer_->Abort();
    cv_.notify_all();
  }
  {
    // worker_mutex_ serialises this join with Start, which also joins and replaces worker_.
    std::lock_guard<std::mutex> lock(worker_mutex_);
    if (worker_.joinable()) worker_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ClearQueueLocked();
}

// Kept under settings_mutex_ because the worker copies these values while it runs.
void EncodedOutput::Update(obs_data_t* settings) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  path_ = obs_data_get_string(settings, "path");
  muxer_settings_ = obs_data_get_string(settings, "muxer_settings");
  low_delay_ = obs_data_get_bool(settings, "use_low_delay_config");
  int interval = int(obs_data_get_int(settings, "stats_interval_ms"));
  // Zero or negative values take defaults: a 60000 ms stats interval, a drop threshold of 300 ms
  // with low delay or 700 ms otherwise, and a 10 s I/O timeout, stored as 10000 ms.
  stats_interval_ms_ = interval > 0 ? interval : 60000;
  int threshold = int(obs_data_get_int(settings, "drop_threshold_ms"));
  drop_threshold_ms_ = threshold > 0 ? threshold : (low_delay_ ? 300 : 700);
  int timeout = int(obs_data_get_int(settings, "timeout_sec"));
  io_timeout_ms_ = (timeout > 0 ? timeout : 10) * 1000;
}

bool EncodedOutput::Start() {
  // A reconnect can come while libobs still ends the previous capture on
  // its own thread; wait for that (bounded) instead of failing the retry.
  bool can_begin = obs_additions_output_can_begin_data_capture(output_, 0);
  // At most 500 waits of 20 ms, about ten seconds, and only while libobs reports the output as
  // reconnecting.
  for (int i = 0; !can_begin && obs_output_reconnecting(output_) && i < 500; ++i) {
    os_sleep_ms(20);
    can_begin = obs_additions_output_can_begin_data_capture(output_, 0);
  }
  const bool reconnecting = obs_output_reconnecting(output_);
  bool ready = can_begin;
  if (!can_begin) blog(LOG_WARNING, "%s cannot begin data capture", Tag(mode_));
  if (ready && !obs_output_initialize_encoders(output_, 0)) {
    blog(LOG_WARNING, "%s the encoders did not start", Tag(mode_));
    ready = false;
  }
  // A start made by libobs's reconnect thread has its result ignored: a
  // refused retry would leave the output reconnecting for ever, with no
  // final stop. Report it as a failed attempt instead; libobs counts it
  // and gives up after the last retry.
  if (!ready && !reconnecting) return false;
  // libobs's reconnect thread goes on with the output (its stop event)
  // after this returns, then detaches itself: nothing joins it. The owner
  // may destroy the output as soon as this attempt reports its end, so the
  // attempt reports it only once that thread has ended.
  std::shared_ptr<ThreadEnd> starter_end;
  // Registered on the calling thread, which per the comment above is libobs's reconnect thread.
  if (reconnecting) {
    starter_end = std::make_shared<ThreadEnd>();
    MarkAtThreadEnd(starter_end);
  }
  std::lock_guard<std::mutex> worker_lock(worker_mutex_);
  // A refused retry still gets a worker, which only reports OBS_OUTPUT_ERROR through Finish so
  // that libobs counts the failed attempt.
  if (!ready) {
    // An earlier worker must be joined before worker_ is reassigned, because assigning over a
    // joinable std::thread calls std::terminate.
    if (worker_.joinable()) worker_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = true;
      starter_end_ = starter_end;
    }
    worker_ = std::thread([this] {
      Finish(OBS_OUTPUT_ERROR);
      DropStopHold();
    });
    return true;
  }
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Resets all per-run state under mutex_, so Packet and Stop see a consistent fresh run.
    ClearQueueLocked();
    running_ = true;
    stop_requested_ = false;
    stop_flag_ = false;
    force_stop_ = false;
    stop_reached_ = false;
    stop_ts_usec_ = 0;
    encode_error_ = false;
    waiting_keyframe_ = false;
    starter_end_ = starter_end;
  }
  dropped_frames_ = 0;
  total_bytes_ = 0;
  // DropStopHold runs after Run, so the hold taken by Stop outlasts every worker call on the
  // output.
  worker_ = std::thread([this] {
    Run();
    DropStopHold();
  });
  return true;
}

// ts is in nanoseconds and is compared with the packets' sys_dts_usec; 0 means stop now. Only the
// first request sets the stop time and the start of the wait.
void EncodedOutput::Stop(uint64_t ts) {
  bool signal_now = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
      // The worker ends the capture later; the owner may let go of the
      // output before that.
      if (!stop_hold_) stop_hold_ = obs_additions_output_hold(output_);
      if (!stop_requested_) {
        stop_requested_ns_ = os_gettime_ns();
        stop_ts_usec_ = int64_t(ts / 1000);
      }
      stop_requested_ = true;
      stop_flag_ = true;
      if (ts == 0) force_stop_ = true;
      // A stream that is still connecting, or told to stop at once, gives
      // up its connection; a file always gets its trailer.
      if (muxer_ && mode_ == Mode::kStream && (force_stop_ || !active_)) muxer_->Abort();
      cv_.notify_all();
    } else {
      // Nothing is running, so the stop is reported at once, outside mutex_.
      signal_now = true;
    }
  }
  if (signal_now) obs_additions_output_signal_stop(output_, OBS_OUTPUT_SUCCESS);
}

// A null packet sets encode_error_, which ends the worker with OBS_OUTPUT_ENCODE_ERROR.
void EncodedOutput::Packet(struct encoder_packet* packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!packet) {
    encode_error_ = true;
    cv_.notify_all();
    return;
  }
  // Packets that arrive before capture is active or after the stop point are ignored.
  if (!active_ || stop_reached_) return;
  // Everything up to the stop time is in (or the encoder is too far behind
  // to wait for): the worker finishes now.
  const bool too_late =
      stop_requested_ && os_gettime_ns() - stop_requested_ns_ > kStopWaitNs;
  // Audio past the stop time is discarded but does not end the run; only a video packet, a forced
  // stop or an overdue wait does.
  if (stop_requested_ && (force_stop_ || too_late || packet->sys_dts_usec >= stop_ts_usec_)) {
    if (packet->type == OBS_ENCODER_VIDEO || force_stop_ || too_late) {
      stop_reached_ = true;
      cv_.notify_all();
    }
    return;
  }
  if (packet->type == OBS_ENCODER_VIDEO && mode_ == Mode::kStream) {
    // After a drop, every picture up to the next keyframe is discarded and counted.
    if (waiting_keyframe_ && !packet->keyframe) {
      ++dropped_frames_;
      return;
    }
    waiting_keyframe_ = false;
    int64_t oldest = -1;
    for (const auto& q : queue_)
      if (q.type == OBS_ENCODER_VIDEO) {
        oldest = q.dts_usec;
        break;
      }
    // With a 700 ms threshold, an oldest queued picture at 1.0 s and this one at 1.8 s are 800 ms
    // apart. The queued pictures are dropped, and audio stays queued.
    if (oldest >= 0 && packet->dts_usec - oldest > int64_t(drop_threshold_ms_) * 1000) {
      // The connection cannot keep up: drop the queued pictures and resume
      // at the next keyframe so the receiver never sees a broken reference.
      int dropped = 0;
      for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->type == OBS_ENCODER_VIDEO) {
          obs_encoder_packet_release(&*it);
          it = queue_.erase(it);
          ++dropped;
        } else {
          ++it;
        }
      }
      dropped_frames_ += dropped;
      if (!packet->keyframe) {
        ++dropped_frames_;
        waiting_keyframe_ = true;
        return;
      }
    }
  }
  // Takes a reference so the packet outlives this callback; Run or ClearQueueLocked releases it.
  struct encoder_packet copy = {};
  obs_encoder_packet_ref(&copy, packet);
  queue_.push_back(copy);
  cv_.notify_one();
}

// The caller must hold mutex_.
void EncodedOutput::ClearQueueLocked() {
  for (auto& p : queue_) obs_encoder_packet_release(&p);
  queue_.clear();
}

// Video is always stream 0, and audio streams follow in track order. A file with audio encoders on
// tracks 0 and 2 gives stream_of_track_ {1, -1, 2, -1, ...}.
bool EncodedOutput::BuildStreams(std::vector<MuxerStreamInfo>* streams) {
  obs_encoder_t* venc = obs_output_get_video_encoder(output_);
  if (!venc) return false;
  MuxerStreamInfo v;
  v.video = true;
  v.codec = "h264";
  v.width = int(obs_encoder_get_width(venc));
  v.height = int(obs_encoder_get_height(venc));
  const struct video_output_info* voi = video_output_get_info(obs_encoder_video(venc));
  v.fps_num = int(voi->fps_num);
  v.fps_den = int(voi->fps_den);
  v.bitrate = EncoderBitrate(venc) * 1000;
  uint8_t* extra = nullptr;
  size_t extra_size = 0;
  if (obs_encoder_get_extra_data(venc, &extra, &extra_size) && extra)
    v.extradata.assign(extra, extra + extra_size);
  streams->push_back(v);
  video_stream_ = 0;

  stream_of_track_.assign(MAX_AUDIO_MIXES, -1);
  // A stream carries only the first audio track, while a file carries every mix that has an
  // encoder.
  size_t tracks = mode_ == Mode::kStream ? 1 : MAX_AUDIO_MIXES;
  for (size_t i = 0; i < tracks; ++i) {
    obs_encoder_t* aenc = obs_output_get_audio_encoder(output_, i);
    if (!aenc) continue;
    MuxerStreamInfo a;
    a.codec = "aac";
    a.sample_rate = int(obs_encoder_get_sample_rate(aenc));
    a.channels = int(audio_output_get_channels(obs_encoder_audio(aenc)));
    a.bitrate = EncoderBitrate(aenc) * 1000;
    if (obs_encoder_get_extra_data(aenc, &extra, &extra_size) && extra)
      a.extradata.assign(extra, extra + extra_size);
    stream_of_track_[i] = int(streams->size());
    streams->push_back(a);
  }
  return true;
}

// After each blocking step, a pending stop returns OBS_OUTPUT_SUCCESS, which Run treats as a stop
// rather than a failure.
int EncodedOutput::ConnectStream() {
  obs_service_t* service = obs_output_get_service(output_);
  if (!service) {
    obs_output_set_last_error(output_, "No streaming service");
    return OBS_OUTPUT_BAD_PATH;
  }
  const char* server = obs_service_get_url(service);
  const char* key = obs_service_get_key(service);
  std::string url = StreamUrl::Join(server ? server : "", key ? key : "");
  // Only this masked form of the address goes to the log.
  std::string masked = SecretMask::PushUrl(url);
  if (url.empty()) {
    obs_output_set_last_error(output_, "The push address is empty");
    return OBS_OUTPUT_BAD_PATH;
  }
  std::vector<MuxerStreamInfo> streams;
  if (!BuildStreams(&streams)) return OBS_OUTPUT_ERROR;
  blog(LOG_INFO, "%s connecting to %s", Tag(mode_), masked.c_str());
  uint64_t begin = os_gettime_ns();

  auto muxer = std::make_unique<AvMuxer>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_requested_) return OBS_OUTPUT_SUCCESS;
    // Installed before connecting so that Stop can find it and abort a blocked open.
    muxer_ = std::move(muxer);
  }
  // The push address comes from outside: only RTMP(S) is opened, never a
  // local file or another avio protocol behind an answering authority.
  std::string scheme = url.substr(0, url.find("://"));
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  const bool rtmp = url.find("://") != std::string::npos && (scheme == "rtmp" || scheme == "rtmps");
  // Only rtmp and rtmps addresses are checked, and any other scheme counts as unreachable. The
  // check is also given stop_flag_.
  bool reachable = rtmp && StreamUrl::ServerReachable(url, io_timeout_ms_, &stop_flag_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_requested_) return OBS_OUTPUT_SUCCESS;
  }
  if (!reachable) {
    blog(LOG_WARNING, "%s cannot reach the server of %s", Tag(mode_), masked.c_str());
    obs_output_set_last_error(output_, "The server cannot be reached");
    obs_additions_emit_rtmp_connect(output_, -2);
    return OBS_OUTPUT_CONNECT_FAILED;
  }
  std::string settings;
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    settings = muxer_settings_;
  }
  // The whitelist limits avio to the RTMP(S) protocols and the TCP and TLS they run over.
  muxer_->SetProtocolWhitelist("rtmp,rtmps,tcp,tls");
  // Uses FLV with a flush after every packet and the same I/O timeout as the reachability check.
  int err = muxer_->Open(url, "flv", streams, settings, io_timeout_ms_, true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_requested_) return OBS_OUTPUT_SUCCESS;
  }
  if (err < 0) {
    blog(LOG_WARNING, "%s the server of %s refused the stream: %s", Tag(mode_), masked.c_str(),
         AvMuxer::ErrorText(err).c_str());
    obs_output_set_last_error(output_, "The server refused the stream");
    obs_additions_emit_rtmp_connect(output_, -3);
    return OBS_OUTPUT_INVALID_STREAM;
  }
  // Counted in milliseconds from the start of the connect, including the reachability check.
  connect_time_ms_ = int((os_gettime_ns() - begin) / 1000000);
  blog(LOG_INFO, "%s connected to %s in %d ms", Tag(mode_), masked.c_str(), connect_time_ms_.load());
  obs_additions_emit_rtmp_connect(output_, 0);
  return OBS_OUTPUT_SUCCESS;
}

int EncodedOutput::OpenFile() {
  std::string path, settings;
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    path = path_;
    settings = muxer_settings_;
  }
  if (path.empty()) {
    obs_output_set_last_error(output_, "No recording path");
    return OBS_OUTPUT_BAD_PATH;
  }
  std::vector<MuxerStreamInfo> streams;
  if (!BuildStreams(&streams)) return OBS_OUTPUT_ERROR;
  auto muxer = std::make_unique<AvMuxer>();
  // Files get no I/O timeout and no per-packet flush.
  int err = muxer->Open(path, FormatForPath(path), streams, settings, 0, false);
  if (err < 0) {
    blog(LOG_WARNING, "[ffmpeg_muxer] cannot open '%s': %s", path.c_str(),
         AvMuxer::ErrorText(err).c_str());
    obs_output_set_last_error(output_, AvMuxer::ErrorText(err).c_str());
    // A full disk maps to OBS_OUTPUT_NO_SPACE and a missing or forbidden path maps to
    // OBS_OUTPUT_BAD_PATH; everything else is a generic error.
    return err == AVERROR(ENOSPC) ? OBS_OUTPUT_NO_SPACE
           : err == AVERROR(ENOENT) || err == AVERROR(EACCES) ? OBS_OUTPUT_BAD_PATH
                                                                 : OBS_OUTPUT_ERROR;
  }
  blog(LOG_INFO, "[ffmpeg_muxer] writing '%s'", path.c_str());
  // muxer_ is published only after a successful open.
  std::lock_guard<std::mutex> lock(mutex_);
  muxer_ = std::move(muxer);
  return OBS_OUTPUT_SUCCESS;
}

int EncodedOutput::Connect() { return mode_ == Mode::kStream ? ConnectStream() : OpenFile(); }

void EncodedOutput::ReportStats(bool force) {
  if (mode_ != Mode::kStream) return;
  uint64_t now = os_gettime_ns();
  int interval;
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    interval = stats_interval_ms_;
  }
  // With the default 60000 ms interval, calls that are not forced report at most once a minute.
  if (!force && now - last_stats_ns_ < uint64_t(interval) * 1000000) return;
  last_stats_ns_ = now;
  uint32_t lagged = obs_get_lagged_frames();
  uint32_t drawn = obs_get_total_frames();
  int dropped = dropped_frames_;
  int total = obs_output_get_total_frames(output_);
  // Unsigned subtraction gives the right delta even if a counter has wrapped.
  uint32_t lag_delta = lagged - last_lagged_;
  uint32_t drawn_delta = drawn - last_drawn_;
  int drop_delta = dropped - last_dropped_;
  int total_delta = total - last_total_;
  last_lagged_ = lagged;
  last_drawn_ = drawn;
  last_dropped_ = dropped;
  last_total_ = total;
  uint32_t lag_base = drawn_delta + lag_delta;
  // 3 lagged and 597 drawn frames give 3 / 600, which is 0.5 percent.
  obs_additions_emit_frame_lag(output_, int(lag_delta),
                               lag_base ? 100.0 * double(lag_delta) / double(lag_base) : 0.0);
  // Drops are reported only when some happened since the last report.
  if (drop_delta > 0)
    obs_additions_emit_frame_drop(
        output_, drop_delta, total_delta > 0 ? 100.0 * double(drop_delta) / double(total_delta) : 0.0);
}

// Blocks until the reconnect thread that called Start has exited, if that start registered one.
// starter_end_ is taken out, so this waits at most once per start.
void EncodedOutput::WaitForStarterThread() {
  std::shared_ptr<ThreadEnd> end;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    end = std::move(starter_end_);
  }
  if (!end) return;
  // Not long: the thread only finishes its loop after our start returned.
  std::unique_lock<std::mutex> lock(end->mutex);
  end->cv.wait(lock, [&end] { return end->ended; });
}

// Clears the queue and ends the run. A successful run whose capture is still active ends data
// capture; every other case, including success without active capture, signals a stop with code.
void EncodedOutput::Finish(int code) {
  WaitForStarterThread();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    ClearQueueLocked();
  }
  // exchange clears active_, so the capture end is issued at most once.
  if (code == OBS_OUTPUT_SUCCESS && active_.exchange(false)) {
    obs_additions_output_end_data_capture(output_);
  } else {
    active_ = false;
    obs_additions_output_signal_stop(output_, code);
  }
}

// Swapped out under mutex_ so that the hold is dropped only once.
void EncodedOutput::DropStopHold() {
  obs_output_t* held = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(held, stop_hold_);
  }
  obs_additions_output_drop(held);
}

void EncodedOutput::Run() {
  pthread_setname_np(pthread_self(), mode_ == Mode::kStream ? "rtmp-output" : "file-muxer");
  int code = Connect();
  bool stopped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped = stop_requested_;
  }
  // A failed connect, a stop during the connect or a missing muxer ends the run before capture
  // begins, and any muxer is closed without a trailer.
  if (code != OBS_OUTPUT_SUCCESS || stopped || !muxer_) {
    if (muxer_) muxer_->Close(false);
    Finish(code);
    return;
  }
  // Stats start from the counters at this point, so the first report covers only this run.
  last_stats_ns_ = os_gettime_ns();
  last_lagged_ = obs_get_lagged_frames();
  last_drawn_ = obs_get_total_frames();
  last_dropped_ = 0;
  last_total_ = obs_output_get_total_frames(output_);
  sent_since_connect_ = false;

  // Set first so that packets arriving as soon as capture begins are not ignored by Packet.
  active_ = true;
  if (!obs_additions_output_begin_data_capture(output_, 0)) {
    active_ = false;
    muxer_->Close(false);
    Finish(OBS_OUTPUT_ERROR);
    return;
  }

  int result = OBS_OUTPUT_SUCCESS;
  bool trailer = true;
  for (;;) {
    struct encoder_packet packet = {};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The 100 ms timeout wakes the loop to report stats and to check the stop wait even when no
      // packets arrive.
      cv_.wait_for(lock, std::chrono::milliseconds(100), [this] {
        return !queue_.empty() || encode_error_ ||
               (stop_requested_ && (force_stop_ || stop_reached_));
      });
      if (encode_error_) {
        result = OBS_OUTPUT_ENCODE_ERROR;
        break;
      }
      // After a stop request, an empty queue ends the loop once the stop point is reached, the
      // stop is forced or kStopWaitNs has passed since Stop.
      if (stop_requested_ && queue_.empty()) {
        // Wait for the packets up to the stop time (bounded, so a stalled
        // encoder cannot hold the output).
        bool waited_enough = os_gettime_ns() - stop_requested_ns_ > kStopWaitNs;
        if (force_stop_ || stop_reached_ || waited_enough) break;
      }
      // A stream told to stop at once drops what is queued; a file keeps it.
      if (stop_requested_ && force_stop_ && mode_ == Mode::kStream) break;
      if (queue_.empty()) {
        lock.unlock();
        ReportStats(false);
        continue;
      }
      packet = queue_.front();
      queue_.pop_front();
    }
    // Audio packets from a track with no stream get index -1 and are skipped without error.
    int index = packet.type == OBS_ENCODER_VIDEO ? video_stream_
                : packet.track_idx < stream_of_track_.size() ? stream_of_track_[packet.track_idx]
                                                             : -1;
    int err = index >= 0 ? muxer_->Write(packet, index) : 0;
    // Releases the reference taken in Packet.
    obs_encoder_packet_release(&packet);
    if (err < 0) {
      bool stopping;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping = stop_requested_;
      }
      if (mode_ == Mode::kStream) {
        // A broken connection gets no trailer, and a failure while stopping ends the run quietly
        // as a success.
        trailer = false;
        if (stopping) break;
        blog(LOG_WARNING, "[rtmp_output] the connection broke: %s", AvMuxer::ErrorText(err).c_str());
        obs_output_set_last_error(output_, AvMuxer::ErrorText(err).c_str());
        obs_additions_emit_rtmp_sendstatus(output_, 0);
        result = OBS_OUTPUT_DISCONNECTED;
      } else {
        blog(LOG_ERROR, "[ffmpeg_muxer] write failed: %s", AvMuxer::ErrorText(err).c_str());
        obs_output_set_last_error(output_, AvMuxer::ErrorText(err).c_str());
        result = err == AVERROR(ENOSPC) ? OBS_OUTPUT_NO_SPACE : OBS_OUTPUT_ERROR;
      }
      break;
    }
    // Taken from the muxer's byte count after each successful write.
    total_bytes_ = uint64_t(muxer_->BytesWritten());
    // The first packet written after connecting reports a send status of 1 for streams.
    if (!sent_since_connect_ && index >= 0) {
      sent_since_connect_ = true;
      if (mode_ == Mode::kStream) obs_additions_emit_rtmp_sendstatus(output_, 1);
    }
    ReportStats(false);
  }
  bool capture_ended = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Any error clears active_, so the code is reported through Finish below.
    active_ = result == OBS_OUTPUT_SUCCESS && active_;
    // A stream has sent everything up to the stop time: end libobs's
    // delivery now, so the output's frame counters end with the last
    // picture sent rather than with what arrived while closing.
    capture_ended = mode_ == Mode::kStream && active_;
    if (capture_ended) active_ = false;
  }
  if (capture_ended) obs_additions_output_end_data_capture(output_);
  // Files always attempt the trailer, even after a write error, and a failing close turns a
  // successful recording into an error.
  int close_err = muxer_->Close(trailer);
  if (close_err < 0 && mode_ == Mode::kFile && result == OBS_OUTPUT_SUCCESS) {
    blog(LOG_ERROR, "[ffmpeg_muxer] finishing the file failed: %s",
         AvMuxer::ErrorText(close_err).c_str());
    result = close_err == AVERROR(ENOSPC) ? OBS_OUTPUT_NO_SPACE : OBS_OUTPUT_ERROR;
  }
  if (mode_ == Mode::kFile) blog(LOG_INFO, "[ffmpeg_muxer] file finished");
  // Capture already ended above, so only local state is cleared here and Finish is not called.
  if (capture_ended) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    ClearQueueLocked();
    return;
  }
  Finish(result);
}

}  // namespace sorvi_plugins
