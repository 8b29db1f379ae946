// A host delegate that records every callback as one text line (e.g. "onError 8 -1 x") and plays
// the host's signalling side: each outgoing message is recorded and, by default, reported as
// handed over at once (like the studio's controller).
// Threads: callbacks from any thread; readers take a snapshot.
#pragma once

#include "KivoEngineDelegate.h"

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::testsupport {

// Holds one outgoing signalling message as it was handed to the host. json is null when the data
// did not inflate.
struct HandedOut {
  std::string cmd;
  KivoSignalingParams param;
  Json::Value json;  // the inflated envelope
};

// Records engine callbacks as text lines and stands in for the host's signalling side. The mutex
// and condition variable it owns cannot be copied or moved, so neither can the delegate.
class RecordingDelegate : public KivoEngineDelegate {
 public:
  // In onSendingSignalingMessage, kSucceed calls onSuccess with the same params. kFail calls
  // onError with "not delivered". kSilent calls neither.
  enum class HostMode { kSucceed, kFail, kSilent };

  RecordingDelegate() = default;
  RecordingDelegate(const RecordingDelegate&) = delete;
  RecordingDelegate& operator=(const RecordingDelegate&) = delete;
  RecordingDelegate(RecordingDelegate&&) = delete;
  RecordingDelegate& operator=(RecordingDelegate&&) = delete;
  ~RecordingDelegate() override = default;

  // Returns a snapshot copy of all lines recorded since the last clear.
  std::vector<std::string> events();
  // Counts lines that start with prefix, so "onCall" also counts "onCallTimeout" lines.
  size_t count(const std::string& prefix);
  // By default this waits 5 s for one line starting with prefix. Matches recorded before the call
  // count toward times.
  bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(5),
               size_t times = 1);
  // Empties both the event and the hand-over lists.
  void clear();
  // Returns a snapshot copy of the hand-overs recorded since the last clear.
  std::vector<HandedOut> handedOut();
  // Counts hand-overs whose envelope's "api" member equals api.
  size_t handedOutCount(const std::string& api);

  // This is read without the lock on the thread that hands a message over. Change it only while no
  // hand-over can be in progress. The same holds for the two hooks and recordLogLines.
  HostMode hostMode = HostMode::kSucceed;
  // Called after each hand-over was recorded (outside the recorder's lock, before the report).
  std::function<void(const HandedOut&)> onHandedOut;
  // Called for each event line after it was recorded (outside the recorder's lock).
  std::function<void(const std::string&)> onEventLine;
  // When false, onKivoLog drops log lines instead of recording them.
  bool recordLogLines = false;

  // Each override records one line starting with its own name, followed by some of its arguments
  // as text.
  void onCreateChannelSuccess(const std::string& channelId) override;
  void onJoinChannelSuccess(const std::string& channelId, int32_t time) override;
  void onUserJoinedChannel(const std::string& remoteUserId) override;
  void onUserLeftChannel(const std::string& remoteUserId, int32_t leftReason, const std::string& exten) override;
  void onLeaveChannel(const std::string& exten) override;
  void onError(int32_t errorEvent, int32_t code, const std::string& errorMsg) override;
  void onConnectionInterrupted() override;
  void onConnectionLost() override;
  void onFirstRemoteVideoFrame(int32_t width, int32_t height, int32_t time) override;
  void onFirstLocalVideoFrame(int32_t width, int32_t height, int32_t time) override;
  void onRejoinChannelSuccess(const std::string& channelId) override;
  void onKivoMsg(const std::string& message, int32_t level) override;
  void onKivoStats(const KIVOEngineKitStatsInfo& stats) override;
  void onChannelIdUpdated(const std::string& channelId) override;
  void onLastmileQuality(int32_t quality) override;
  void onCall(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
              const std::string& resultMsg, const std::string& exten) override;
  void onCalled(const std::string& channelId, const std::string& callId, const std::string& userId, bool result,
                int32_t profileType, int32_t role, const std::string& exten) override;
  void onInvite(const std::string& channelId, const std::string& callId, const std::string& userId, int32_t result,
                const std::string& resultMsg, const std::string& exten) override;
  void onInvited(const std::string& channelId, const std::string& callId, const std::string& userId, bool result,
                 const std::string& exten) override;
  void onCallTimeout(const std::string& channelId, const std::string& userId) override;
  void onAnswer(const std::string& channelId, const std::string& callId, int32_t result,
                const std::string& resultMsg, const std::string& exten) override;
  void onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                  int32_t result, int32_t role, const std::string& exten) override;
  void onKicked(const std::string& channelId, const std::string& remoteUserId, const std::string& exten) override;
  void onKick(const std::string& channelId, const std::string& remoteUserId, int32_t errCode,
              const std::string& errMsg, const std::string& exten) override;
  void onCanceledCall(const std::string& channelId, const std::string& remoteUserId,
                      const std::string& exten) override;
  void onCanceledCallEX(const std::string& channelId, const std::string& remoteUserId,
                        const std::string& exten) override;
  void onCancelCall(const std::string& channelId, const std::string& remoteUserId, int32_t errCode,
                    const std::string& errMsg, const std::string& exten) override;
  void onChannelClosed(const std::string& channelId, const std::string& reason, int32_t reasonId,
                       const std::string& exten) override;
  // yuv_date must point to three plane pointers, Y, U and V. The offsets are taken from them under
  // the lock.
  void onRecvRemoteVideoData(int32_t type, int32_t width, int32_t heigth, const uint8_t* const* yuv_date,
                             uint32_t data_len, int32_t rotation) override;
  void onChannelUserList(const std::map<std::string, KivoEngineKitUserInfo>& users) override;
  void onAudioFrameProcess(int32_t type, int16_t* audio10ms, uint64_t length, int32_t samplingFreq,
                           bool isStereo) override;
  void onKivoLog(const std::string& line) override;
  // Records the message with its inflated envelope, then reports it according to hostMode.
  void onSendingSignalingMessage(const std::string& cmd, const KivoSignalingParams& param,
                                 KivoSignalingSuccess onSuccess, KivoSignalingError onError) override;

  // The offsets of the U and V planes (from Y) of the last remote frame.
  size_t lastUOffset = 0, lastVOffset = 0;

 private:
  // Appends under the lock, notifies, then calls onEventLine outside the lock.
  void add(const std::string& line);

  // Guards both lists and the writes of lastUOffset and lastVOffset.
  std::mutex mutex_;
  // Notified on every added line and every hand-over. Waiters check only events_.
  std::condition_variable cond_;
  // Lines in arrival order, kept until clear().
  std::vector<std::string> events_;
  // Hand-overs in arrival order, kept until clear().
  std::vector<HandedOut> handedOut_;
};

}  // namespace kivo::testsupport
