#include "window-basic-main-outputs.h"

#include <QDir>
#include <QMessageBox>
#include <QMetaObject>

#include <obs-additions.h>
#include <util/dstr.h>
#include <util/platform.h>

#include <cinttypes>
#include <cstring>

#include "AACBitrates.h"
#include "OBSApp.h"
#include "log-handler.h"
#include "window-basic-main.h"

namespace {
// The one handler whose media-library callbacks may reach the main window.
// Those callbacks carry no user data; they look it up here.
std::atomic<BasicOutputHandler*> g_callbackHandler{nullptr};

template <typename F>
void PostToMain(BasicOutputHandler* handler, F&& call) {
  if (!handler->alive) return;
  OBSBasic* main = handler->main;
  QMetaObject::invokeMethod(
      main,
      [main, call = std::forward<F>(call)]() {
        if (OBSBasic::Get() == main && !OBSBasic::IsDestorying()) call(main);
      },
      Qt::QueuedConnection);
}

void OnStreamStarting(void* data, calldata_t* params) {
  auto* handler = static_cast<BasicOutputHandler*>(data);
  obs_output_t* output = static_cast<obs_output_t*>(calldata_ptr(params, "output"));
  int seconds = static_cast<int>(obs_output_get_active_delay(output));
  if (seconds == 0) return;
  handler->delayOn = true;
  PostToMain(handler, [seconds](OBSBasic* main) { main->StreamDelayStarting(seconds); });
}
void OnStreamStopping(void* data, calldata_t* params) {
  auto* handler = static_cast<BasicOutputHandler*>(data);
  obs_output_t* output = static_cast<obs_output_t*>(calldata_ptr(params, "output"));
  int seconds = static_cast<int>(obs_output_get_active_delay(output));
  if (seconds == 0) return;
  PostToMain(handler, [seconds](OBSBasic* main) { main->StreamDelayStopping(seconds); });
}
void OnStreamStart(void* data, calldata_t*) {
  auto* handler = static_cast<BasicOutputHandler*>(data);
  handler->streamingOn = true;
  PostToMain(handler, [](OBSBasic* main) { main->StreamingStart(); });
}
void OnStreamStop(void* data, calldata_t* params) {
  auto* handler = static_cast<BasicOutputHandler*>(data);
  int code = static_cast<int>(calldata_int(params, "code"));
  const char* error = calldata_string(params, "last_error");
  QString text = QString::fromUtf8(error ? error : "");
  handler->streamingOn = false;
  handler->delayOn = false;
  PostToMain(handler, [code, text](OBSBasic* main) { main->StreamingStop(code, text); });
}
void OnRecordStart(void* data, calldata_t*) {
  auto* handler = static_cast<BasicOutputHandler*>(data);
  handler->recordingOn = true;
  PostToMain(handler, [](OBSBasic* main) { main->RecordingStart(); });
}
void OnRecordStop(void* data, calldata_t* params) {
  auto* handler = static_cast<BasicOutputHandler*>(data);
  int code = static_cast<int>(calldata_int(params, "code"));
  handler->recordingOn = false;
  PostToMain(handler, [code](OBSBasic* main) { main->RecordingStop(code); });
}

void OnRtmpConnect(int result) {
  BasicOutputHandler* handler = g_callbackHandler.load();
  if (!handler || !handler->alive) return;
  PostToMain(handler, [result](OBSBasic* main) {
    main->OnRtmpConnectCallback(result);
    if (result == -2 || result == -3) main->ShowTransmissionFailedDialog();
  });
}
void OnRtmpSendStatus(int status) {
  BasicOutputHandler* handler = g_callbackHandler.load();
  if (!handler || !handler->alive || status != 1) return;
  PostToMain(handler, [](OBSBasic* main) { main->SetRtmpSuccessBefore(); });
}

std::atomic<uint64_t> g_kivoVideoFrames{0};
std::atomic<uint64_t> g_kivoAudioFrames{0};
void OnKivoVideo(void*, int, int, uint64_t) {
  BasicOutputHandler* handler = g_callbackHandler.load();
  if (handler && handler->alive) g_kivoVideoFrames++;
}
void OnKivoAudio(void*, int frames, int, int, int, uint64_t) {
  BasicOutputHandler* handler = g_callbackHandler.load();
  if (handler && handler->alive) g_kivoAudioFrames += static_cast<uint64_t>(frames);
}

bool LoadProfileJson(OBSBasic* main, const char* name, OBSData& out) {
  return main->LoadProfileJson(name, out);
}

OBSEncoderAutoRelease CreateAacEncoder(const char* name, int bitrate, size_t mixer) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_int(settings, "bitrate", FindClosestAvailableAACBitrate(bitrate));
  OBSEncoderAutoRelease encoder = obs_audio_encoder_create("ffmpeg_aac", name, settings, mixer, nullptr);
  if (!encoder) throw "Failed to create aac streaming encoder (advanced output)";
  obs_encoder_set_audio(encoder, obs_get_audio());
  return encoder;
}

