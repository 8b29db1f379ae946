// A scriptable stand-in for the media engine: records every call as a text line, answers with
// scripted results, and lets a test raise the reports a real media engine would make.
// Threads: any thread may call it; the report helpers call the handler on the calling thread.
#pragma once

#include "kivo_media_engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::testsupport {

struct FakeMediaEngineScript {
  int32_t initResult = 0;
  bool createPeerConnectionResult = true;
  bool muteLocalAudioResult = true;
  bool speakerphone = true;
  int32_t startPreviewResult = 0;
  int32_t captureSwitchResult = 0;
  // Plays a peer connection that always connects: the offer and a relay candidate follow
  // createOffer, ICE checking and connected follow the remote description (on its own thread).
  bool autoNegotiate = false;
};

class FakeMediaEngine : public KivoMediaEngine {
 public:
  using Script = FakeMediaEngineScript;

  FakeMediaEngine();
  explicit FakeMediaEngine(const Script& script);
  FakeMediaEngine(const FakeMediaEngine&) = delete;
  FakeMediaEngine& operator=(const FakeMediaEngine&) = delete;
  FakeMediaEngine(FakeMediaEngine&&) = delete;
  FakeMediaEngine& operator=(FakeMediaEngine&&) = delete;
  ~FakeMediaEngine() override;

  // The engine the factory made last, while it lives.
  static FakeMediaEngine* Current();
  // Installs a factory that makes fake engines with this script (uninstalled by Uninstall).
  static void Install(const Script& script = Script());
  static void Uninstall();

  int32_t registerHandler(KivoMediaEngineHandler* handler) override;
  int32_t unRegisterHandler() override;
  int32_t init(bool externalAudio) override;
  int32_t deInit() override;
  void setChannelProfile(int32_t profile, bool isVideoCall) override;
  void setVideoProfile(int32_t width, int32_t height, int32_t fps, int32_t captureType) override;
  void setCameraDeviceId(const std::string& deviceId) override;
  bool createPeerConnection(const KivoPeerConnectionConfig& config) override;
  void closePeerConnection() override;
  void createOffer() override;
  void createAnswer() override;
  void setRemoteSdpCandidates(const KivoSdpInfo& sdp, const std::vector<KivoCandidateInfo>& candidates) override;
  void setLocalView(KivoVideoView* view) override;
  void setRemoteView(KivoVideoView* view) override;
  int32_t startPreview() override;
  void stopPreview() override;
  void resetLocalViewParam() override;
  void resetRemoteViewParam() override;
  bool muteLocalAudioStream(bool mute) override;
  bool muteRemoteAudioStream(bool mute) override;
  bool muteLocalVideoStream(bool mute) override;
  bool muteRemoteVideoStream(bool mute) override;
  bool switchCamera() override;
  bool swapScreen() override;
  void setCaptureVideoOrientation(int32_t orientation) override;
  void setEnableSpeakerphone(bool enabled) override;
  bool isSpeakerphoneEnabled() override;
  int32_t setAVCaptureCallbackSwitch(int32_t source, int32_t mediaType, bool enabled, bool renderByUser) override;
  void sendVideoFrame(const KivoPixelBufferRef& frame, int32_t rotation) override;
  void sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                          uint32_t samplesPerSec, uint16_t delayMS) override;
  void sendFakeVideoFramePreprocessed(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                                      const uint8_t* v) override;

  // Reports as the real media engine makes them (nothing when no handler is registered).
  void reportLocalSdpCandidates(const std::string& sdp, bool isOffer, std::vector<KivoCandidateInfo> candidates,
                                int32_t result = 0);
  void reportIceState(int32_t state);
  void reportStats(KivoStatsSummary summary, const KivoRtcStats& stats);
  void reportFirstRemoteFrame(int32_t width, int32_t height);
  void reportFirstLocalFrame(int32_t width, int32_t height);
  void reportCapturedFrame(const KivoPixelBufferRef& frame, int32_t rotation);
  void reportRemoteFrame(int32_t width, int32_t height, const std::vector<uint8_t>& i420);

  std::vector<std::string> calls();
  size_t count(const std::string& prefix);
  bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  void clear();
  KivoPeerConnectionConfig lastConfig();
  bool hasHandler();
  std::atomic<int> framesSent{0};

 private:
  void add(const std::string& line);
  KivoMediaEngineHandler* handler();

  Script script_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::string> calls_;
  KivoMediaEngineHandler* handler_ = nullptr;
  KivoPeerConnectionConfig config_;
  std::vector<std::thread> workers_;
};

}  // namespace kivo::testsupport
