// Engine reports: events 0 to 22 posted to the loop and dispatched there, and the direct relays.
#include "kivo_log.h"
#include "kivo_manager.h"
#include "kivo_trace_event.h"
#include "looper_registry.h"

namespace kivo {

// Maps the engine's error events 0 to 10 through the table and sends every other value, negative
// ones included, to 8; for example, engine event 3 gives 2 and engine event 11 gives 8.
int32_t KivoManager::MapErrorEvent(int32_t e) {
  static const int32_t kMap[11] = {0, 8, 2, 2, 3, 3, 4, 5, 8, 9, 9};
  return e >= 0 && e <= 10 ? kMap[e] : 8;
}

// Negative sizes are clamped to zero, so both offsets are 0 for an empty frame. Chroma sizes round
// up, so for a 5x3 frame u is 15, the chroma plane is 3x2, and v is 15 + 6 = 21.
void KivoManager::I420PlaneOffsets(int32_t width, int32_t height, size_t& u, size_t& v) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  u = w * h;
  v = u + ((w + 1) / 2) * ((h + 1) / 2);
}

// Each posted report reaches onEvent on the loop thread, where the switch on mWhat reads the
// values back in the order they were packed here.
void KivoManager::post(int32_t what, EventParam params) {
  Event event = Event::FromTemplate(m_eventTemplate);
  event.mWhat = what;
  // The string values are duplicated before the parameters are attached, because the callers pass
  // references to strings that end when the engine callback returns.
  params.dupStrings();
  event.mParam = params;
  postMessage(event, 0);
}

void KivoManager::onJoinChannelSuccess(const std::string& channelId, int32_t elapsed) {
  KLOGI("KivoManager::onJoinChannelSuccess");
  // Packed as int then string, which is the order case 0 reads them back; changing either side
  // alone scrambles the values.
  post(0, MakeEventParam(elapsed, channelId));
}

void KivoManager::onUserJoinedChannel(const std::string& remoteUserId) {
  KLOGI("KivoManager::onUserJoinedChannel");
  post(1, MakeEventParam(remoteUserId));
}

void KivoManager::onUserLeftChannel(const std::string& remoteUserId, int32_t leftReason, const std::string& ext) {
  KLOGD("KivoManager::onUserLeftChannel remoteUserId:[%s]:[%d]", remoteUserId.c_str(), leftReason);
  // Any nonzero leave reason becomes 1, so a reason of 5 reaches the delegate as 1 and only zero
  // stays 0.
  post(2, MakeEventParam(leftReason != 0 ? 1 : 0, remoteUserId, ext));
}

void KivoManager::onChannelClosed(const std::string& channelId, const std::string& reason, int32_t closeReason,
                                  const std::string& ext) {
  KLOGI("KivoManager::onChannelClosed");
  post(4, MakeEventParam(channelId, reason, closeReason, ext));
}

void KivoManager::onLeaveChannel(const std::string& ext) {
  KLOGI("KivoManager::onLeaveChannel");
  if (kivoRetryCount() != 0) return;  // a leave made by a session retry is not reported
  post(3, MakeEventParam(ext));
}

void KivoManager::onWarning(int32_t event, int32_t code, const std::string& message) {
  KLOGI("KivoManager::onWarning code:[%d], message:%s", code, message.c_str());
  // Events 0 to 2 pass through. Larger events become 3, and so do negative ones, because the
  // unsigned cast turns them into large numbers; for example, -1 gives 3.
  post(6, MakeEventParam(static_cast<uint32_t>(event) > 2 ? 3 : event, code, message));
}

void KivoManager::onError(int32_t event, int32_t code, const std::string& message) {
  KLOGI("KivoManager::onError errorEvent:[%d]-code:[%d]", event, code);
  // The code is kept as is because case 5 checks it for the value 1000.
  post(5, MakeEventParam(MapErrorEvent(event), code, message));
}

void KivoManager::onLastmileQuality(int32_t quality) {
  post(9, MakeEventParam(quality));
}

