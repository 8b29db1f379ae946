// The media engine's own side of the peer connection: the local stream and its tracks, the
// capture object, the render adapters and views, the remote tracks, the mute and capture
// switches, and the video streams of the current peer connection.
// Threads: every field is guarded by mutex, except the frame counters and streamBuilt (atomic).
// Frame hooks copy what they need under the lock and deliver outside it.
#pragma once

#include "kivo_capture.h"
#include "kivo_external_audio_input.h"
#include "kivo_render_adapters.h"
#include "kivo_video_frame.h"
#include "kivo_video_streams.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

struct KivoLocalMedia {
  static constexpr const char* kStreamLabel = "stream_label";
  static constexpr const char* kAudioLabel = "audio_label";
  static constexpr const char* kVideoLabel = "video_label";

  std::recursive_mutex mutex;
  std::map<std::string, std::string> activeStreams;  // label → stream label
  bool localStream = false;
  std::atomic<bool> streamBuilt{false};
  std::shared_ptr<KivoCapture> capture;
  std::shared_ptr<KivoAudioTrack> localAudioTrack;
  std::shared_ptr<KivoVideoTrack> localVideoTrack;
  std::shared_ptr<KivoVideoTrack> remoteVideoTrack;
  std::shared_ptr<KivoAudioTrack> remoteAudioTrack;
  // Tracks that a frame in flight may still reach; released with the engine.
  std::vector<std::shared_ptr<KivoVideoTrack>> retiredTracks;

  std::unique_ptr<KivoRenderAdapters> videoRender;
  KivoVideoSink* localVideoRender = nullptr;
  KivoVideoSink* remoteVideoRender = nullptr;
  bool isSetLocalView = false;
  bool isSetRemoteView = false;
  bool localRenderByUser = false;
  bool remoteRenderByUser = false;
  bool localVideoCallback = false;
  bool localAudioCallback = false;
  bool muteLocalAudio = false;
  bool muteLocalVideo = false;
  bool muteRemoteAudio = false;
  bool muteRemoteVideo = false;
  bool rotationApplied = true;

  std::shared_ptr<KivoVideoSendStream> sendStream;
  std::shared_ptr<KivoVideoReceiveStream> receiveStream;
  // Receive streams replaced by a later remote video pad: their elements, which call into them,
  // stay in the pipeline, so they live until the pipeline has stopped.
  std::vector<std::shared_ptr<KivoVideoReceiveStream>> replacedReceiveStreams;
  KivoExternalAudioInput* externalAudioInput = nullptr;
  bool cpuOveruseDetection = false;

  std::atomic<uint64_t> capturedFrames{0};
  std::atomic<uint64_t> hostFrames{0};
};

}  // namespace kivo