bool ParseSize(const char* text, uint32_t& cx, uint32_t& cy) {
  cx = cy = 0;
  if (!text || sscanf(text, "%ux%u", &cx, &cy) != 2) {
    cx = cy = 0;
    return false;
  }
  return true;
}

std::string RecordingFileName(const char* folder, const char* extension) {
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + GenerateTimeDateFilename(extension, true);
}

bool FolderExists(const char* folder) {
  return folder && *folder && QDir(QString::fromUtf8(folder)).exists();
}

void ShowBadPath(OBSBasic* main) {
  QMessageBox::information(main, QString::fromUtf8(App()->GetString("Output.BadPath.Title")),
                           QString::fromUtf8(App()->GetString("Output.BadPath.Text")));
}
}  // namespace

int ClampTrackIndex(long long track, const char* key) {
  if (track >= 1 && track <= 4) return static_cast<int>(track);
  blog(LOG_WARNING, "%s %lld is outside 1-4; track 1 is used", key, track);
  return 1;
}

// ---- Base handler ------------------------------------------------------------

BasicOutputHandler::BasicOutputHandler(OBSBasic* main_) : main(main_) {}

BasicOutputHandler::~BasicOutputHandler() {
  alive = false;
  BasicOutputHandler* self = this;
  g_callbackHandler.compare_exchange_strong(self, nullptr);
  DisconnectSignals();
  if (kivoOutput && obs_output_active(kivoOutput)) obs_output_force_stop(kivoOutput);
  // Unregistered explicitly: the additions keep a registration until then.
  if (streamOutput) {
    obs_output_set_rtmp_connect_callback(streamOutput, nullptr);
    obs_output_set_rtmp_sendstatus_callback(streamOutput, nullptr);
  }
  if (kivoOutput) {
    obs_output_set_kivo_video_callback(kivoOutput, nullptr);
    obs_output_set_kivo_audio_callback(kivoOutput, nullptr);
  }
}

void BasicOutputHandler::ConnectSignals() {
  g_callbackHandler = this;
  signal_handler_t* stream = obs_output_get_signal_handler(streamOutput);
  streamDelayStarting.Connect(stream, "starting", OnStreamStarting, this);
  streamDelayStopping.Connect(stream, "stopping", OnStreamStopping, this);
  startStreaming.Connect(stream, "start", OnStreamStart, this);
  stopStreaming.Connect(stream, "stop", OnStreamStop, this);
  signal_handler_t* file = obs_output_get_signal_handler(fileOutput);
  startRecording.Connect(file, "start", OnRecordStart, this);
  stopRecording.Connect(file, "stop", OnRecordStop, this);
  obs_output_set_rtmp_connect_callback(streamOutput, OnRtmpConnect);
  obs_output_set_rtmp_sendstatus_callback(streamOutput, OnRtmpSendStatus);
}

void BasicOutputHandler::DisconnectSignals() {
  startRecording.Disconnect();
  stopRecording.Disconnect();
  startStreaming.Disconnect();
  stopStreaming.Disconnect();
  streamDelayStarting.Disconnect();
  streamDelayStopping.Disconnect();
}

