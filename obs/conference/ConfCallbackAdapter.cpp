/*
 * Bridges the conference library's callback threads to the UI thread. Each report that carries
 * data copies its C strings into std::string, since the library's pointers need not outlive the
 * call. It then posts a closure that calls the manager operation of the same name on the UI
 * message loop. Log-only reports (OnLog and the MCU audio results) write to the log and post
 * nothing.
 */
#include "ConfCallbackAdapter.h"

#include <string>

#include <obs/util/base.h>

#include "CConferenceManager.h"
#include "base/location.h"
#include "base/message_loop.h"

namespace {

// A null pointer becomes an empty string, so closures never hold null and the manager always
// receives a string.
std::string Copy(const char* text) { return text ? std::string(text) : std::string(); }
// Gives the printf-style log a non-null argument for each %s.
const char* Show(const char* text) { return text ? text : ""; }

// Reports arriving while there is no UI loop are dropped without a log entry. The name tags the
// task; the file and line recorded are those of this helper for every report.
void Post(const char* name, const base::Closure& task) {
  base::MessageLoop* loop = base::GetUIMessageLoop();
  if (!loop) return;
  loop->PostTask(tracked_objects::Location(name, __FILE__, __LINE__, nullptr), task);
}

}  // namespace

void ConfCallbackAdapter::OnConnectMcsSuccess(const char* stream_list_json) {
  // Captured by value: the closure runs later on the UI thread and owns its own copy.
  std::string json = Copy(stream_list_json);
  Post("OnConnectMcsSuccess", [json] { CConferenceManager::instance()->OnConnectMcsSuccess(json); });
}

void ConfCallbackAdapter::OnConnectMcsError(int code, const char* msg) {
  std::string text = Copy(msg);
  Post("OnConnectMcsError", [code, text] { CConferenceManager::instance()->OnConnectMcsError(code, text); });
}

void ConfCallbackAdapter::OnSubscribeSuccess(const char* stream_id, const char* video_size_json) {
  std::string id = Copy(stream_id), json = Copy(video_size_json);
  Post("OnSubscribeSuccess", [id, json] { CConferenceManager::instance()->OnSubscribeSuccess(id, json); });
}

void ConfCallbackAdapter::OnSubscribeError(const char* stream_id, int code, const char* msg) {
  std::string id = Copy(stream_id), text = Copy(msg);
  Post("OnSubscribeError", [id, code, text] { CConferenceManager::instance()->OnSubscribeError(id, code, text); });
}

void ConfCallbackAdapter::OnUnSubscribeSuccess(const char* stream_id) {
  blog(LOG_INFO, "OnUnSubscribeSuccess %s", Show(stream_id));
  std::string id = Copy(stream_id);
  Post("OnUnSubscribeSuccess", [id] { CConferenceManager::instance()->OnUnSubscribeSuccess(id); });
}

void ConfCallbackAdapter::OnUnSubscribeError(const char* stream_id, int code, const char* msg) {
  blog(LOG_INFO, "OnUnSubscribeError id %s, %d, %s", Show(stream_id), code, Show(msg));
  std::string id = Copy(stream_id), text = Copy(msg);
  Post("OnUnSubscribeError",
       [id, code, text] { CConferenceManager::instance()->OnUnSubscribeError(id, code, text); });
}

void ConfCallbackAdapter::OnStreamAdded(const char* stream_json) {
  std::string json = Copy(stream_json);
  Post("OnStreamAdded", [json] { CConferenceManager::instance()->OnStreamAdded(json); });
}

void ConfCallbackAdapter::OnLog(const char* text) { blog(LOG_INFO, "%s", Show(text)); }

void ConfCallbackAdapter::OnPublishSuccess(const char* stream_id, int width, int height) {
  std::string id = Copy(stream_id);
  Post("OnPublishSuccess",
       [id, width, height] { CConferenceManager::instance()->OnPublishSuccess(id, width, height); });
}

void ConfCallbackAdapter::OnPublishError(int code, const char* msg) {
  std::string text = Copy(msg);
  Post("OnPublishError", [code, text] { CConferenceManager::instance()->OnPublishError(code, text); });
}

// Only plain values are captured, so nothing needs copying.
void ConfCallbackAdapter::OnMuteError(StreamTrack track, bool mute) {
  Post("OnMuteError", [track, mute] { CConferenceManager::instance()->OnMuteError(track, mute); });
}

void ConfCallbackAdapter::OnMuteSubscriptionError(const char* stream_id, StreamTrack track, bool mute) {
  std::string id = Copy(stream_id);
  Post("OnMuteSubscriptionError",
       [id, track, mute] { CConferenceManager::instance()->OnMuteSubscriptionError(id, track, mute); });
}

// Neither MCU audio result reaches the manager; both are only logged.
void ConfCallbackAdapter::OnSubscribeMcuAudioSuccess() { blog(LOG_INFO, "OnSubscribeMcuAudioSuccess"); }

void ConfCallbackAdapter::OnSubscribeMcuAudioError(int code, const char* msg) {
  blog(LOG_INFO, "OnSubscribeMcuAudioError %d, %s", code, Show(msg));
}

// Logged here on the library's thread and also forwarded to the manager.
void ConfCallbackAdapter::OnActiveAudioInputChange(const char* stream_id) {
  blog(LOG_INFO, "OnActiveAudioInputChange stream_id=%s", Show(stream_id));
  std::string id = Copy(stream_id);
  Post("OnActiveAudioInputChange", [id] { CConferenceManager::instance()->OnActiveAudioInputChange(id); });
}
