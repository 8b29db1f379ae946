// Records every report of the native engine as one text line (e.g. "onError 4 -1 joinChannel
// fail") and hands outgoing signalling to a SignalingRecorder.
// Threads: any thread may report; readers take a snapshot.
#pragma once

#include "kivo_native_engine_handler.h"
#include "signaling_recorder.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::testsupport {

// Test double for the engine's callback interface. It records each event as text that tests read
// through events, count or waitFor, while outgoing signalling goes to host. Copying and moving are
// deleted because the class owns a mutex, a condition variable and a SignalingRecorder, none of
// which can be copied.
class RecordingEngineHandler : public KivoNativeEngineHandler {
 public:
  RecordingEngineHandler() = default;
  RecordingEngineHandler(const RecordingEngineHandler&) = delete;
  RecordingEngineHandler& operator=(const RecordingEngineHandler&) = delete;
  RecordingEngineHandler(RecordingEngineHandler&&) = delete;
  RecordingEngineHandler& operator=(RecordingEngineHandler&&) = delete;
  ~RecordingEngineHandler() override = default;

  // A copy of all lines in arrival order.
  std::vector<std::string> events();
  // Number of lines starting with prefix, counted on a snapshot.
  size_t count(const std::string& prefix);
  // Blocks until some recorded line, old or new, starts with prefix; false when the timeout, 3
  // seconds by default, passes first.
  bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Empties the event lines only; host keeps its envelopes.
  void clear();

  // Receives every outgoing envelope forwarded by onSendingSignalingMessage; tests query it
  // directly with sent, last, count or reportedStatuses.
  SignalingRecorder host;
  // Called (outside the recorder's lock) after each outgoing envelope was recorded.
  std::function<void(const SentEnvelope&)> onSent;

  // Each override below records a line that begins with its own name. The ones without arguments
  // record the name alone, and onSendingSignalingMessage records no line at all.
  void onJoinChannelSuccess(const std::string& channelId, int32_t elapsed) override;
  void onUserJoinedChannel(const std::string& remoteUserId) override;
  void onUserLeftChannel(const std::string& remoteUserId, int32_t leftReason, const std::string& ext) override;
  void onChannelClosed(const std::string& channelId, const std::string& reason, int32_t closeReason,
                       const std::string& ext) override;
  void onLeaveChannel(const std::string& ext) override;
  void onWarning(int32_t event, int32_t code, const std::string& message) override;
  void onError(int32_t event, int32_t code, const std::string& message) override;
  void onLastmileQuality(int32_t quality) override;
  void onKivoStats(KivoStatsSummary summary) override;
  void onConnectionInterrupted() override;
  void onConnectionLost() override;
  void onFirstLocalVideoFrame(int32_t width, int32_t height, int32_t elapsed) override;
  void onFirstRemoteVideoFrame(int32_t width, int32_t height, int32_t elapsed) override;
  void onCall(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
              const std::string& errorMsg, const std::string& ext) override;
  void onCalled(const std::string& channelId, const std::string& callId, const std::string& userId, bool isVideoCall,
                bool isChat, int32_t role, const std::string& ext) override;
  void onInvite(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
                const std::string& errorMsg, const std::string& ext) override;
  void onInvited(const std::string& channelId, const std::string& callId, const std::string& userId,
                 bool isVideoCall, const std::string& ext) override;
  void onCallTimeout(const std::string& channelId, const std::string& remoteUserId) override;
  void onAnswer(const std::string& channelId, const std::string& callId, int32_t result, const std::string& errorMsg,
                const std::string& ext) override;
  void onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                  int32_t answer, int32_t role, const std::string& ext) override;
  void onKicked(const std::string& channelId, const std::string& userId, const std::string& ext) override;
  void onKick(const std::string& channelId, const std::string& userId, int32_t result, const std::string& errorMsg,
              const std::string& ext) override;
  void onCanceledCall(const std::string& channelId, const std::string& userId, int32_t reason,
                      const std::string& ext) override;
  void onCancelCall(const std::string& channelId, const std::string& userId, int32_t result,
                    const std::string& errorMsg, const std::string& ext) override;
  void onChannelUserList(const std::vector<KivoChannelUser>& users) override;
  void onRestart() override;
  void onLocalVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) override;
  void onRecvRemoteVideoData(int32_t type, int32_t width, int32_t height, const uint8_t* data, uint32_t length,
                             int32_t rotation) override;
  // Forwards to host and then calls onSent; it adds nothing to events_.
  void onSendingSignalingMessage(const std::string& cmd, const std::string& channelId, const std::string& seqId,
                                 const std::string& fansId, const uint8_t* data, int32_t length) override;

 private:
  // Appends under mutex_ and wakes all waiters.
  void add(const std::string& line);

  // Guards events_ and is the mutex that cond_ waits with.
  std::mutex mutex_;
  std::condition_variable cond_;
  // One text line per callback, oldest first.
  std::vector<std::string> events_;
};

}  // namespace kivo::testsupport
