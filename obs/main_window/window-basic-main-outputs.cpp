/*
 * Carries the output machinery shared by the simple and advanced handlers: libobs output signals
 * and media-library callbacks pass through one process-wide gate before they reach the main
 * window. Signals update the handler's state flags on the output thread and post the window's
 * handling to the Qt main thread, while RTMP status notices are posted to the UI message loop. The
 * constructor opens the gate, and each subclass connects the signals and registers the callbacks
 * once its outputs exist. Shutdown reverses this by closing the gate, disconnecting, unregistering
 * and force-stopping, and it must run while the outputs still exist.
 */
#include "window-basic-main-outputs.h"

#include <QMessageBox>
#include <QMetaObject>

#include <obs-additions.h>
#include <util/platform.h>

#include "AACBitrates.h"
#include "OBSApp.h"
#include "OutputSettings.h"
#include "base/happens_before.h"
#include "base/message_loop.h"
#include "window-basic-main.h"

namespace {
// Both counters are incremented on link-mic threads and read through LinkMicVideoFrames and
// LinkMicAudioFrames; video counts callbacks, while audio counts sample frames.
std::atomic<uint64_t> g_kivoVideoFrames{0};
std::atomic<uint64_t> g_kivoAudioFrames{0};

// Queues a call on the main window's thread. Only while the gate is open:
// after it closed, the window may be half destroyed.
template <typename F>
void PostToMain(F&& call) {
  // The Pass holds the gate for as long as it lives, and its target is null once the gate has
  // closed.
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  OBSBasic* main = pass.target();
  if (!main) return;
  QMetaObject::invokeMethod(main, base::HandedOver([main, call = std::forward<F>(call)]() {
                              // The check is repeated when the call runs on the main thread,
                              // because the window may have been replaced or begun destruction
                              // after the call was posted.
                              if (OBSBasic::Get() == main && !OBSBasic::IsDestorying()) call(main);
                            }),
                            Qt::QueuedConnection);
}

// Runs on the UI message loop if the main window still exists then.
template <typename F>
void PostToUILoop(F&& call) {
  base::MessageLoop* loop = base::GetUIMessageLoop();
  // Without a UI message loop the call is dropped.
  if (!loop) return;
  loop->PostTask(FROM_HERE, [call = std::forward<F>(call)]() {
    if (OBSBasic* main = OBSBasic::Get(); main && !OBSBasic::IsDestorying()) call(main);
  });
}

// ---- libobs signals (output threads) ----

void OnStreamStarting(void* data, calldata_t* params) {
  auto* handler = static_cast<BasicOutputHandler*>(data);
  auto* output = static_cast<obs_output_t*>(calldata_ptr(params, "output"));
  const int seconds = static_cast<int>(obs_output_get_active_delay(output));
  // Without an active stream delay there is nothing to report, and delayOn stays as it was.
  if (seconds == 0) return;
  handler->delayOn = true;
  PostToMain([seconds](OBSBasic* main) { main->StreamDelayStarting(seconds); });
}
void OnStreamStopping(void*, calldata_t* params) {
  auto* output = static_cast<obs_output_t*>(calldata_ptr(params, "output"));
  const int seconds = static_cast<int>(obs_output_get_active_delay(output));
  if (seconds == 0) return;
  // A stop with a delay is reported so the window can show the countdown; a stop without a delay
  // goes through OnStreamStop only.
  PostToMain([seconds](OBSBasic* main) { main->StreamDelayStopping(seconds); });
}
void OnStreamStart(void* data, calldata_t*) {
  static_cast<BasicOutputHandler*>(data)->streamStopAsked = false;
  // The flags change on the output thread before the window hears of the start, so
  // StreamingActive-style checks see the new state at once.
  static_cast<BasicOutputHandler*>(data)->streamingOn = true;
  PostToMain([](OBSBasic* main) { main->StreamingStart(); });
}
void OnStreamStop(void* data, calldata_t* params) {
  auto* handler = static_cast<BasicOutputHandler*>(data);
  const int code = static_cast<int>(calldata_int(params, "code"));
  const char* error = calldata_string(params, "last_error");
  // The error is copied into an owning QString because the posted call runs after this signal
  // handler has returned.
  const QString text = QString::fromUtf8(error ? error : "");
  handler->streamingOn = false;
  // A stop also ends any stream delay, so delayOn is cleared together with streamingOn.
  handler->delayOn = false;
  PostToMain([code, text](OBSBasic* main) { main->StreamingStop(code, text); });
}
void OnRecordStart(void* data, calldata_t*) {
  static_cast<BasicOutputHandler*>(data)->recordStopAsked = false;
  static_cast<BasicOutputHandler*>(data)->recordingOn = true;
  PostToMain([](OBSBasic* main) { main->RecordingStart(); });
}
void OnRecordStop(void* data, calldata_t* params) {
  auto* handler = static_cast<BasicOutputHandler*>(data);
  const int code = static_cast<int>(calldata_int(params, "code"));
  handler->recordingOn = false;
  PostToMain([code](OBSBasic* main) { main->RecordingStop(code); });
}

// ---- media library callbacks (link-mic, encoder, capture and RTMP threads) ----

void OnKivoVideo(void* planes, int width, int height, uint64_t timestamp) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  if (!pass) return;
  // Every callback that passes the gate is counted, even when the window later drops the frame for
  // a bad size.
  g_kivoVideoFrames++;
  pass.target()->OnLinkMicVideoCapture(planes, width, height, timestamp);
}
void OnKivoAudio(void* samples, int frames, int bytesPerFrame, int channels, int sampleRate, uint64_t timestamp) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  if (!pass) return;
  // Negative frame counts add nothing.
  g_kivoAudioFrames += static_cast<uint64_t>(frames > 0 ? frames : 0);
  pass.target()->OnLinkMicAudioCapture(samples, frames, bytesPerFrame, channels, sampleRate, timestamp);
}
void OnVideoEncode(uint64_t value) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  if (pass) pass.target()->OnVideoEncodeCallback(value);
}
void OnVideoGather(uint64_t timestamp) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  if (pass) pass.target()->OnVideoCaptureCallback(timestamp);
}
void OnAudioEncode(uint64_t value) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  if (pass) pass.target()->OnAudioEncodeCallback(value);
}
void OnAudioGather(uint64_t timestamp) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  if (pass) pass.target()->OnAudioCaptureCallback(timestamp);
}
void OnRtmpConnect(int result) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  if (!pass) return;
  pass.target()->OnRtmpConnectCallback(result);
  // Only results -2 and -3 show the dialog; every result is still reported to the window as a
  // usage event.
  if (result == -2 || result == -3)
    PostToUILoop([](OBSBasic* main) {
      blog(LOG_INFO, "transmission failed dialog shown");
      main->ShowTransmissionFailedDialog();
    });
}
void OnRtmpSendStatus(int status) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  // Status 0 is ignored, and any other status marks that data has been sent.
  if (!pass || status == 0) return;
  PostToUILoop([](OBSBasic* main) {
    blog(LOG_INFO, "rtmp data went out");
    main->SetRtmpSuccessBefore();
  });
}
void OnRtmpFrameLag(int frames, double percentage) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  if (pass) pass.target()->OnFrameLagCallback(frames, percentage);
}
void OnRtmpFrameDrop(int frames, double percentage) {
  OutputCallbackGate<OBSBasic>::Pass pass(BasicOutputHandler::CallbackGate());
  if (pass) pass.target()->OnFrameDropCallback(frames, percentage);
}
}  // namespace