// Stats are not posted to the loop. They are copied field by field and delivered straight away on
// the engine's thread, without taking m_mutex.
void KivoManager::onKivoStats(KivoStatsSummary s) {
  KIVOEngineKitStatsInfo info;
  info.duration = s.duration;
  info.txBytes = s.txBytes;
  info.rxBytes = s.rxBytes;
  info.txKBitRate = s.txKBitRate;
  info.rxKBitRate = s.rxKBitRate;
  info.localVideoStats.sentBitrate = s.localVideo.sentBitrate;
  info.localVideoStats.sentFrameRate = s.localVideo.sentFrameRate;
  info.localVideoStats.width = s.localVideo.width;
  info.localVideoStats.height = s.localVideo.height;
  info.remoteVideoStats.delay = s.remoteVideo.delay;
  info.remoteVideoStats.width = s.remoteVideo.width;
  info.remoteVideoStats.height = s.remoteVideo.height;
  info.remoteVideoStats.receivedBitrate = s.remoteVideo.receivedBitrate;
  info.remoteVideoStats.receivedFrameRate = s.remoteVideo.receivedFrameRate;
  info.audioLevelStats.levelBeforeProcess = s.audio.levelBeforeProcess;
  info.audioLevelStats.levelAfterProcess = s.audio.levelAfterProcess;
  info.audioLevelStats.levelOutput = s.audio.levelOutput;
  if (auto d = delegate()) d->onKivoStats(info);
}

void KivoManager::onConnectionInterrupted() {
  KLOGI("KivoManager::onConnectionInterrupted");
  post(7, MakeEventParam());
}

void KivoManager::onConnectionLost() {
  KLOGI("KivoManager::onConnectionLost");
  post(8, MakeEventParam());
}

void KivoManager::onFirstLocalVideoFrame(int32_t width, int32_t height, int32_t elapsed) {
  KLOGI("KivoManager::onFirstLocalVideoFrame");
  post(10, MakeEventParam(width, height, elapsed));
}

void KivoManager::onFirstRemoteVideoFrame(int32_t width, int32_t height, int32_t elapsed) {
  KLOGI("KivoManager::onFirstRemoteVideoFrame");
  post(11, MakeEventParam(width, height, elapsed));
}

void KivoManager::onCall(const std::string& channelId, const std::string& callId, const std::string& userId,
                         int32_t result, const std::string& errorMsg, const std::string& ext) {
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // The call id is stored before posting so that currentCallId(), used by later traces, returns
    // it.
    m_callId = callId;
  }
  KLOGI("KivoManager::onCall callId:[%s]", callId.c_str());
  post(12, MakeEventParam(channelId, callId, userId, result, errorMsg, ext));
}

void KivoManager::onCalled(const std::string& channelId, const std::string& callId, const std::string& userId,
                           bool isVideoCall, bool isChat, int32_t role, const std::string& ext) {
  KLOGI("KivoManager::onCalled isVideoCall:[%d]", isVideoCall ? 1 : 0);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    // Unlike the other call reports, an incoming call also records the channel id.
    m_channelId = channelId;
    m_callId = callId;
  }
  trace(channelId, "KivoManager onCalled callID:" + callId);
  post(13, MakeEventParam(channelId, callId, userId, isVideoCall ? 1 : 0, isChat ? 1 : 0, role, ext));
}

void KivoManager::onInvite(const std::string& channelId, const std::string& callId, const std::string& userId,
                           int32_t result, const std::string& errorMsg, const std::string& ext) {
  KLOGD("KivoManager::onInvite channelId(%s) remoteUserId(%s) result(%d) errorMsg(%s)", channelId.c_str(),
        userId.c_str(), result, errorMsg.c_str());
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    m_callId = callId;
  }
  post(14, MakeEventParam(channelId, callId, userId, result, errorMsg, ext));
}