void BasicOutputHandler::ApplyStreamOutputSettings() {
  config_t* c = main->Config();
  const bool reconnect = config_get_bool(c, "Output", "Reconnect");
  const int retryDelay = static_cast<int>(config_get_uint(c, "Output", "RetryDelay"));
  const int maxRetries = static_cast<int>(config_get_uint(c, "Output", "MaxRetries"));
  const bool delayEnable = config_get_bool(c, "Output", "DelayEnable");
  const int delaySec = static_cast<int>(config_get_uint(c, "Output", "DelaySec"));
  const bool preserve = config_get_bool(c, "Output", "DelayPreserve");
  obs_output_set_delay(streamOutput, delayEnable ? uint32_t(delaySec) : 0,
                       preserve ? OBS_OUTPUT_DELAY_PRESERVE : 0);
  obs_output_set_reconnect_settings(streamOutput, reconnect ? maxRetries : 0, retryDelay);
}

bool BasicOutputHandler::StartLinkMicStreaming() {
  if (!kivoOutput) return false;
  if (obs_output_active(kivoOutput)) return true;
  obs_output_set_media(kivoOutput, obs_get_video(), obs_get_audio());
  obs_output_set_kivo_video_callback(kivoOutput, OnKivoVideo);
  obs_output_set_kivo_audio_callback(kivoOutput, OnKivoAudio);
  bool ok = obs_output_start(kivoOutput);
  blog(ok ? LOG_INFO : LOG_WARNING, "link-mic output %s", ok ? "started" : "failed to start");
  return ok;
}

void BasicOutputHandler::StopLinkMicStreaming() {
  if (kivoOutput && obs_output_active(kivoOutput)) {
    obs_output_stop(kivoOutput);
    blog(LOG_INFO, "link-mic output stopped");
  }
}

uint64_t BasicOutputHandler::LinkMicVideoFrames() { return g_kivoVideoFrames.load(); }
uint64_t BasicOutputHandler::LinkMicAudioFrames() { return g_kivoAudioFrames.load(); }

bool BasicOutputHandler::LinkMicActive() const { return kivoOutput && obs_output_active(kivoOutput); }

// ---- Advanced handler ----------------------------------------------------------

namespace {
class AdvancedOutput : public BasicOutputHandler {
 public:
  explicit AdvancedOutput(OBSBasic* main) : BasicOutputHandler(main) {
    config_t* c = main->Config();
    const char* recType = config_get_string(c, "AdvOut", "RecType");
    ffmpegMode = recType && astrcmpi(recType, "FFmpeg") == 0;
    const char* recEncoder = config_get_string(c, "AdvOut", "RecEncoder");
    sharedEncoder = !recEncoder || astrcmpi(recEncoder, "none") == 0;

    OBSDataAutoRelease streamSettings = obs_data_create();
    OBSData streamData = streamSettings.Get();
    main->LoadProfileJson("streamEncoder.json", streamData);
    OBSData recordData = obs_data_create();
    obs_data_release(recordData);
    main->LoadProfileJson("recordEncoder.json", recordData);

    streamOutput = obs_output_create("rtmp_output", "adv_stream", nullptr, nullptr);
    if (!streamOutput) throw "Failed to create stream output (advanced output)";
    if (ffmpegMode) {
      fileOutput = obs_output_create("ffmpeg_output", "adv_ffmpeg_output", nullptr, nullptr);
      if (!fileOutput) throw "Failed to create recording FFmpeg output (advanced output)";
    } else {
      fileOutput = obs_output_create("ffmpeg_muxer", "adv_file_output", nullptr, nullptr);
      if (!fileOutput) throw "Failed to create recording output (advanced output)";
      if (!sharedEncoder) {
        recordingVideo = obs_video_encoder_create(recEncoder, "recording_h264", recordData, nullptr);
        if (!recordingVideo) throw "Failed to create recording video encoder (advanced output)";
      }
    }
    const char* encoderId = config_get_string(c, "AdvOut", "Encoder");
    streamingVideo = obs_video_encoder_create(encoderId ? encoderId : "obs_x264", "streaming_h264", streamData, nullptr);
    if (!streamingVideo) throw "Failed to create streaming video encoder (advanced output)";
    for (int i = 0; i < 4; i++) {
      char name[16];
      snprintf(name, sizeof(name), "adv_aac%d", i);
      char key[20];
      snprintf(key, sizeof(key), "Track%dBitrate", i + 1);
      trackAudio[i] = CreateAacEncoder(name, static_cast<int>(config_get_uint(c, "AdvOut", key)), size_t(i));
    }
    kivoOutput = obs_output_create("kivo_output", "adv_kivo_output", nullptr, nullptr);
    if (!kivoOutput) throw "Failed to create kivo output (advanced output)";
    ConnectSignals();
  }