int ClampTrackIndex(long long track, const char* key) {
  // Example: 5 logs a warning and returns 1, while 3 is returned unchanged.
  if (track >= 1 && track <= 4) return static_cast<int>(track);
  blog(LOG_WARNING, "%s %lld is outside 1-4; track 1 is used", key, track);
  return 1;
}

// Example: when the bitrate maps to the id already held and the encoder exists, nothing changes; a
// new id creates a new encoder in the wrapper, and a bitrate with no id empties both and returns
// false.
bool EnsureAacEncoder(OBSEncoderAutoRelease& encoder, std::string& id, int bitrate, const char* name,
                      size_t mixerIndex) {
  const char* newId = GetAACEncoderForBitrate(bitrate);
  if (!newId) {
    id.clear();
    encoder = nullptr;
    return false;
  }
  if (id == newId && encoder) return true;
  id = newId;
  encoder = obs_audio_encoder_create(newId, name, nullptr, mixerIndex, nullptr);
  return encoder != nullptr;
}

// ---- Base handler ------------------------------------------------------------

OutputCallbackGate<OBSBasic>& BasicOutputHandler::CallbackGate() {
  // A single gate serves every handler; the function-local static is built once, with thread-safe
  // initialization.
  static OutputCallbackGate<OBSBasic> gate;
  return gate;
}

