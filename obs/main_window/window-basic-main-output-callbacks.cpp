// The main window's side of the stream and link-mic outputs' media-library
// callbacks: link-mic frames to the link-mic bridge, timing averages and RTMP
// events to the host as usage events. Every method here runs on a libobs
// thread (output, encoder, capture or RTMP) and never touches widgets.
#include <cstring>
#include <vector>

#include "KivoMgr.h"
#include "LinkMicFrameSink.h"
#include "OutputEvents.h"
#include "window-basic-main.h"

namespace {
// Sink that hands link-mic frames to the KivoMgr singleton, turning the signed sizes and counts
// the interface uses into the unsigned ones KivoMgr takes.
class FacadeSink final : public LinkMicFrameSink {
 public:
  void DeliverVideoFrame(void* planes, int width, int height) override {
    // Non-positive sizes are dropped so the unsigned casts below cannot wrap; a width of -1 would
    // otherwise reach KivoMgr as a huge value.
    if (width <= 0 || height <= 0) return;
    KivoMgr::instance()->DeliverVideoFrame(unsigned(width), unsigned(height), static_cast<unsigned char**>(planes));
  }
  void DeliverAudioFrame(const std::vector<uint8_t>& samples, int frames, int bytesPerFrame, int channels,
                         int sampleRate, uint64_t timestamp) override {
    // Audio gets no range check here; in this file it reaches the sink only after
    // OnLinkMicAudioCapture has rejected non-positive frames and channels and any frame size that
    // is not 16-bit.
    KivoMgr::instance()->DeliverAudioFrame(samples.data(), unsigned(frames), unsigned(bytesPerFrame),
                                           unsigned(channels), unsigned(sampleRate), timestamp);
  }
};
}  // namespace

LinkMicFrameSink* LinkMicFacadeSink() {
  // A function-local static is built once, on the first call, with thread-safe initialization, and
  // lives until exit, so the returned pointer stays valid wherever it is stored.
  static FacadeSink sink;
  return &sink;
}

void OBSBasic::OnLinkMicVideoCapture(void* frame, int width, int height, unsigned long long timestamp) {
  // The sink is read atomically because another thread may swap it. Video is delivered
  // synchronously on the capture thread, and the profile still records the timestamp when no sink
  // is set.
  if (LinkMicFrameSink* sink = linkMicSink.load()) sink->DeliverVideoFrame(frame, width, height);
  avProfile.OnLinkMicVideoCapture(timestamp);
}

void OBSBasic::OnLinkMicAudioCapture(void* samples, int frames, int bytesPerFrame, int channels, int sampleRate,
                                     unsigned long long timestamp) {
  if (!samples || frames <= 0 || channels <= 0 || !deliverPool) return;
  // The output hands 16-bit interleaved audio.
  if (bytesPerFrame != int(channels * sizeof(int16_t))) return;
  const auto* bytes = static_cast<const uint8_t*>(samples);
  // The samples are only borrowed for the duration of the callback, so they are copied before the
  // task is queued; 480 frames at 4 bytes each copy 1920 bytes.
  std::vector<uint8_t> copy(bytes, bytes + size_t(frames) * size_t(bytesPerFrame));
  deliverPool->PostTask(FROM_HERE, [this, copy = std::move(copy), frames, bytesPerFrame, channels, sampleRate,
                                    timestamp] {
    // The sink is read when the task runs, not when it was posted, so a sink cleared in between
    // receives nothing while avProfile still records the frame.
    if (LinkMicFrameSink* target = linkMicSink.load())
      target->DeliverAudioFrame(copy, frames, bytesPerFrame, channels, sampleRate, timestamp);
    avProfile.OnLinkMicAudioCapture(timestamp);
  });
}

void OBSBasic::OnVideoCaptureCallback(unsigned long long timestamp) { avProfile.OnVideoCapture(timestamp); }

void OBSBasic::OnAudioCaptureCallback(unsigned long long timestamp) { avProfile.OnAudioCapture(timestamp); }

void OBSBasic::OnVideoEncodeCallback(unsigned long long duration) { avProfile.OnVideoEncode(duration); }

void OBSBasic::OnAudioEncodeCallback(unsigned long long duration) { avProfile.OnAudioEncode(duration); }

void OBSBasic::OnRtmpConnectCallback(int result) { output_events::RtmpConnect(result); }

void OBSBasic::OnFrameLagCallback(int code, double value) {
  // The system CPU usage is sampled at the moment the lag is reported and sent along with it.
  output_events::FrameLag(code, value, GetSysCpuUsage());
}

void OBSBasic::OnFrameDropCallback(int droppedFrames, double percentage) {
  output_events::FrameDrop(droppedFrames, percentage);
}
