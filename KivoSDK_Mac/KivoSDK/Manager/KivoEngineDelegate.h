// The host's receiver of everything the engine reports. Every method has an empty default.
// Threads: events arrive on the engine's event-loop thread one at a time; statistics, the user
// list, frames, audio, log lines, usage records and outgoing signalling arrive on the threads
// that produce them, possibly at the same time as loop-thread calls.
#pragma once

#include "KIVOEngineKitStatsInfo.h"
#include "KivoEngineKitUserInfo.h"
#include "KivoSignalingParams.h"
#include "kivo_pixel_buffer.h"

#include <cstdint>
#include <map>
#include <string>

namespace kivo {

// A receiver base whose methods all have empty bodies, so a host overrides only the reports it
// cares about. KIVOEngineKit derives from it too, overriding the methods it forwards to the host's
// own receiver.
class KivoEngineDelegate {
 public:
  // Virtual, so deleting a receiver through a pointer to this base runs the derived destructor.
  virtual ~KivoEngineDelegate() = default;

  virtual void onInitializeSuccess() {}
  virtual void onCreateChannelSuccess(const std::string& channelId) {}
  virtual void onJoinChannelSuccess(const std::string& channelId, int32_t time) {}
  virtual void onUserJoinedChannel(const std::string& remoteUserId) {}
  virtual void onUserLeftChannel(const std::string& remoteUserId, int32_t leftReason, const std::string& exten) {}
  virtual void onLeaveChannel(const std::string& exten) {}
  virtual void onError(int32_t errorEvent, int32_t code, const std::string& errorMsg) {}
  virtual void onConnectionInterrupted() {}
  virtual void onConnectionLost() {}
  virtual void onFirstRemoteVideoFrame(int32_t width, int32_t height, int32_t time) {}
  virtual void onFirstLocalVideoFrame(int32_t width, int32_t height, int32_t time) {}

  virtual void onRejoinChannelSuccess(const std::string& channelId) {}
  virtual void onKivoMsg(const std::string& message, int32_t level) {}
  // The report arrives by reference; a receiver that keeps it past the call must copy it, and as a
  // plain value struct it copies whole.
  virtual void onKivoStats(const KIVOEngineKitStatsInfo& stats) {}
  virtual void onChannelIdUpdated(const std::string& channelId) {}
  virtual void onLastmileQuality(int32_t quality) {}
  virtual void onCall(const std::string& channelId, const std::string& callId, const std::string& userId,
                      int32_t result, const std::string& resultMsg, const std::string& exten) {}
  virtual void onCalled(const std::string& channelId, const std::string& callId, const std::string& userId,
                        bool result, int32_t profileType, int32_t role, const std::string& exten) {}
  virtual void onInvite(const std::string& channelId, const std::string& callId, const std::string& userId,
                        int32_t result, const std::string& resultMsg, const std::string& exten) {}
  virtual void onInvited(const std::string& channelId, const std::string& callId, const std::string& userId,
                         bool result, const std::string& exten) {}
  virtual void onCallTimeout(const std::string& channelId, const std::string& userId) {}
  virtual void onAnswer(const std::string& channelId, const std::string& callId, int32_t result,
                        const std::string& resultMsg, const std::string& exten) {}
  virtual void onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                          int32_t result, int32_t role, const std::string& exten) {}
  virtual void onKicked(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) {}
  virtual void onKick(const std::string& channelId, const std::string& remoteUserId, int32_t errCode,
                      const std::string& errMsg, const std::string& exten) {}
  virtual void onCanceledCall(const std::string& channelId, const std::string& remoteUserId,
                              const std::string& exten) {}
  virtual void onCanceledCallEX(const std::string& channelId, const std::string& remoteUserId,
                                const std::string& exten) {}
  virtual void onCancelCall(const std::string& channelId, const std::string& remoteUserId, int32_t errCode,
                            const std::string& errMsg, const std::string& exten) {}
  // KIVOEngineKit does not override this method, so its relays never pass it on to the host
  // delegate.
  virtual void onLocalLayoutSetting(int32_t positionX, int32_t positionY, int32_t localWidth, int32_t localHeigth) {}
  virtual void onChannelClosed(const std::string& channelId, const std::string& reason, int32_t reasonId,
                               const std::string& exten) {}
  // The frame comes by const reference; keeping it past the call needs a copy of the
  // KivoPixelBufferRef.
  virtual void onLocalVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) {}
  // planes: Y, U, V of one I420 frame, valid during the call only.
  virtual void onRecvRemoteVideoData(int32_t type, int32_t width, int32_t heigth, const uint8_t* const* yuv_date,
                                     uint32_t data_len, int32_t rotation) {}
  // Keyed by user id, so members arrive in sorted id order and each id appears only once.
  virtual void onChannelUserList(const std::map<std::string, KivoEngineKitUserInfo>& users) {}
  // The block is passed as non-const int16_t, so a receiver can change samples in place;
  // samplingFreq and isStereo tell it how to read them.
  virtual void onAudioFrameProcess(int32_t type, int16_t* audio10ms, uint64_t length, int32_t samplingFreq,
                                   bool isStereo) {}
  virtual void onKivoLog(const std::string& line) {}
  // Its three strings have the same shape as KivoQmSink's parameters, so a usage-record sink can
  // forward to it unchanged.
  virtual void onQmcommit(const std::string& module, const std::string& monitorPoint, const std::string& arg) {}
  // The default drops the message (it neither reports success nor failure).
  virtual void onSendingSignalingMessage(const std::string& cmd, const KivoSignalingParams& param,
                                         KivoSignalingSuccess onSuccess, KivoSignalingError onError) {}
};

}  // namespace kivo
