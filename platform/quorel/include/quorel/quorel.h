// libquorel: the conference library the studio's conference mode links.
//
// A client joins one conference, subscribes to its members' streams, draws
// them into render views, publishes the own camera or screen and reports
// every result through IConfCallback. On this platform the other side of the
// conference is a loopback conference whose peers follow a script (see
// quorel_control.h and the environment variable QUOREL_STANDIN_SCRIPT).
//
// Threads: client calls may come from any thread and never call back before
// they return. Callbacks arrive on the library's session thread (connect,
// added streams, active speaker, logs, timed events) and media thread
// (subscribe, unsubscribe, publish, mute, mixed audio), each in order. Every
// render-view call is made on the library's render thread.
// Texts are NUL-terminated UTF-8; a callback text may be null.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define QUOREL_EXPORT __attribute__((visibility("default")))
#else
#define QUOREL_EXPORT
#endif

enum ConfDeviceType : int {
  CONF_DEVICE_UNKNOWN = 0,
  CONF_DEVICE_MICROPHONE = 1,
  CONF_DEVICE_SPEAKER = 2,
  CONF_DEVICE_CAMERA = 3,
};

enum StreamTrack : int {
  STREAM_TRACK_AUDIO = 1,
  STREAM_TRACK_VIDEO = 2,
};

enum FileFormat : int {
  FILE_FORMAT_WAV = 1,
};

// A surface the library draws into. Frames are width x height x 4 bytes, top
// row first, no padding, bytes A, R, G, B per pixel; the view copies what it
// needs during the call.
class IConfRenderView {
 public:
  virtual void onFrame(const uint8_t* data, int width, int height) = 0;
  virtual void initContext() = 0;
  virtual void clear() = 0;
  virtual void setMirrorEnabled(bool enabled) = 0;
  virtual void resetRenderContent() = 0;

 protected:
  virtual ~IConfRenderView() = default;
};

class IConfCallback {
 public:
  virtual void OnConnectMcsSuccess(const char* stream_list_json) = 0;
  virtual void OnConnectMcsError(int code, const char* msg) = 0;
  virtual void OnSubscribeSuccess(const char* stream_id, const char* video_size_json) = 0;
  virtual void OnSubscribeError(const char* stream_id, int code, const char* msg) = 0;
  virtual void OnUnSubscribeSuccess(const char* stream_id) = 0;
  virtual void OnUnSubscribeError(const char* stream_id, int code, const char* msg) = 0;
  virtual void OnStreamAdded(const char* stream_json) = 0;
  virtual void OnLog(const char* text) = 0;
  virtual void OnPublishSuccess(const char* stream_id, int width, int height) = 0;
  virtual void OnPublishError(int code, const char* msg) = 0;
  virtual void OnMuteError(StreamTrack track, bool mute) = 0;
  virtual void OnMuteSubscriptionError(const char* stream_id, StreamTrack track, bool mute) = 0;
  virtual void OnSubscribeMcuAudioSuccess() = 0;
  virtual void OnSubscribeMcuAudioError(int code, const char* msg) = 0;
  virtual void OnActiveAudioInputChange(const char* stream_id) = 0;

 protected:
  virtual ~IConfCallback() = default;
};

class IConfClient {
 public:
  // 0 when the join was started (a connect callback follows); -1 when the
  // conference cannot be joined at all.
  virtual int Join(const char* token) = 0;
  virtual int Leave() = 0;
  virtual int Subscribe(const char* stream_id, int width, int height, int flags) = 0;
  virtual bool IsSubscribed(const char* stream_id) = 0;
  virtual int UnSubscribe(const char* stream_id) = 0;
  virtual int AttachRenderView(const char* stream_id, IConfRenderView* view) = 0;
  virtual int DetachRenderView(const char* stream_id) = 0;
  virtual int SubscribeMcuAudio(const char* stream_id) = 0;
  // Writes {"list":[{"id","name","select"}...]} and its NUL into `buffer`;
  // false (nothing usable written) when the text does not fit `size`.
  virtual bool GetDeviceList(ConfDeviceType type, char* buffer, int size) = 0;
  virtual int SelectDevice(ConfDeviceType type, const char* device_id) = 0;
  virtual int StartCameraPreview(const char* device_id, IConfRenderView* view, bool mirror) = 0;
  virtual int StopCameraPreview(IConfRenderView* view) = 0;
  virtual int GetMicLevel() = 0;
  virtual int StartPlayingAudioFile(const char* path, FileFormat format, int loop, int volume) = 0;
  // source: 1 screen, 2 camera.
  virtual int Publish(int source) = 0;
  virtual int SetLocalRenderView(bool on, IConfRenderView* view, bool mirror) = 0;
  virtual int UnPublish() = 0;
  virtual int Mute(StreamTrack track, bool mute) = 0;
  virtual int MuteSubscription(const char* stream_id, StreamTrack track, bool mute) = 0;
  // Write at most `size` bytes (NUL included) and return the id's length.
  virtual int GetParticipantId(const char* uid, char* buffer, int size) = 0;
  virtual int GetSelfParticipantId(char* buffer, int size) = 0;

 protected:
  virtual ~IConfClient() = default;
};

extern "C" {
// Fills `*client`; non-zero (and a null client) when an argument is null or
// the conference refuses the client.
QUOREL_EXPORT int GetConfClient(IConfCallback* callback, IConfClient** client);
// Stops and joins the client's threads and frees it: no callback and no view
// call starts after it returns. Must not be called from a library thread.
QUOREL_EXPORT void DelConfClient(IConfClient* client);
// Appends the library's log to "quorel.log" in `folder`: a start line, then
// every OnLog text. Does nothing when the folder does not exist.
QUOREL_EXPORT void InitLogEngine(const char* folder);
}
