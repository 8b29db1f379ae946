/*
 * Records every conference callback as a ConfCall: its name, its arguments as optional strings,
 * the calling thread and its position in the list. Each On… method turns its arguments into
 * strings and passes them to Record, which first runs the optional hook and then appends the call
 * under mu_, waking anyone blocked in WaitFor. Readers get copies of the list, so a test can
 * inspect it while callbacks keep arriving on other threads.
 */
#include "recording_conf_callback.h"

// A null C string becomes nullopt, so a test can tell it apart from an empty string.
std::optional<std::string> Text(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

namespace {
std::optional<std::string> Num(long long v) { return std::to_string(v); }
std::optional<std::string> Flag(bool v) { return std::string(v ? "true" : "false"); }
}  // namespace

void RecordingConfCallback::Record(const char* name, std::vector<std::optional<std::string>> args) {
  // The index is 0 until the call is stored, so the hook never sees the call's final index.
  ConfCall call{name, std::move(args), std::this_thread::get_id(), 0};
  std::function<void(const ConfCall&)> hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    hook = hook_;
  }
  // The hook is copied under the lock but called outside it, so it can call Calls() or SetHook
  // without deadlocking on mu_.
  if (hook) hook(call);
  std::lock_guard<std::mutex> lock(mu_);
  // The index is assigned under the same lock as the push, so it always equals the call's position
  // in calls_.
  call.index = calls_.size();
  calls_.push_back(std::move(call));
  cv_.notify_all();
}

void RecordingConfCallback::SetHook(std::function<void(const ConfCall&)> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  hook_ = std::move(hook);
}

std::vector<ConfCall> RecordingConfCallback::Calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

std::vector<ConfCall> RecordingConfCallback::CallsNamed(const std::string& name) const {
  std::vector<ConfCall> out;
  // Filters a snapshot taken under the lock, so calls that arrive meanwhile are not included.
  for (auto& c : Calls())
    if (c.name == name) out.push_back(c);
  return out;
}

size_t RecordingConfCallback::Count(const std::string& name) const { return CallsNamed(name).size(); }

bool RecordingConfCallback::WaitFor(const std::function<bool(const std::vector<ConfCall>&)>& done,
                                    int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate runs with mu_ held, on the live list. The result is false if it still fails when
  // the timeout runs out.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done(calls_); });
}

std::optional<ConfCall> RecordingConfCallback::WaitForCall(const std::string& name, size_t n, int timeout_ms) const {
  std::optional<ConfCall> found;
  WaitFor(
      [&](const std::vector<ConfCall>& calls) {
        size_t seen = 0;
        for (const auto& c : calls)
          if (c.name == name && ++seen == n) {
            found = c;
            return true;
          }
        return false;
      },
      timeout_ms);
  return found;
}

void RecordingConfCallback::OnConnectMcsSuccess(const char* list) { Record("OnConnectMcsSuccess", {Text(list)}); }
void RecordingConfCallback::OnConnectMcsError(int code, const char* msg) {
  Record("OnConnectMcsError", {Num(code), Text(msg)});
}
void RecordingConfCallback::OnSubscribeSuccess(const char* id, const char* size) {
  Record("OnSubscribeSuccess", {Text(id), Text(size)});
}
void RecordingConfCallback::OnSubscribeError(const char* id, int code, const char* msg) {
  Record("OnSubscribeError", {Text(id), Num(code), Text(msg)});
}
void RecordingConfCallback::OnUnSubscribeSuccess(const char* id) { Record("OnUnSubscribeSuccess", {Text(id)}); }
void RecordingConfCallback::OnUnSubscribeError(const char* id, int code, const char* msg) {
  Record("OnUnSubscribeError", {Text(id), Num(code), Text(msg)});
}
void RecordingConfCallback::OnStreamAdded(const char* stream) { Record("OnStreamAdded", {Text(stream)}); }
void RecordingConfCallback::OnLog(const char* text) { Record("OnLog", {Text(text)}); }
void RecordingConfCallback::OnPublishSuccess(const char* id, int width, int height) {
  Record("OnPublishSuccess", {Text(id), Num(width), Num(height)});
}
void RecordingConfCallback::OnPublishError(int code, const char* msg) {
  Record("OnPublishError", {Num(code), Text(msg)});
}
void RecordingConfCallback::OnMuteError(StreamTrack track, bool mute) {
  Record("OnMuteError", {Num(track), Flag(mute)});
}
void RecordingConfCallback::OnMuteSubscriptionError(const char* id, StreamTrack track, bool mute) {
  Record("OnMuteSubscriptionError", {Text(id), Num(track), Flag(mute)});
}
void RecordingConfCallback::OnSubscribeMcuAudioSuccess() { Record("OnSubscribeMcuAudioSuccess", {}); }
void RecordingConfCallback::OnSubscribeMcuAudioError(int code, const char* msg) {
  Record("OnSubscribeMcuAudioError", {Num(code), Text(msg)});
}
void RecordingConfCallback::OnActiveAudioInputChange(const char* id) {
  Record("OnActiveAudioInputChange", {Text(id)});
}
