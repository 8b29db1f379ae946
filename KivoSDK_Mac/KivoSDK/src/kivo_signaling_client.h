// What the signalling managers (call, channel, message) share: the signalling channel they
// observe, the handler their notices go to, the local user their requests carry, and the
// mutex guarding those and the manager's own state.
// Threads: registerHandler, changeUserId and setUser from any thread (under mutex_). The
// manager attaches in its constructor's body and detaches first in its destructor, so no
// message reaches a manager that is not whole.
#pragma once

#include "kivo_envelope.h"
#include "kivo_signaling_channel_mgr.h"
#include "kivo_signaling_observer.h"
#include "kivo_user_info.h"

#include <mutex>
#include <string>

namespace kivo {

template <class Handler>
class KivoSignalingClient : public KivoSignalingObserver {
 public:
  KivoSignalingClient(const KivoSignalingClient&) = delete;
  KivoSignalingClient& operator=(const KivoSignalingClient&) = delete;
  KivoSignalingClient(KivoSignalingClient&&) = delete;
  KivoSignalingClient& operator=(KivoSignalingClient&&) = delete;

  int registerHandler(Handler* handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = handler;
    return 0;
  }
  int unRegisterHandler() { return registerHandler(nullptr); }

  void changeUserId(const std::string& userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    user_.userId = userId;
  }

 protected:
  explicit KivoSignalingClient(KivoSignalingChannelMgr* signaling) : signaling_(signaling) {}
  ~KivoSignalingClient() override = default;

  void attach() {
    if (signaling_) signaling_->AddObserver(this);
  }
  void detach() {
    if (signaling_) signaling_->RemoveObserver(this);
  }
  void setUser(const KivoUserInfo& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    user_ = user;
  }
  // Sends `data` in the envelope of `api`.
  void send(const char* api, Json::Value data, const KivoUserInfo& user) {
    Json::Value envelope = KivoEnvelope::Make(api, std::move(data), user);
    if (signaling_) signaling_->sendMessage(envelope);
  }

  KivoSignalingChannelMgr* const signaling_;
  std::mutex mutex_;
  Handler* handler_ = nullptr;
  KivoUserInfo user_;
};

}  // namespace kivo
