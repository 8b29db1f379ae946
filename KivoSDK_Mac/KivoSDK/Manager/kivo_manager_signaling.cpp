// Outgoing signalling through the host with repeats, incoming signalling, and the session retry.
#include "kivo_log.h"
#include "kivo_utf8.h"
#include "kivo_manager.h"
#include "looper_task.h"
#include "mf_zlib_utils.h"

namespace kivo {

// Packs the ids and payload into KivoSignalingParams and hands them out as a first attempt (repeat
// false). A null pointer or a length of zero or less leaves the payload empty rather than failing.
void KivoManager::onSendingSignalingMessage(const std::string& cmd, const std::string& channelId,
                                            const std::string& seqId, const std::string& fansId,
                                            const uint8_t* data, int32_t length) {
  KLOGI("onSendingSignalingMessage cmd:[%s] seqId:[%s] channelId:[%s] fansId:[%s]", cmd.c_str(), seqId.c_str(),
        channelId.c_str(), fansId.c_str());
  KivoSignalingParams params;
  params.requestId = seqId;
  params.channelId = channelId;
  params.fansId = fansId;
  if (data && length > 0) params.data.assign(data, data + length);
  params.timeout = 2;
  handOut(cmd, params, false);
}

// Hands one request to the delegate together with a success and an error callback. Without a
// delegate the request is dropped and no failure count changes. Success clears the request's
// failure count, and an error goes to onHandOutFailure, which may queue another attempt.
void KivoManager::handOut(const std::string& cmd, const KivoSignalingParams& params, bool repeat) {
  KivoEngineDelegate* d = delegate();
  if (!d) return;
  // The callbacks may run on any thread, at any time, also after the manager is gone.
  std::weak_ptr<KivoManager> weak = weak_from_this();
  const std::string requestId = params.requestId;
  const std::string channelId = params.channelId;
  KivoSignalingSuccess onSuccess = [weak, cmd, requestId, channelId, repeat](const KivoSignalingParams&) {
    auto self = weak.lock();
    if (!self) return;
    if (repeat)
      KLOGI("onSendingSignalingMessageTask retry success cmd:[%s] seqId:[%s]", cmd.c_str(), requestId.c_str());
    else
      KLOGI("onSendingSignalingMessageTask success cmd:[%s] seqId:[%s] channelId:[%s]", cmd.c_str(),
            requestId.c_str(), channelId.c_str());
    self->onHandOutSuccess(requestId);
  };
  // The error callback captures the whole params by value so that a retry can resend the same
  // payload, while the success callback needs only the ids.
  KivoSignalingError onError = [weak, cmd, params, repeat](const KivoSignalingParams&, const std::string&) {
    auto self = weak.lock();
    if (!self) return;
    if (repeat)
      KLOGI("onSendingSignalingMessageTask retry error cmd:[%s] seqId:[%s]", cmd.c_str(), params.requestId.c_str());
    else
      KLOGI("onSendingSignalingMessageTask error cmd:[%s] seqId:[%s] channelId:[%s]", cmd.c_str(),
            params.requestId.c_str(), params.channelId.c_str());
    self->onHandOutFailure(cmd, params);
  };
  d->onSendingSignalingMessage(cmd, params, std::move(onSuccess), std::move(onError));
}

void KivoManager::onHandOutSuccess(const std::string& requestId) {
  std::lock_guard<std::mutex> state(stateMutex_);
  m_sendFailCount.erase(requestId);
}

// Counts failures per requestId and decides under stateMutex_ whether to try again. For example,
// if MaxSendRetryCount were 3, the first and second failures (counts 1 and 2) queue a retry. The
// third failure gives count 3, which is not below 3, so the entry is erased and nothing more is
// sent.
void KivoManager::onHandOutFailure(const std::string& cmd, const KivoSignalingParams& params) {
  bool repeat;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    const int32_t count = ++m_sendFailCount[params.requestId];
    repeat = count < MaxSendRetryCount;
    // A request given up is forgotten: no further hand-over of it exists to report back.
    if (!repeat) m_sendFailCount.erase(params.requestId);
  }
  if (!repeat) return;
  KivoManagerTaskParams p;
  p.command = cmd;
  p.param = params;
  p.requestId = params.requestId;
  // The next attempt is queued as a task carrying the same command and params instead of being
  // sent from inside the host's error callback.
  queueTask("onSendingSignalingMessageTask", std::move(p));
}