void BasicOutputHandler::CloseCallbacks() { CallbackGate().Close(); }

BasicOutputHandler::BasicOutputHandler(OBSBasic* main_) : main(main_) {
  // While the window is being destroyed the gate stays closed, so a handler created then never
  // reaches the window.
  if (!OBSBasic::IsDestorying()) CallbackGate().Open(main_);
}

BasicOutputHandler::~BasicOutputHandler() { Shutdown(); }

// Waits only for outputs whose stop was asked and that are still active, polling every 20 ms.
// Example: a limit of 3000 ms allows about 150 polls before it gives up and returns false.
bool BasicOutputHandler::WaitForStoppingOutputs(int limitMs) const {
  auto stopping = [this] {
    return (streamStopAsked && StreamingActive()) || (recordStopAsked && RecordingActive());
  };
  if (!stopping()) return true;
  const uint64_t start = os_gettime_ns();
  const uint64_t limit = uint64_t(limitMs) * 1000000ULL;
  while (stopping()) {
    if (os_gettime_ns() - start >= limit) {
      blog(LOG_WARNING, "outputs still ending after %d ms; the scenes go now", limitMs);
      return false;
    }
    os_sleep_ms(20);
  }
  blog(LOG_INFO, "outputs ended after %d ms", int((os_gettime_ns() - start) / 1000000ULL));
  return true;
}

// Called from both the subclass and the base destructors, so every step is guarded by a null or
// active check.
void BasicOutputHandler::Shutdown() {
  // Nothing may reach the window through this handler's outputs any more;
  // callbacks already under way finish before the outputs go.
  CallbackGate().Close();
  // Signals are disconnected before the outputs are stopped, so the forced stops below post
  // nothing to the window.
  DisconnectSignals();
  // The additions keep a registration (and a weak reference to the output)
  // until it is removed; removing all of them leaves nothing behind.
  if (streamOutput) {
    obs_output_set_video_encode_callback(streamOutput, nullptr);
    obs_output_set_video_gather_callback(streamOutput, nullptr);
    obs_output_set_audio_encode_callback(streamOutput, nullptr);
    obs_output_set_audio_gather_callback(streamOutput, nullptr);
    obs_output_set_rtmp_connect_callback(streamOutput, nullptr);
    obs_output_set_rtmp_sendstatus_callback(streamOutput, nullptr);
    obs_output_set_rtmp_frame_lag_callback(streamOutput, nullptr);
    obs_output_set_rtmp_frame_drop_callback(streamOutput, nullptr);
  }
  if (kivoOutput) {
    obs_output_set_kivo_video_callback(kivoOutput, nullptr);
    obs_output_set_kivo_audio_callback(kivoOutput, nullptr);
  }
  // The link-mic output is stopped first, then the stream, then the recording.
  if (kivoOutput && obs_output_active(kivoOutput)) obs_output_force_stop(kivoOutput);
  if (streamOutput && obs_output_active(streamOutput)) obs_output_force_stop(streamOutput);
  if (fileOutput && obs_output_active(fileOutput)) obs_output_force_stop(fileOutput);
}

