// An IConfCallback that records every call: name, arguments as texts (a null
// text recorded as absent), and the thread it came on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorel/quorel.h"

struct ConfCall {
  std::string name;
  std::vector<std::optional<std::string>> args;
  std::thread::id thread;
  uint64_t index = 0;
};

class RecordingConfCallback : public IConfCallback {
 public:
  RecordingConfCallback() = default;
  ~RecordingConfCallback() override = default;

  std::vector<ConfCall> Calls() const;
  std::vector<ConfCall> CallsNamed(const std::string& name) const;
  size_t Count(const std::string& name) const;
  // Waits until `done` holds for the calls so far; false after `timeout_ms`.
  bool WaitFor(const std::function<bool(const std::vector<ConfCall>&)>& done, int timeout_ms = 5000) const;
  // Waits for the `n`-th call of `name` (1-based) and returns it.
  std::optional<ConfCall> WaitForCall(const std::string& name, size_t n = 1, int timeout_ms = 5000) const;
  // Runs inside each callback, on the library's thread, before recording.
  void SetHook(std::function<void(const ConfCall&)> hook);

  void OnConnectMcsSuccess(const char* list) override;
  void OnConnectMcsError(int code, const char* msg) override;
  void OnSubscribeSuccess(const char* stream_id, const char* size) override;
  void OnSubscribeError(const char* stream_id, int code, const char* msg) override;
  void OnUnSubscribeSuccess(const char* stream_id) override;
  void OnUnSubscribeError(const char* stream_id, int code, const char* msg) override;
  void OnStreamAdded(const char* stream) override;
  void OnLog(const char* text) override;
  void OnPublishSuccess(const char* stream_id, int width, int height) override;
  void OnPublishError(int code, const char* msg) override;
  void OnMuteError(StreamTrack track, bool mute) override;
  void OnMuteSubscriptionError(const char* stream_id, StreamTrack track, bool mute) override;
  void OnSubscribeMcuAudioSuccess() override;
  void OnSubscribeMcuAudioError(int code, const char* msg) override;
  void OnActiveAudioInputChange(const char* stream_id) override;

 private:
  void Record(const char* name, std::vector<std::optional<std::string>> args);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<ConfCall> calls_;
  std::function<void(const ConfCall&)> hook_;
};

std::optional<std::string> Text(const char* s);
