/*
 * Sinks the local and remote video frames. Each adapter tracks the displayed size, resizes its
 * view when that size changes, and reports its track's first frame to the handler once until
 * reset. On the remote adapter with the data switch on, each frame is copied into a packed I420
 * buffer and passed to the handler instead of being drawn. Otherwise the Y, U and V planes go to
 * the view. All adapter state sits behind one recursive lock, taken by OnFrame and by each setter.
 * KivoRenderAdapters owns every adapter it created and points at the latest one of each side.
 */
#include "kivo_render_adapters.h"

#include <cstring>

namespace kivo {

VideoRendererAdapter::VideoRendererAdapter(KivoVideoView* view, KivoMediaEngineHandler* handler, bool isRemote)
    : view_(view), isRemote_(isRemote), handler_(handler) {}

// The buffer is sized by KivoI420Buffer::PackedSize and zero-filled. The frame size is kept so a
// later frame of another shape gets a new buffer.
void VideoRendererAdapter::allocateCopyBuffer(int32_t width, int32_t height) {
  copyLength_ = static_cast<int32_t>(KivoI420Buffer::PackedSize(width, height));
  copyBuffer_.assign(static_cast<size_t>(copyLength_), 0);
  frameWidth_ = width;
  frameHeight_ = height;
}

void VideoRendererAdapter::OnFrame(const KivoVideoFrame& frame) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!frame.buffer) return;
  const KivoI420Buffer& buffer = *frame.buffer;
  const int32_t width = buffer.width(), height = buffer.height();
  // A quarter turn swaps width and height: a 640x480 frame at rotation 90 is shown as 480x640.
  const bool upright = frame.rotation % 180 == 0;
  const double displayWidth = upright ? width : height;
  const double displayHeight = upright ? height : width;
  // On a size change the view is resized and the copy buffer is dropped. The buffer is remade at
  // once only when remote data is on.
  if (displayWidth != sizeWidth_ || displayHeight != sizeHeight_) {
    sizeWidth_ = displayWidth;
    sizeHeight_ = displayHeight;
    if (view_) view_->setSize(static_cast<int32_t>(displayWidth), static_cast<int32_t>(displayHeight));
    copyBuffer_.clear();
    copyLength_ = 0;
    if (isRemote_ && remoteDataOn_) allocateCopyBuffer(width, height);
  }
  if (firstFramePending_) {
    firstFramePending_ = false;
    if (handler_) {
      if (isRemote_) {
        handler_->onFirstRemoteVideoFrame(width, height);
      } else {
        handler_->onFirstLocalVideoFrame(width, height);
      }
    }
  }
  if (isRemote_ && remoteDataOn_) {
    // A same-sized frame of another shape (a 90° turn of a square display) needs its own buffer.
    if (copyBuffer_.empty() || frameWidth_ != width || frameHeight_ != height) allocateCopyBuffer(width, height);
    // The handler receives the adapter's own copy, which the next frame overwrites.
    std::memcpy(copyBuffer_.data(), buffer.bytes().data(), static_cast<size_t>(copyLength_));
    if (handler_) {
      handler_->onRecvRemoteVideoData(1, width, height, copyBuffer_.data(), static_cast<uint32_t>(copyLength_),
                                      frame.rotation);
    }
    // Frames handed to the handler as data are not drawn to the view.
    return;
  }
  if (view_) view_->renderFrame(width, height, buffer.dataY(), buffer.dataU(), buffer.dataV());
}

// After a reset the next frame counts as a size change and is reported again as the first frame.
void VideoRendererAdapter::resetVideoRendererAdapterParam() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  sizeWidth_ = 0;
  sizeHeight_ = 0;
  firstFramePending_ = true;
}

void VideoRendererAdapter::setRemoteVideoDataCallback(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  remoteDataOn_ = on;
  // Switched on after the size was taken: the buffer is made at once (from the next frame's
  // size) rather than waiting for a size change.
  if (!on) {
    copyBuffer_.clear();
    copyLength_ = 0;
  }
}

void VideoRendererAdapter::unRegisterVideoRendererAdapterHandler() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // This takes the same lock as OnFrame, so once it returns on another thread, no frame still in
  // progress calls the old handler.
  handler_ = nullptr;
}

VideoRendererAdapter* KivoRenderAdapters::createLocalRenderer(KivoMediaEngineHandler* handler, KivoVideoView* view) {
  // Earlier adapters stay in all_, so a pointer handed out before stays valid for the holder's
  // lifetime.
  all_.push_back(std::make_unique<VideoRendererAdapter>(view, handler, false));
  local_ = all_.back().get();
  return local_;
}

VideoRendererAdapter* KivoRenderAdapters::createRemoteRenderer(KivoMediaEngineHandler* handler, KivoVideoView* view) {
  all_.push_back(std::make_unique<VideoRendererAdapter>(view, handler, true));
  remote_ = all_.back().get();
  return remote_;
}

// This and the forwarders below do nothing before the matching create call.
void KivoRenderAdapters::resetLocalRenderer() {
  if (local_) local_->resetVideoRendererAdapterParam();
}

void KivoRenderAdapters::resetRemoteRenderer() {
  if (remote_) remote_->resetVideoRendererAdapterParam();
}

void KivoRenderAdapters::setRemoteVideoDataCallback(bool on) {
  if (remote_) remote_->setRemoteVideoDataCallback(on);
}

void KivoRenderAdapters::unRegisterRemoteHandler() {
  if (remote_) remote_->unRegisterVideoRendererAdapterHandler();
}

void KivoRenderAdapters::unRegisterLocalHandler() {
  if (local_) local_->unRegisterVideoRendererAdapterHandler();
}

}  // namespace kivo
