// The conference library's callback: copies each report's arguments and posts
// it to the UI loop, where the manager operation of the same name runs.
// Thread: the entry points run on the library's threads; they touch no
// shared state besides the UI loop and the log.
#pragma once

#include "quorel/quorel.h"

class ConfCallbackAdapter : public IConfCallback {
 public:
  ConfCallbackAdapter() = default;
  ~ConfCallbackAdapter() override = default;
  ConfCallbackAdapter(const ConfCallbackAdapter&) = delete;
  ConfCallbackAdapter& operator=(const ConfCallbackAdapter&) = delete;

  void OnConnectMcsSuccess(const char* stream_list_json) override;
  void OnConnectMcsError(int code, const char* msg) override;
  void OnSubscribeSuccess(const char* stream_id, const char* video_size_json) override;
  void OnSubscribeError(const char* stream_id, int code, const char* msg) override;
  void OnUnSubscribeSuccess(const char* stream_id) override;
  void OnUnSubscribeError(const char* stream_id, int code, const char* msg) override;
  void OnStreamAdded(const char* stream_json) override;
  void OnLog(const char* text) override;
  void OnPublishSuccess(const char* stream_id, int width, int height) override;
  void OnPublishError(int code, const char* msg) override;
  void OnMuteError(StreamTrack track, bool mute) override;
  void OnMuteSubscriptionError(const char* stream_id, StreamTrack track, bool mute) override;
  void OnSubscribeMcuAudioSuccess() override;
  void OnSubscribeMcuAudioError(int code, const char* msg) override;
  void OnActiveAudioInputChange(const char* stream_id) override;
};