void KivoManager::onInvited(const std::string& channelId, const std::string& callId, const std::string& userId,
                            bool isVideoCall, const std::string& ext) {
  KLOGI("KivoManager::onCalled channelId(%s) remoteUserId(%s) isVideoCall(%d)", channelId.c_str(), userId.c_str(),
        isVideoCall ? 1 : 0);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    m_callId = callId;
  }
  post(15, MakeEventParam(channelId, callId, userId, isVideoCall ? 1 : 0, ext));
}

void KivoManager::onCallTimeout(const std::string& channelId, const std::string& remoteUserId) {
  KLOGD("KivoManager::onCallTimeout channelId:[%s]  remoteUserId:[%s] ", channelId.c_str(), remoteUserId.c_str());
  post(16, MakeEventParam(channelId, remoteUserId));
}

void KivoManager::onAnswer(const std::string& channelId, const std::string& callId, int32_t result,
                           const std::string& errorMsg, const std::string& ext) {
  KLOGI("KivoManager::onAnswer");
  trace(channelId, "KivoManager onAnswer callID:" + callId);
  post(17, MakeEventParam(channelId, callId, result, errorMsg, ext));
}

void KivoManager::onAnswered(const std::string& channelId, const std::string& callId, const std::string& userId,
                             int32_t answerValue, int32_t role, const std::string& ext) {
  KLOGI("KivoManager::onAnswered");
  post(18, MakeEventParam(channelId, callId, userId, answerValue, role, ext));
}

void KivoManager::onKicked(const std::string& channelId, const std::string& userId, const std::string& ext) {
  KLOGE("KivoManager::onKicked channelId(%s) userId(%s)", channelId.c_str(), userId.c_str());
  // The trace uses the call id last stored by onCall, onCalled, onInvite or onInvited, not a value
  // carried by this report.
  trace(channelId, "KivoManager onKicked callID: " + currentCallId());
  // Kicked is posted as 20 and kick as 19; the switch in onEvent keeps this pairing.
  post(20, MakeEventParam(channelId, userId, ext));
}

void KivoManager::onKick(const std::string& channelId, const std::string& userId, int32_t result,
                         const std::string& errorMsg, const std::string& ext) {
  KLOGE("KivoManager::onKick channelId(%s) userId(%s)", channelId.c_str(), userId.c_str());
  trace(channelId, "KivoManager onKick callID: " + currentCallId());
  post(19, MakeEventParam(channelId, userId, result, errorMsg, ext));
}

void KivoManager::onCanceledCall(const std::string& channelId, const std::string& userId, int32_t reason,
                                 const std::string& ext) {
  KLOGE("KivoManager::onCanceledCall channelId(%s) remoteUserId(%s)", channelId.c_str(), userId.c_str());
  trace(channelId, "KivoManager onCanceledCall callID: " + currentCallId());
  post(22, MakeEventParam(channelId, userId, reason, ext));
}

void KivoManager::onCancelCall(const std::string& channelId, const std::string& userId, int32_t result,
                               const std::string& errorMsg, const std::string& ext) {
  KLOGE("KivoManager::onCancelCall channelId(%s) remoteUserId(%s)", channelId.c_str(), userId.c_str());
  trace(channelId, "KivoManager onCancelCall callID: " + currentCallId());
  post(21, MakeEventParam(channelId, userId, result, errorMsg, ext));
}

void KivoManager::onChannelUserList(const std::vector<KivoChannelUser>& users) {
  KLOGI("KivoManager::onChannelUserList size %d", static_cast<int>(users.size()));
  std::map<std::string, KivoEngineKitUserInfo> dict;
  // If userIds repeat, each later entry overwrites the earlier one, so the map keeps the last user
  // for each id.
  for (const auto& u : users) dict[u.userId] = {u.appId, u.deviceId, u.networkType, u.systemVersion, u.osVersion};
  if (auto d = delegate()) d->onChannelUserList(dict);
}

void KivoManager::onLocalVideoFrameCaptured(const KivoPixelBufferRef& frame, int32_t rotation) {
  // Captured frames skip the loop and go straight to the delegate on the engine's thread.
  if (auto d = delegate()) d->onLocalVideoFrameCaptured(frame, rotation);
}