void BasicOutputHandler::ConnectStreamSignals() {
  signal_handler_t* stream = obs_output_get_signal_handler(streamOutput);
  // Each connection passes this handler as the data pointer, so the connections must be removed,
  // as Shutdown does, before the handler goes away.
  streamDelayStarting.Connect(stream, "starting", OnStreamStarting, this);
  streamDelayStopping.Connect(stream, "stopping", OnStreamStopping, this);
  startStreaming.Connect(stream, "start", OnStreamStart, this);
  stopStreaming.Connect(stream, "stop", OnStreamStop, this);
}

void BasicOutputHandler::ConnectRecordingSignals() {
  // fileOutput must exist before this runs, which both constructors ensure.
  signal_handler_t* file = obs_output_get_signal_handler(fileOutput);
  startRecording.Connect(file, "start", OnRecordStart, this);
  stopRecording.Connect(file, "stop", OnRecordStop, this);
}

void BasicOutputHandler::DisconnectSignals() {
  startRecording.Disconnect();
  stopRecording.Disconnect();
  startStreaming.Disconnect();
  stopStreaming.Disconnect();
  streamDelayStarting.Disconnect();
  streamDelayStopping.Disconnect();
}

// Needs both kivoOutput and streamOutput; in this document only the advanced handler calls it.
void BasicOutputHandler::RegisterMediaCallbacks() {
  obs_output_set_kivo_video_callback(kivoOutput, OnKivoVideo);
  obs_output_set_kivo_audio_callback(kivoOutput, OnKivoAudio);
  obs_output_set_video_encode_callback(streamOutput, OnVideoEncode);
  obs_output_set_video_gather_callback(streamOutput, OnVideoGather);
  obs_output_set_audio_encode_callback(streamOutput, OnAudioEncode);
  obs_output_set_audio_gather_callback(streamOutput, OnAudioGather);
  obs_output_set_rtmp_connect_callback(streamOutput, OnRtmpConnect);
  obs_output_set_rtmp_sendstatus_callback(streamOutput, OnRtmpSendStatus);
  obs_output_set_rtmp_frame_lag_callback(streamOutput, OnRtmpFrameLag);
  obs_output_set_rtmp_frame_drop_callback(streamOutput, OnRtmpFrameDrop);
}

void BasicOutputHandler::ApplyStreamOutputSettings() {
  config_t* c = main->Config();
  const bool reconnect = config_get_bool(c, "Output", "Reconnect");
  const int retryDelay = static_cast<int>(config_get_uint(c, "Output", "RetryDelay"));
  const int maxRetries = static_cast<int>(config_get_uint(c, "Output", "MaxRetries"));
  const bool delayEnable = config_get_bool(c, "Output", "DelayEnable");
  const int delaySec = static_cast<int>(config_get_uint(c, "Output", "DelaySec"));
  const bool preserve = config_get_bool(c, "Output", "DelayPreserve");
  // A disabled delay is sent as 0 seconds; DelayPreserve adds the preserve flag.
  obs_output_set_delay(streamOutput, delayEnable ? uint32_t(delaySec) : 0, preserve ? OBS_OUTPUT_DELAY_PRESERVE : 0);
  // With Reconnect off the retry count is 0, while the retry delay is still passed.
  obs_output_set_reconnect_settings(streamOutput, reconnect ? maxRetries : 0, retryDelay);
}

bool BasicOutputHandler::CheckRecordingFolder(const char* folder) const {
  if (IsWritableRecordingFolder(folder)) return true;
  blog(LOG_WARNING, "Recording folder '%s' is not a writable folder", folder ? folder : "");
  // The window is notified from the caller's thread before the Start method returns false.
  main->ShowOutputBadPath();
  return false;
}

OBSData BasicOutputHandler::LoadProfileJson(const char* name) const {
  OBSData data;
  // Returns null when the profile file cannot be loaded, and every caller checks for that before
  // using the data.
  if (!main->LoadProfileJson(name, data)) return nullptr;
  return data;
}

uint64_t BasicOutputHandler::LinkMicVideoFrames() { return g_kivoVideoFrames.load(); }
uint64_t BasicOutputHandler::LinkMicAudioFrames() { return g_kivoAudioFrames.load(); }
