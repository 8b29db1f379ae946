// The render adapters of the local and the remote video track: each feeds a host view (or none),
// reports the first frame of its track to the handler and, for the remote track, can hand every
// frame to the handler as packed I420 bytes instead of drawing it.
// Threads: a sink runs on the thread that delivers its track's frames and calls the handler
// there with its (recursive) lock held; reset, the remote-data switch and unregistering come
// from any thread.
#pragma once

#include "kivo_media_engine_handler.h"
#include "kivo_video_frame.h"
#include "kivo_video_view.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kivo {

class VideoRendererAdapter : public KivoVideoSink {
 public:
  VideoRendererAdapter(KivoVideoView* view, KivoMediaEngineHandler* handler, bool isRemote);
  VideoRendererAdapter(const VideoRendererAdapter&) = delete;
  VideoRendererAdapter& operator=(const VideoRendererAdapter&) = delete;
  virtual ~VideoRendererAdapter() = default;

  void OnFrame(const KivoVideoFrame& frame) override;
  void resetVideoRendererAdapterParam();
  void setRemoteVideoDataCallback(bool on);
  void unRegisterVideoRendererAdapterHandler();
  KivoVideoView* videoRenderer() const { return view_; }
  bool isRemote() const { return isRemote_; }

 private:
  void allocateCopyBuffer(int32_t width, int32_t height);

  KivoVideoView* const view_;
  const bool isRemote_;
  std::recursive_mutex mutex_;
  KivoMediaEngineHandler* handler_;
  double sizeWidth_ = 0, sizeHeight_ = 0;
  bool firstFramePending_ = true;
  bool remoteDataOn_ = false;
  std::vector<uint8_t> copyBuffer_;
  int32_t copyLength_ = 0;
  int32_t frameWidth_ = 0, frameHeight_ = 0;  // the frame size the copy buffer was made for
};

class KivoRenderAdapters {
 public:
  KivoRenderAdapters() = default;
  KivoRenderAdapters(const KivoRenderAdapters&) = delete;
  KivoRenderAdapters& operator=(const KivoRenderAdapters&) = delete;
  virtual ~KivoRenderAdapters() = default;

  // The sink to add to the track; replaces an earlier adapter of the same side (which stays
  // alive with the holder, so a track still holding it is safe).
  VideoRendererAdapter* createLocalRenderer(KivoMediaEngineHandler* handler, KivoVideoView* view);
  VideoRendererAdapter* createRemoteRenderer(KivoMediaEngineHandler* handler, KivoVideoView* view);
  void resetLocalRenderer();
  void resetRemoteRenderer();
  void setRemoteVideoDataCallback(bool on);
  void unRegisterRemoteHandler();
  void unRegisterLocalHandler();
  VideoRendererAdapter* local() const { return local_; }
  VideoRendererAdapter* remote() const { return remote_; }

 private:
  std::vector<std::unique_ptr<VideoRendererAdapter>> all_;
  VideoRendererAdapter* local_ = nullptr;
  VideoRendererAdapter* remote_ = nullptr;
};

}  // namespace kivo
