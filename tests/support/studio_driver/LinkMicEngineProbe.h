// An engine behind the link-mic bridge inside the studio process, for the
// process tests: it counts the pictures and sound chunks the bridge hands it
// and remembers their shape, the colour of the picture's centre and the
// threads they came on, and logs "linkmic engine: N video frames" every 25
// frames. Every other engine operation does nothing. Thread: the send
// methods on the output's and the delivery pool's threads; Clear, Report and
// VideoFrames on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "KivoEngine.h"

class LinkMicEngineProbe final : public IKivoEngine {
 public:
  bool sharedEngineWithOption(const kivo::KIVOEngineKitOptions& options,
                              std::weak_ptr<kivo::KivoEngineDelegate> delegate) override;
  void destroy() override;
  void setOutputLogLevel(int32_t) override {}
  void setBroadcastRole(int32_t) override {}
  void setAVCaptureCallbackSwitch(int32_t, int32_t, bool, bool) override {}
  bool setChannelProfile(int32_t, bool) override { return true; }
  bool setBroadcastConfig(const kivo::KivoEngineKitBroadcastConfig&) override { return true; }
  bool setVideoProfile(int32_t, bool, int32_t) override { return true; }
  // Logged ("linkmic engine: createChannel <id>" and so on); createChannel
  // reports the channel "probe-channel" inside the call, as the library does.
  bool createChannel(const std::string& bizId) override;
  bool joinChannel(const std::string& channelId) override;
  bool leaveChannel(const std::string& exten) override;
  bool call(const std::string&, const std::string&, const std::string&) override { return true; }
  bool cancelCall(const std::string&, const std::string&, const std::string&) override { return true; }
  bool kick(const std::string&, const std::string&, const std::string&) override { return true; }
  bool answer(const std::string&, const std::string&, const std::string&, int32_t, const std::string&) override {
    return true;
  }
  void onRecvSignalingMessage(const std::vector<uint8_t>&) override {}
  bool setVideoLayout(const std::map<std::string, kivo::KivoEngineKitVideoLayoutItem>&) override { return true; }
  bool sendFakeVideoFrame(int32_t width, int32_t height, const uint8_t* const planes[3]) override;
  bool sendFakeAudioFrame(const void* data, uint32_t samples, uint32_t bytesPerSample, uint32_t channels,
                          uint32_t samplesPerSec, uint16_t delayMS) override;

  void Clear();
  // Pictures handed over since the last Clear.
  unsigned long long VideoFrames();
  // Logs "linkmic engine report: ..." lines.
  void Report();
  // Runs `event` with the registered delegate on a new thread of that name
  // and waits for it; false without a delegate.
  bool Fire(const char* thread, const std::function<void(kivo::KivoEngineDelegate&)>& event);

 private:
  static constexpr unsigned long long kRateFromFrame = 10;
  std::mutex mutex_;
  std::weak_ptr<kivo::KivoEngineDelegate> delegate_;
  unsigned long long videoFrames_ = 0;
  uint64_t firstRendered_ = 0, lastRendered_ = 0;
  int width_ = 0, height_ = 0, y_ = -1, u_ = -1, v_ = -1;
  std::set<std::string> videoThreads_;
  unsigned long long audioChunks_ = 0, otherChunks_ = 0, audioBytes_ = 0;
  std::set<std::string> audioThreads_;
  std::set<uint32_t> audioFormats_;  // bytesPerSample * 1000 + channels
};
