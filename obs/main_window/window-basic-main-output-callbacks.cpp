// The main window's side of the stream and link-mic outputs' media-library
// callbacks: link-mic frames to the link-mic bridge, timing averages and RTMP
// events to the host as usage events. Every method here runs on a libobs
// thread (output, encoder, capture or RTMP) and never touches widgets.
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "LinkMicFrameSink.h"
#include "base/bind.h"
#include "base/task_pool.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/IpcRecords.h"
#include "hostlink/SorviQMReporter.h"
#include "window-basic-main.h"

namespace {
int64_t MillisecondsSince(unsigned long long timestampNs) {
  const uint64_t now = os_gettime_ns();
  return now > timestampNs ? int64_t((now - timestampNs) / 1000000) : 0;
}

// The process's CPU share (0-100 of the whole machine) since the previous
// call; the frame-lag reports come from one thread, the lock keeps it exact.
int ProcessCpuSinceLastCall() {
  static std::mutex mutex;
  static double lastCpu = 0, lastWall = 0;
  std::lock_guard<std::mutex> lock(mutex);
  timespec cpu{}, wall{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  clock_gettime(CLOCK_MONOTONIC, &wall);
  const double cpuNow = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
  const double wallNow = double(wall.tv_sec) + double(wall.tv_nsec) / 1e9;
  const double cores = double(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  double usage = 0;
  if (lastWall > 0 && wallNow > lastWall) usage = (cpuNow - lastCpu) / (wallNow - lastWall) / cores * 100.0;
  lastCpu = cpuNow;
  lastWall = wallNow;
  return int(usage);
}

template <typename F>
void PostUsage(F&& commit) {
  task_pool::PostTask(base::Closure(std::forward<F>(commit)));
}
}  // namespace

void OBSBasic::OnLinkMicVideoCapture(void* frame, int width, int height, unsigned long long timestamp) {
  if (LinkMicFrameSink* sink = linkMicSink.load()) sink->DeliverVideoFrame(frame, width, height);
  if (auto average = linkMicVideoLatency.Add(MillisecondsSince(timestamp)))
    PostUsage([value = *average] {
      SorviQMReporter::Instance()->CommitVideoCaptureConsume(QM_LiveMode_LinkMic, value);
    });
}

void OBSBasic::OnLinkMicAudioCapture(void* samples, int frames, int bytesPerFrame, int channels, int sampleRate,
                                     unsigned long long) {
  LinkMicFrameSink* sink = linkMicSink.load();
  if (!sink || !samples || frames <= 0 || channels <= 0 || !deliverPool) return;
  const size_t count = size_t(frames) * size_t(channels);
  if (bytesPerFrame != int(channels * sizeof(int16_t))) return;
  std::vector<int16_t> copy(count);
  memcpy(copy.data(), samples, count * sizeof(int16_t));
  deliverPool->PostTask(FROM_HERE, [this, copy = std::move(copy), frames, channels, sampleRate] {
    if (LinkMicFrameSink* target = linkMicSink.load()) target->DeliverAudioFrame(copy, frames, channels, sampleRate);
  });
}

void OBSBasic::OnVideoCaptureCallback(unsigned long long timestamp) {
  if (auto average = videoGatherLatency.Add(MillisecondsSince(timestamp)))
    PostUsage([value = *average] { SorviQMReporter::Instance()->CommitVideoCaptureConsume(QM_LiveMode_Live, value); });
}

void OBSBasic::OnAudioCaptureCallback(unsigned long long timestamp) {
  if (auto average = audioGatherLatency.Add(MillisecondsSince(timestamp)))
    PostUsage([value = *average] { SorviQMReporter::Instance()->CommitAudioCaptureConsume(QM_LiveMode_Live, value); });
}

void OBSBasic::OnVideoEncodeCallback(unsigned long long duration) {
  if (auto average = videoEncodeLatency.Add(int64_t(duration)))
    PostUsage([value = *average] { SorviQMReporter::Instance()->CommitVideoEncodeConsume(QM_LiveMode_Live, value); });
}

void OBSBasic::OnAudioEncodeCallback(unsigned long long duration) {
  if (auto average = audioEncodeLatency.Add(int64_t(duration)))
    PostUsage([value = *average] { SorviQMReporter::Instance()->CommitAudioEncodeConsume(QM_LiveMode_Live, value); });
}

void OBSBasic::OnRtmpConnectCallback(int result) {
  blog(LOG_INFO, "rtmp connect result: %d", result);
  PostUsage([result] { SorviQMReporter::Instance()->CommitRtmpConnectionResult(result); });
  if (result == 0) {
    if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->NtfStreamSuccess();
  }
}

void OBSBasic::OnFrameLagCallback(int code, double value) {
  const int processCpu = ProcessCpuSinceLastCall();
  blog(LOG_INFO, "frame lag: %d (%.1f%%), process cpu %d%%", code, value, processCpu);
  PostUsage([code, value, processCpu] { SorviQMReporter::Instance()->CommitFrameLag(code, value, processCpu, 0); });
}

void OBSBasic::OnFrameDropCallback(int droppedFrames, double percentage) {
  NtfFrameDrop drop;
  drop.drop_frame = droppedFrames;
  drop.percentage = percentage;
  if (auto notify = IPCClientManager::instance()->GetNotifyMgr()) notify->NtfFrameDropInfo(drop);
}