// Tries to inflate the message with zlib first. If that yields nothing, the raw bytes are taken as
// the text, so a plain JSON payload that fails to inflate is passed on unchanged.
void KivoManager::onRecvSignalingMessage(const std::vector<uint8_t>& message) {
  KLOGI("onRecvSignalingMessage");
  auto e = engine();
  if (!e) return;
  std::string text;
  auto inflated = MFZLibUtils::dataUseZLibDecompressWithData(message.data(), message.size());
  if (inflated) {
    KLOGI("onRecvSignalingMessage 2");
    text.assign(inflated->begin(), inflated->end());
  } else {
    KLOGI("onRecvSignalingMessage 1");
    text.assign(message.begin(), message.end());
  }
  // The engine takes only UTF-8 text: other bytes reach it as an empty message.
  if (!KivoIsValidUtf8(text)) text.clear();
  KLOGI("onRecvSignalingMessage 3 [%s]", text.c_str());
  e->onRecvSignalingMessage(text);
}

void KivoManager::onRestart() {
  // Role 2 leaves the channel and stops the loop tasks. Every other role schedules a session retry
  // with zero delay.
  if (m_role.load() == 2) {
    clearLoopTask();
    leaveChannel("service error");
  } else {
    retryKivoSession(0);
  }
}

// The counter is read and incremented before the limit check, so refused calls increase it too.
// For example, with a limit of 3, the calls seeing n = 0, 1 and 2 schedule a timer, and the call
// seeing n = 3 logs 4 and returns false. Any earlier retry timer is cancelled, so only the newest
// timer id is kept.
bool KivoManager::retryKivoSession(int32_t intervalMs) {
  int32_t n;
  int32_t previousTimer;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    n = m_kivoRetryCount++;
    previousTimer = m_retryTimerId;
  }
  if (n >= MaxKivoRetryCount) {
    KLOGI("retryKivoSession: m_kivoRetryCount[%d] is large than MaxKivoRetryCount[%d]\n", n + 1, MaxKivoRetryCount);
    return false;
  }
  KLOGI("retryKivoSession: m_kivoRetryCount=%d", n + 1);
  if (previousTimer != -1) {
    KLOGI("retryKivoSession: last timer id [%d] is not init value\n", previousTimer);
    looper_->cancelTimer(previousTimer);
  }
  // The timer may fire at once on the loop thread: its id is recorded before the loop can
  // compare it (the loop never holds its own lock while running a timer callback).
  std::lock_guard<std::mutex> state(stateMutex_);
  m_retryTimerId = looper_->addTimer(intervalMs, &KivoManager::retry_timer_cb, this);
  return true;
}

void KivoManager::retry_timer_cb(int32_t timerId, void* arg) {
  if (!arg) {
    KLOGI("KivoManager::retry_timer_cb:input is error;\n");
    return;
  }
  static_cast<KivoManager*>(arg)->retryTimerOutFun(timerId);
}

// The firing timer is cancelled first. A callback whose id differs from the recorded one belongs
// to a superseded retry and does nothing. A match resets the id to -1, so the next
// retryKivoSession has nothing to cancel.
void KivoManager::retryTimerOutFun(int32_t timerId) {
  looper_->cancelTimer(timerId);
  int32_t current;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    current = m_retryTimerId;
    if (timerId == current) m_retryTimerId = -1;
  }
  if (timerId != current) {
    KLOGI("KivoManager::retryTimerOutFun : callback timerid[%d] is not my id[%d]\n", timerId, current);
    return;
  }
  KLOGI("KivoManager::retryTimerOutFun\n");
  // The session work is queued as a task rather than run inside the timer callback.
  queueTask("retryKivoSessionTask", KivoManagerTaskParams());
}

// Rebuilds the session in order: leave the current channel, create a new one for the stored bizId,
// record the new id, report it to the delegate, and only then join.
void KivoManager::retryKivoSessionTask() {
  KLOGI("KivoManager::retryKivoSessionTask\n");
  clearLoopTask();
  leaveChannel("retryKivoSessionTask");
  std::string biz;
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    biz = m_bizId;
  }
  const std::string id = createChannel(biz);
  {
    std::lock_guard<std::mutex> state(stateMutex_);
    m_channelId = id;
  }
  if (auto d = delegate()) d->onChannelIdUpdated(id);
  joinChannel(id);
}

}  // namespace kivo
