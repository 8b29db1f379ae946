// Reports of the native engine to its owner (the engine manager), and the outgoing signalling
// of the signalling manager. Threads: called on the thread that caused the report (host's
// signalling thread, timer threads, media threads, prober threads); arguments are valid during
// the call only.
#pragma once

#include "kivo_join_channel_result.h"
#include "kivo_pixel_buffer.h"
#include "kivo_signaling_send_handler.h"
#include "kivo_stats_summary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class KivoNativeEngineHandler : public KivoSignalingSendHandler {
 public:
  virtual void onJoinChannelSuccess(const std::string& channelId, int32_t elapsed) {}
  virtual void onUserJoinedChannel(const std::string& remoteUserId) {}
  virtual void onUserLeftChannel(const std::string& remoteUserId, int32_t leftReason, const std::string& ext) {}
  virtual void onChannelClosed(const std::string& channelId, const std::string& reason, int32_t closeReason,
                               const std::string& ext) {}
  virtual void onLeaveChannel(const std::string& ext) {}
  virtual void onWarning(int32_t event, int32_t code, const std::string& message) {}
  virtual void onError(int32_t event, int32_t code, const std::string& message) {}
  virtual void onLastmileQuality(int32_t quality) {}
  virtual void onKivoStats(KivoStatsSummary summary) {}
  virtual void onConnectionInterrupted() {}
  virtual void onConnectionLost() {}
  virtual void onFirstLocalVideoFrame(int32_t width, int32_t height, int32_t elapsed) {}
  virtual void onFirstRemoteVideoFrame(int32_t width, int32_t height, int32_t elapsed) {}
  virtual void onCall(const std::string& channelId, const std::string& callId, const std::string& userId,
                      int32_t result, const std::string& errorMsg, const std::string& ext) {}
  virtual void onCalled(const std::string& channelId, const std::string& callId, const std::string& userId,
                        bool isVideoCall, bool isChat, int32_t role, const std::string& ext) {}
  virtual void onInvite(const std::string& channelId, const std::string& callId, const std::string& userId,
                        int32_t result, const std::string& errorMsg, const std::string& ext) {}
  virtual void onInvited(const std::string& channelId, const std::string& callId, const std::string& userId,
                         bool isVideoCall, const std::string& ext) {}
  virtual void onCallTimeout(const std::string& channelId, const std::string& remoteUserId) {}
  virtual void onAnswer(const std::string& channelId, const std::string& callId, int32_t result,
                        const std::string& errorMsg, const std::string& ext) {}
  virtual void onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                          int32_t answer, int32_t role, const std::string& ext) {}
  virtual void onKicked(const std::string& channelId, const std::string& userId, const std::string& ext) {}
  virtual void onKick(const std::string& channelId, const std::string& userId, int32_t result,
                      const std::string& errorMsg, const std::string& ext) {}
  virtual void onCanceledCall(const std::string& channelId, const std::string& userId, int32_t reason,
                              const std::string& ext) {}
  virtual void onCancelCall(const std::string& channelId, const std::string& userId, int32_t result,
                            const std::string& errorMsg, const std::string& ext) {}
  virtual void onChannelUserList(const std::vector<KivoChannelUser>& users) {}
  virtual void onRestart() {}
  virtual void onLocalVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) {}
  virtual void onRecvRemoteVideoData(int32_t type, int32_t width, int32_t height, const uint8_t* data,
                                     uint32_t length, int32_t rotation) {}
  virtual void onAudioFrameProcess(int32_t type, int16_t* samples, int32_t samplesPerChannel, int32_t sampleRate,
                                   bool stereo) {}
  void onSendingSignalingMessage(const std::string& cmd, const std::string& channelId, const std::string& seqId,
                                 const std::string& fansId, const uint8_t* data, int32_t length) override {}

 protected:
  ~KivoNativeEngineHandler() override = default;
};

}  // namespace kivo
