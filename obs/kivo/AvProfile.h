// The main window's output timing telemetry: four latency blocks (video
// capture, video encode, audio capture, audio encode) fed by the stream
// output's timing callbacks and by the link-mic hand-over, each reported to
// the host as a usage event ("video_gather", "video_encode", "audio_gather",
// "audio_encode") at most once every 600 s, and all four at once on pause,
// stop and close.
// Thread: the sample methods on libobs's threads and the delivery pool;
// UploadNow and Reset on the UI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "LatencyAverage.h"
#include "hostlink/SorviQMReporter.h"

class AvProfile {
 public:
  using Clock = uint64_t (*)();

  AvProfile();
  AvProfile(const AvProfile&) = delete;
  AvProfile& operator=(const AvProfile&) = delete;

  // The clock of the samples (os_gettime_ns unless a test sets another).
  void SetClock(Clock clock) { clock_.store(clock); }
  uint64_t Now() const { return clock_.load()(); }

  // Stream output samples (live_mode 0). Capture: now - the frame's time
  // stamp in ns; encode: the reported duration as it is.
  void OnVideoCapture(uint64_t timestamp);
  void OnAudioCapture(uint64_t timestamp);
  void OnVideoEncode(uint64_t duration);
  void OnAudioEncode(uint64_t duration);
  // Link-mic samples (live_mode 1): the same capture blocks; a block with no
  // period running starts it at the frame's time stamp.
  void OnLinkMicVideoCapture(uint64_t timestamp);
  void OnLinkMicAudioCapture(uint64_t timestamp);

  // Sends the four averages at once on the calling thread: the video ones
  // when their sum is non-zero, the audio ones when their average is.
  void UploadNow(QM_LiveMode mode);
  // Zeroes the four blocks.
  void Reset();

  const LatencyAverage& videoCapture() const { return videoCapture_; }
  const LatencyAverage& videoEncode() const { return videoEncode_; }
  const LatencyAverage& audioCapture() const { return audioCapture_; }
  const LatencyAverage& audioEncode() const { return audioEncode_; }

 private:
  std::atomic<Clock> clock_;
  LatencyAverage videoCapture_{1000000};
  LatencyAverage videoEncode_{1000};
  LatencyAverage audioCapture_{1000000};
  LatencyAverage audioEncode_{1000};
};