  ~AdvancedOutput() override {
    alive = false;
    if (streamOutput && obs_output_active(streamOutput)) obs_output_force_stop(streamOutput);
    if (fileOutput && obs_output_active(fileOutput)) obs_output_force_stop(fileOutput);
  }

  void UseLowDelayConfig(bool lowDelay_) override {
    lowDelay = lowDelay_;
    OBSDataAutoRelease settings = obs_encoder_get_settings(streamingVideo);
    obs_data_set_bool(settings, "use_low_delay_config", lowDelay);
    obs_encoder_update(streamingVideo, settings);
    OBSDataAutoRelease outputSettings = obs_data_create();
    obs_data_set_bool(outputSettings, "use_low_delay_config", lowDelay);
    obs_output_update(streamOutput, outputSettings);
  }

  void Update() override {
    config_t* c = main->Config();
    OBSData streamData = obs_data_create();
    obs_data_release(streamData);
    main->LoadProfileJson("streamEncoder.json", streamData);
    obs_data_set_bool(streamData, "use_low_delay_config", lowDelay);
    if (!obs_output_active(streamOutput)) obs_encoder_update(streamingVideo, streamData);
    for (int i = 0; i < 4; i++) {
      char key[20];
      snprintf(key, sizeof(key), "Track%dBitrate", i + 1);
      OBSDataAutoRelease settings = obs_data_create();
      obs_data_set_int(settings, "bitrate",
                       FindClosestAvailableAACBitrate(static_cast<int>(config_get_uint(c, "AdvOut", key))));
      char nameKey[20];
      snprintf(nameKey, sizeof(nameKey), "Track%dName", i + 1);
      const char* name = config_get_string(c, "AdvOut", nameKey);
      char fallback[10];
      snprintf(fallback, sizeof(fallback), "Track%d", i + 1);
      obs_encoder_set_name(trackAudio[i], name && *name ? name : fallback);
      if (!obs_encoder_active(trackAudio[i])) obs_encoder_update(trackAudio[i], settings);
    }
  }

  void ConfigureStreamOutput() {
    config_t* c = main->Config();
    uint32_t cx = 0, cy = 0;
    if (config_get_bool(c, "AdvOut", "Rescale")) ParseSize(config_get_string(c, "AdvOut", "RescaleRes"), cx, cy);
    if (!obs_encoder_active(streamingVideo)) {
      obs_encoder_set_scaled_size(streamingVideo, cx, cy);
      obs_encoder_set_video(streamingVideo, obs_get_video());
    }
    obs_output_set_video_encoder(streamOutput, streamingVideo);
    const int track = ClampTrackIndex(static_cast<long long>(config_get_int(c, "AdvOut", "TrackIndex")), "TrackIndex");
    obs_output_set_audio_encoder(streamOutput, trackAudio[track - 1], 0);
  }

  bool StartStreaming(obs_service_t* service) override {
    if (obs_output_active(streamOutput)) return true;
    Update();
    ConfigureStreamOutput();
    config_t* c = main->Config();
    if (config_get_bool(c, "AdvOut", "ApplyServiceSettings")) {
      OBSDataAutoRelease video = obs_encoder_get_settings(streamingVideo);
      OBSDataAutoRelease audio = obs_encoder_get_settings(trackAudio[0]);
      obs_service_apply_encoder_settings(service, video, audio);
      obs_encoder_update(streamingVideo, video);
    }
    obs_output_set_service(streamOutput, service);
    ApplyStreamOutputSettings();
    if (obs_output_start(streamOutput)) return true;
    const char* error = obs_output_get_last_error(streamOutput);
    blog(LOG_WARNING, "Stream output failed to start%s%s", error ? ": " : "", error ? error : "");
    return false;
  }

