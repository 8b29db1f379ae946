/*
 * Holds tightly packed I420 buffers and a track that fans frames out to its sinks.
 * KivoI420Buffer::Copy repacks strided planes, and Black fills a buffer with a uniform black
 * image. KivoVideoTrack::OnFrame copies the sink list under mutex_ and swaps in a cached black
 * buffer while the track is disabled. It delivers while holding deliverMutex_, which
 * AddOrUpdateSink and RemoveSink also take, so those calls wait for a delivery in progress.
 */
#include "kivo_video_frame.h"

#include <algorithm>
#include <cstring>

namespace kivo {

KivoI420Buffer::KivoI420Buffer(int32_t width, int32_t height)
    : width_(width), height_(height), data_(PackedSize(width, height)) {}

std::shared_ptr<KivoI420Buffer> KivoI420Buffer::Copy(int32_t width, int32_t height, const uint8_t* y, int32_t strideY,
                                                     const uint8_t* u, int32_t strideU, const uint8_t* v,
                                                     int32_t strideV) {
  auto buffer = std::make_shared<KivoI420Buffer>(width, height);
  const int32_t cw = buffer->chromaWidth(), ch = buffer->chromaHeight();
  // Each row drops the source's stride padding: destination luma rows are width bytes apart and
  // chroma rows cw bytes apart.
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(buffer->mutableY() + static_cast<size_t>(row) * width, y + static_cast<ptrdiff_t>(row) * strideY,
                static_cast<size_t>(width));
  for (int32_t row = 0; row < ch; ++row) {
    std::memcpy(buffer->mutableU() + static_cast<size_t>(row) * cw, u + static_cast<ptrdiff_t>(row) * strideU,
                static_cast<size_t>(cw));
    std::memcpy(buffer->mutableV() + static_cast<size_t>(row) * cw, v + static_cast<ptrdiff_t>(row) * strideV,
                static_cast<size_t>(cw));
  }
  return buffer;
}

std::shared_ptr<KivoI420Buffer> KivoI420Buffer::Black(int32_t width, int32_t height) {
  auto buffer = std::make_shared<KivoI420Buffer>(width, height);
  const size_t luma = static_cast<size_t>(width) * height;
  // Luma 16 with chroma 128 is black in limited-range YUV.
  std::fill(buffer->data_.begin(), buffer->data_.begin() + static_cast<ptrdiff_t>(luma), 16);
  std::fill(buffer->data_.begin() + static_cast<ptrdiff_t>(luma), buffer->data_.end(), 128);
  return buffer;
}

bool KivoVideoTrack::set_enabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = enabled;
  return true;
}

bool KivoVideoTrack::enabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

void KivoVideoTrack::AddOrUpdateSink(KivoVideoSink* sink) {
  if (!sink) return;
  std::lock_guard<std::recursive_mutex> deliver(deliverMutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  // Adding a sink already present changes nothing, so no sink gets a frame twice.
  if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
}

void KivoVideoTrack::RemoveSink(KivoVideoSink* sink) {
  std::lock_guard<std::recursive_mutex> deliver(deliverMutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

size_t KivoVideoTrack::sinkCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sinks_.size();
}

void KivoVideoTrack::OnFrame(const KivoVideoFrame& frame) {
  // Recursive, so a sink that adds or removes sinks from inside OnFrame on this thread re-enters
  // without deadlock; mutex_ is not held while the sinks run.
  std::lock_guard<std::recursive_mutex> deliver(deliverMutex_);
  std::vector<KivoVideoSink*> sinks;
  KivoVideoFrame out = frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Working from a copy means a sink removed during this delivery still gets this frame.
    sinks = sinks_;
    if (!enabled_ && frame.buffer) {
      // The black buffer is reused until a frame of another size arrives; a frame without a buffer
      // passes through unchanged.
      if (!black_ || black_->width() != frame.width() || black_->height() != frame.height())
        black_ = KivoI420Buffer::Black(frame.width(), frame.height());
      out.buffer = black_;
    }
  }
  for (KivoVideoSink* sink : sinks) sink->OnFrame(out);
}

}  // namespace kivo
