/*
 * Turns timing samples into LatencyAverage blocks and reports averages through SorviQMReporter.
 * Each sample method reads the clock, computes a value, and hands it to Sample. Capture values are
 * now minus the frame stamp, and encode values are the duration. Sample posts a report to the
 * worker pool whenever the block's Add yields an average. Stream and link-mic capture share the
 * same blocks but pass a different start and mode. UploadNow commits on the calling thread without
 * clearing anything; Reset does the clearing.
 */
#include "AvProfile.h"

#include <util/platform.h>

#include <utility>

#include "base/bind.h"
#include "base/task_pool.h"

namespace {
using Commit = void (SorviQMReporter::*)(QM_LiveMode, int64_t);

// Periodic reports leave the sampling thread at once: the commit runs on the
// worker pool.
void PostReport(Commit commit, QM_LiveMode mode, int64_t average) {
  // The member pointer, mode and average are captured by value, and the reporter instance is
  // looked up only when the task runs.
  task_pool::PostTask(base::Closure([commit, mode, average] { (SorviQMReporter::Instance()->*commit)(mode, average); }));
}

// start is now for stream samples and the frame's time stamp for link-mic samples.
void Sample(LatencyAverage& block, int64_t sample, uint64_t now, uint64_t start, Commit commit, QM_LiveMode mode) {
  if (auto average = block.Add(sample, now, start)) PostReport(commit, mode, *average);
}
}  // namespace

AvProfile::AvProfile() : clock_(&os_gettime_ns) {}

void AvProfile::OnVideoCapture(uint64_t timestamp) {
  const uint64_t now = Now();
  // The subtraction is unsigned. A stamp 5 ns ahead of now wraps, and the cast turns it back into
  // -5.
  Sample(videoCapture_, int64_t(now - timestamp), now, now, &SorviQMReporter::CommitVideoCaptureConsume,
         QM_LiveMode_Live);
}

void AvProfile::OnAudioCapture(uint64_t timestamp) {
  const uint64_t now = Now();
  Sample(audioCapture_, int64_t(now - timestamp), now, now, &SorviQMReporter::CommitAudioCaptureConsume,
         QM_LiveMode_Live);
}

void AvProfile::OnVideoEncode(uint64_t duration) {
  const uint64_t now = Now();
  Sample(videoEncode_, int64_t(duration), now, now, &SorviQMReporter::CommitVideoEncodeConsume, QM_LiveMode_Live);
}

void AvProfile::OnAudioEncode(uint64_t duration) {
  const uint64_t now = Now();
  Sample(audioEncode_, int64_t(duration), now, now, &SorviQMReporter::CommitAudioEncodeConsume, QM_LiveMode_Live);
}

void AvProfile::OnLinkMicVideoCapture(uint64_t timestamp) {
  const uint64_t now = Now();
  // Passes timestamp as the start, unlike OnVideoCapture, which passes now.
  Sample(videoCapture_, int64_t(now - timestamp), now, timestamp, &SorviQMReporter::CommitVideoCaptureConsume,
         QM_LiveMode_LinkMic);
}

void AvProfile::OnLinkMicAudioCapture(uint64_t timestamp) {
  const uint64_t now = Now();
  Sample(audioCapture_, int64_t(now - timestamp), now, timestamp, &SorviQMReporter::CommitAudioCaptureConsume,
         QM_LiveMode_LinkMic);
}

void AvProfile::UploadNow(QM_LiveMode mode) {
  SorviQMReporter* reporter = SorviQMReporter::Instance();
  // Video is gated on Sum and audio on Average, so an audio block whose average rounds to 0 is
  // skipped.
  if (videoEncode_.Sum() != 0) reporter->CommitVideoEncodeConsume(mode, videoEncode_.Average());
  if (videoCapture_.Sum() != 0) reporter->CommitVideoCaptureConsume(mode, videoCapture_.Average());
  if (const int64_t average = audioEncode_.Average()) reporter->CommitAudioEncodeConsume(mode, average);
  if (const int64_t average = audioCapture_.Average()) reporter->CommitAudioCaptureConsume(mode, average);
}

void AvProfile::Reset() {
  videoCapture_.Reset();
  videoEncode_.Reset();
  audioCapture_.Reset();
  audioEncode_.Reset();
}