  bool StartRecording() override {
    if (obs_output_active(fileOutput)) return true;
    config_t* c = main->Config();
    if (!obs_output_active(streamOutput)) Update();
    if (ffmpegMode) {
      const char* folder = config_get_string(c, "AdvOut", "FFFilePath");
      if (!FolderExists(folder)) {
        ShowBadPath(main);
        return false;
      }
      OBSDataAutoRelease settings = obs_data_create();
      const char* ext = config_get_string(c, "AdvOut", "FFExtension");
      obs_data_set_string(settings, "url", RecordingFileName(folder, ext ? ext : "mp4").c_str());
      obs_data_set_int(settings, "video_bitrate", int64_t(config_get_uint(c, "AdvOut", "FFVBitrate")));
      obs_data_set_int(settings, "audio_bitrate", int64_t(config_get_uint(c, "AdvOut", "FFABitrate")));
      obs_output_update(fileOutput, settings);
      obs_output_set_media(fileOutput, obs_get_video(), obs_get_audio());
      const int track =
          ClampTrackIndex(static_cast<long long>(config_get_int(c, "AdvOut", "FFAudioTrack")), "FFAudioTrack");
      obs_output_set_mixer(fileOutput, size_t(track - 1));
    } else {
      const char* folder = config_get_string(c, "AdvOut", "RecFilePath");
      if (!FolderExists(folder)) {
        ShowBadPath(main);
        return false;
      }
      obs_encoder_t* video = sharedEncoder ? streamingVideo.Get() : recordingVideo.Get();
      if (!obs_encoder_active(video)) obs_encoder_set_video(video, obs_get_video());
      obs_output_set_video_encoder(fileOutput, video);
      uint64_t tracks = config_get_uint(c, "AdvOut", "RecTracks");
      size_t idx = 0;
      for (int i = 0; i < 4 && idx < 4; i++) {
        if (tracks & (1ULL << i)) obs_output_set_audio_encoder(fileOutput, trackAudio[i], idx++);
      }
      if (tracks >> 4) blog(LOG_WARNING, "RecTracks 0x%" PRIx64 " names tracks beyond 4; they are left out", tracks);
      if (idx == 0) obs_output_set_audio_encoder(fileOutput, trackAudio[0], idx++);
      const char* format = config_get_string(c, "AdvOut", "RecFormat");
      OBSDataAutoRelease settings = obs_data_create();
      obs_data_set_string(settings, "path", RecordingFileName(folder, format ? format : "mp4").c_str());
      obs_output_update(fileOutput, settings);
    }
    if (obs_output_start(fileOutput)) return true;
    const char* error = obs_output_get_last_error(fileOutput);
    blog(LOG_WARNING, "Recording output failed to start%s%s", error ? ": " : "", error ? error : "");
    return false;
  }

  void StopStreaming(bool force) override {
    if (force)
      obs_output_force_stop(streamOutput);
    else
      obs_output_stop(streamOutput);
  }
  void StopRecording(bool force) override {
    if (force)
      obs_output_force_stop(fileOutput);
    else
      obs_output_stop(fileOutput);
  }
  bool StreamingActive() const override { return obs_output_active(streamOutput); }
  bool RecordingActive() const override { return obs_output_active(fileOutput); }

 private:
  bool ffmpegMode = false;
  bool sharedEncoder = true;
  OBSEncoderAutoRelease streamingVideo;
  OBSEncoderAutoRelease recordingVideo;
  OBSEncoderAutoRelease trackAudio[4];
};
}  // namespace

BasicOutputHandler* CreateAdvancedOutputHandler(OBSBasic* main) { return new AdvancedOutput(main); }