void KivoManager::onRecvRemoteVideoData(int32_t type, int32_t width, int32_t height, const uint8_t* data,
                                        uint32_t length, int32_t rotation) {
  size_t u = 0, v = 0;
  I420PlaneOffsets(width, height, u, v);
  if (!data || v > length) return;  // not a whole I420 frame
  // For a 4x2 frame the planes begin at offsets 0, 8 and 10. The delegate still receives the whole
  // length, not the size of each plane.
  const uint8_t* planes[3] = {data, data + u, data + v};
  if (auto d = delegate()) d->onRecvRemoteVideoData(type, width, height, planes, length, rotation);
}

void KivoManager::onAudioFrameProcess(int32_t type, int16_t* samples, int32_t samplesPerChannel, int32_t sampleRate,
                                      bool stereo) {
  // Types 0 to 4 pass through. Negative or larger types become 3, because the unsigned cast turns
  // negative values into large numbers.
  const int32_t kind = static_cast<uint32_t>(type) < 5 ? type : 3;
  if (auto d = delegate())
    d->onAudioFrameProcess(kind, samples, static_cast<uint64_t>(samplesPerChannel), sampleRate, stereo);
}

void KivoManager::onEvent(Event& event) {
  // Held for the whole dispatch, including the delegate call. The mutex is recursive, so the same
  // thread may lock it again.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  EventParam& p = event.mParam;
  auto S = [&p] {
    const char* s = p.getString();
    return std::string(s ? s : "");
  };
  auto I = [&p] { return p.getInt(); };
  // The delegate is fetched once per event, and every case checks it for null before calling it.
  KivoEngineDelegate* d = delegate();
  switch (event.mWhat) {
    case 0: {
      const int32_t elapsed = I();
      const std::string channel = S();
      {
        std::lock_guard<std::mutex> state(stateMutex_);
        // Resetting the retry count makes onLeaveChannel report leaves again, because it skips
        // reporting while the count is nonzero.
        m_kivoRetryCount = 0;
      }
      // exchange returns the previous flag. The first success goes to onJoinChannelSuccess, and
      // any later success while m_joined stays true goes to onRejoinChannelSuccess without the
      // elapsed time.
      if (m_joined.exchange(true)) {
        if (d) d->onRejoinChannelSuccess(channel);
      } else if (d) {
        d->onJoinChannelSuccess(channel, elapsed);
      }
      break;
    }
    case 1: {
      const std::string user = S();
      if (d) d->onUserJoinedChannel(user);
      break;
    }
    case 2: {
      const int32_t reason = I();
      const std::string user = S();
      const std::string ext = S();
      if (d) d->onUserLeftChannel(user, reason, ext);
      break;
    }
    case 3: {
      KLOGI("KivoManager::onEvent KIVO_STATUS_EVENT_LEAVECHANNEL");
      const std::string ext = S();
      if (d) d->onLeaveChannel(ext);
      break;
    }
    case 4: {
      const std::string channel = S();
      const std::string reason = S();
      const int32_t id = I();
      const std::string ext = S();
      if (d) d->onChannelClosed(channel, reason, id, ext);
      break;
    }
    case 5: {
      const int32_t ev = I();
      const int32_t code = I();
      const std::string message = S();
      if (!d) break;
      // Error code 1000 goes to onKivoMsg with 1 instead of onError; warnings in case 6 use the
      // same call with 0.
      if (code == 1000)
        d->onKivoMsg(message, 1);
      else
        d->onError(ev, code, message);
      break;
    }
    case 6: {
      // The warning event and code are read only to reach the message, which is the one value the
      // delegate receives.
      I();
      I();
      const std::string message = S();
      if (d) d->onKivoMsg(message, 0);
      break;
    }
    case 7:
      if (d) d->onConnectionInterrupted();
      break;
    case 8:
      if (d) d->onConnectionLost();
      break;
    case 9: {
      const int32_t q = I();
      if (d) d->onLastmileQuality(q);
      break;
    }
    case 10:
    case 11: {
      const int32_t w = I();
      const int32_t h = I();
      const int32_t elapsed = I();
      if (!d) break;
      // Cases 10 and 11 carry the same width, height and elapsed values and differ only in which
      // delegate method gets them.
      if (event.mWhat == 10)
        d->onFirstLocalVideoFrame(w, h, elapsed);
      else
        d->onFirstRemoteVideoFrame(w, h, elapsed);
      break;
    }
    case 12:
    case 14: {
      // Declarators in one declaration are initialised left to right, so these S() calls read
      // channel, call and user in the order they were posted.
      const std::string channel = S(), call = S(), user = S();
      const int32_t result = I();
      const std::string msg = S(), ext = S();
      if (!d) break;
      if (event.mWhat == 12)
        d->onCall(channel, call, user, result, msg, ext);
      else
        d->onInvite(channel, call, user, result, msg, ext);
      break;
    }
    case 13: {
      const std::string channel = S(), call = S(), user = S();
      const int32_t video = I();
      // The second int is the isChat flag posted by onCalled, passed on unchanged.
      const int32_t profile = I();
      const int32_t role = I();
      const std::string ext = S();
      KLOGI("KivoManager::onEvent KIVO_STATUS_EVENT_CALLED isVideoCall:[%d]", video);
      // A role of 1 becomes 0 and any other role becomes 1, so the default role of 2 arrives as 1;
      // case 18 applies the same rule.
      if (d) d->onCalled(channel, call, user, video != 0, profile, role != 1 ? 1 : 0, ext);
      break;
    }
    case 15: {
      const std::string channel = S(), call = S(), user = S();
      const int32_t video = I();
      const std::string ext = S();
      KLOGW("KivoManager::onEvent KIVO_STATUS_EVENT_INVITED isVideoCall:[%d]", video);
      if (d) d->onInvited(channel, call, user, video != 0, ext);
      break;
    }
    case 16: {
      const std::string channel = S(), user = S();
      if (d) d->onCallTimeout(channel, user);
      break;
    }
    case 17: {
      const std::string channel = S(), call = S();
      const int32_t result = I();
      const std::string msg = S(), ext = S();
      if (d) d->onAnswer(channel, call, result, msg, ext);
      break;
    }
    case 18: {
      const std::string channel = S(), call = S(), user = S();
      const int32_t result = I();
      const int32_t role = I();
      const std::string ext = S();
      if (d) d->onAnswered(channel, call, user, result, role != 1 ? 1 : 0, ext);
      break;
    }
    case 19:
    case 21: {
      const std::string channel = S(), user = S();
      const int32_t code = I();
      const std::string msg = S(), ext = S();
      // The trace is written before the delegate check, so it is recorded even when no delegate is
      // set.
      trace(channel, std::string(event.mWhat == 19 ? "KivoManager onEvent onKicked callID: "
                                                   : "KivoManager onEvent onCancelCall callID: ") +
                         currentCallId());
      if (!d) break;
      if (event.mWhat == 19)
        d->onKick(channel, user, code, msg, ext);
      else
        d->onCancelCall(channel, user, code, msg, ext);
      break;
    }
    case 20: {
      const std::string channel = S(), user = S(), ext = S();
      trace(channel, "KivoManager onEvent onKicked callID: " + currentCallId());
      if (d) d->onKicked(channel, user, ext);
      break;
    }
    case 22: {
      const std::string channel = S(), user = S();
      const int32_t kind = I();
      const std::string ext = S();
      trace(channel, "KivoManager onEvent onCanceledCall callID: " + currentCallId());
      if (!d) break;
      // The int is the cancel reason posted by onCanceledCall. A reason of 2 goes to
      // onCanceledCallEX and any other reason to onCanceledCall.
      if (kind == 2)
        d->onCanceledCallEX(channel, user, ext);
      else
        d->onCanceledCall(channel, user, ext);
      break;
    }
    // Codes outside 0 to 22 are dropped without a delegate call.
    default:
      break;
  }
}

}  // namespace kivo
