// The main window's side of the stream and link-mic outputs' media-library
// callbacks: link-mic frames to the link-mic bridge, timing averages and RTMP
// events to the host as usage events. Every method here runs on a libobs
// thread (output, encoder, capture or RTMP) and never touches widgets.
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "KivoMgr.h"
#include "LinkMicFrameSink.h"
#include "base/bind.h"
#include "base/task_pool.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/IpcRecords.h"
#include "hostlink/SorviQMReporter.h"
#include "window-basic-main.h"

namespace {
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

class FacadeSink final : public LinkMicFrameSink {
 public:
  void DeliverVideoFrame(void* planes, int width, int height) override {
    if (width <= 0 || height <= 0) return;
    KivoMgr::instance()->DeliverVideoFrame(unsigned(width), unsigned(height), static_cast<unsigned char**>(planes));
  }
  void DeliverAudioFrame(const std::vector<uint8_t>& samples, int frames, int bytesPerFrame, int channels,
                         int sampleRate, uint64_t timestamp) override {
    KivoMgr::instance()->DeliverAudioFrame(samples.data(), unsigned(frames), unsigned(bytesPerFrame),
                                           unsigned(channels), unsigned(sampleRate), timestamp);
  }
};
}  // namespace

LinkMicFrameSink* LinkMicFacadeSink() {
  static FacadeSink sink;
  return &sink;
}

void OBSBasic::OnLinkMicVideoCapture(void* frame, int width, int height, unsigned long long timestamp) {
  if (LinkMicFrameSink* sink = linkMicSink.load()) sink->DeliverVideoFrame(frame, width, height);
  avProfile.OnLinkMicVideoCapture(timestamp);
}

void OBSBasic::OnLinkMicAudioCapture(void* samples, int frames, int bytesPerFrame, int channels, int sampleRate,
                                     unsigned long long timestamp) {
  if (!samples || frames <= 0 || channels <= 0 || !deliverPool) return;
  // The output hands 16-bit interleaved audio.
  if (bytesPerFrame != int(channels * sizeof(int16_t))) return;
  const auto* bytes = static_cast<const uint8_t*>(samples);
  std::vector<uint8_t> copy(bytes, bytes + size_t(frames) * size_t(bytesPerFrame));
  deliverPool->PostTask(FROM_HERE, [this, copy = std::move(copy), frames, bytesPerFrame, channels, sampleRate,
                                    timestamp] {
    if (LinkMicFrameSink* target = linkMicSink.load())
      target->DeliverAudioFrame(copy, frames, bytesPerFrame, channels, sampleRate, timestamp);
    avProfile.OnLinkMicAudioCapture(timestamp);
  });
}

void OBSBasic::OnVideoCaptureCallback(unsigned long long timestamp) { avProfile.OnVideoCapture(timestamp); }

void OBSBasic::OnAudioCaptureCallback(unsigned long long timestamp) { avProfile.OnAudioCapture(timestamp); }

void OBSBasic::OnVideoEncodeCallback(unsigned long long duration) { avProfile.OnVideoEncode(duration); }

void OBSBasic::OnAudioEncodeCallback(unsigned long long duration) { avProfile.OnAudioEncode(duration); }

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
