// The advanced-mode output handler: one streaming video encoder, four audio
// track encoders, an optional recording video encoder, the stream, recording
// and link-mic outputs.
#include <util/dstr.h>

#include <cinttypes>
#include <cstdio>

#include "AACBitrates.h"
#include "OutputSettings.h"
#include "log-handler.h"
#include "obs-additions.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

namespace {
// Null and empty strings are treated alike: StringOr("", "obs_x264") and StringOr(nullptr,
// "obs_x264") both return "obs_x264".
const char* StringOr(const char* value, const char* fallback) { return value && *value ? value : fallback; }

// The constructor creates every output and encoder or throws a string literal. SetupOutputs binds
// encoders to outputs while nothing is active, and each Start method reapplies settings from the
// profile and config before starting its output.
class AdvancedOutput final : public BasicOutputHandler {
 public:
  explicit AdvancedOutput(OBSBasic* main);
  ~AdvancedOutput() override;

  bool StartStreaming(obs_service_t* service) override;
  bool StartRecording() override;
  bool StartLinkMicStreaming() override;
  void StopLinkMicStreaming() override;
  // Reports false when the link-mic output was never created, and otherwise asks libobs whether it
  // is running.
  bool LinkMicActive() const override { return kivoOutput && obs_output_active(kivoOutput); }
  // lowDelay is read only by ApplyStreamEncoderSettings, so a change takes effect the next time
  // Update or StartStreaming runs.
  void UseLowDelayConfig(bool flag) override { lowDelay = flag; }
  void Update() override;

 private:
  void ApplyStreamEncoderSettings();
  void ApplyAudioTrackSettings();
  void SetupOutputs();
  void ConfigureStreamOutput();
  void ConfigureFFmpegOutput();
  void ConfigureFileOutput();
  void ConfigureLinkMicOutput();
  void AssignRecordingTracks(obs_output_t* output);
  int TrackBitrate(int track) const;

  // Index i holds the encoder for config track i + 1 (tracks are numbered 1-4), and
  // trackAudioIds[i] keeps its encoder id so EnsureAacEncoder can skip recreating an unchanged
  // encoder.
  OBSEncoderAutoRelease trackAudio[4];
  OBSEncoderAutoRelease streamingVideo;
  OBSEncoderAutoRelease recordingVideo;
  bool ffmpegMode = false;
  bool ffmpegToFile = false;
  // True only when RecEncoder is "none"; the recording then records from streamingVideo and
  // recordingVideo stays empty.
  bool sharedEncoder = false;
  std::string trackAudioIds[4];
};

AdvancedOutput::AdvancedOutput(OBSBasic* main_) : BasicOutputHandler(main_) {
  config_t* c = main->Config();
  const char* recType = config_get_string(c, "AdvOut", "RecType");
  const char* encoderId = config_get_string(c, "AdvOut", "Encoder");
  const char* recEncoder = config_get_string(c, "AdvOut", "RecEncoder");
  ffmpegMode = recType && astrcmpi(recType, "FFmpeg") == 0;
  ffmpegToFile = ffmpegMode && config_get_bool(c, "AdvOut", "FFOutputToFile");
  // The comparison ignores case. A missing RecEncoder key leaves sharedEncoder false, so outside
  // FFmpeg mode a separate recording encoder is made with the "obs_x264" fallback.
  sharedEncoder = recEncoder && astrcmpi(recEncoder, "none") == 0;

  // Null when recordEncoder.json cannot be loaded; the recording encoder is then created with
  // default settings.
  OBSData recordSettings = LoadProfileJson("recordEncoder.json");

  streamOutput = obs_output_create("rtmp_output", "adv_stream", nullptr, nullptr);
  if (!streamOutput) throw "Failed to create stream output (advanced output)";

  // In FFmpeg mode the ffmpeg_output does its own encoding from the settings written by
  // ConfigureFFmpegOutput, so no recording video encoder is created.
  if (ffmpegMode) {
    fileOutput = obs_output_create("ffmpeg_output", "adv_ffmpeg_output", nullptr, nullptr);
    if (!fileOutput) throw "Failed to create recording FFmpeg output (advanced output)";
  } else {
    fileOutput = obs_output_create("ffmpeg_muxer", "adv_file_output", nullptr, nullptr);
    if (!fileOutput) throw "Failed to create recording output (advanced output)";
    if (!sharedEncoder) {
      recordingVideo = obs_video_encoder_create(StringOr(recEncoder, "obs_x264"), "recording_h264", recordSettings,
                                                nullptr);
      if (!recordingVideo) throw "Failed to create recording h264 encoder (advanced output)";
    }
  }

  streamingVideo = obs_video_encoder_create(StringOr(encoderId, "obs_x264"), "streaming_h264", nullptr, nullptr);
  if (!streamingVideo) throw "Failed to create streaming h264 encoder (advanced output)";

  for (int i = 0; i < 4; i++) {
    char name[16];
    snprintf(name, sizeof(name), "adv_aac%d", i);
    // Each track gets mixer index i, the name adv_aac0 to adv_aac3 and the bitrate configured
    // under Track{i+1}Bitrate.
    if (!EnsureAacEncoder(trackAudio[i], trackAudioIds[i], TrackBitrate(i + 1), name, size_t(i)))
      throw "Failed to create audio encoder (advanced output)";
  }

  // The link-mic output is created in every mode; it later shares streamingVideo and the recording
  // tracks.
  kivoOutput = obs_output_create("kivo_output", "adv_kivo_output", nullptr, nullptr);
  if (!kivoOutput) throw "Failed to create kivo output (advanced output)";

  // Signals and media callbacks are hooked only after every output and encoder above exists.
  ConnectStreamSignals();
  ConnectRecordingSignals();
  RegisterMediaCallbacks();
}

// Shutdown runs here, before the encoder members are released, so the outputs are stopped while
// their encoders still exist; the base destructor runs it once more.
AdvancedOutput::~AdvancedOutput() { Shutdown(); }

int AdvancedOutput::TrackBitrate(int track) const {
  char key[20];
  snprintf(key, sizeof(key), "Track%dBitrate", track);
  // The key for track 3 is "Track3Bitrate"; the configured value is snapped to the nearest
  // available AAC bitrate.
  return FindClosestAvailableAACBitrate(static_cast<int>(config_get_uint(main->Config(), "AdvOut", key)));
}

void AdvancedOutput::ApplyStreamEncoderSettings() {
  const bool applyService = config_get_bool(main->Config(), "AdvOut", "ApplyServiceSettings");
  OBSData settings = LoadProfileJson("streamEncoder.json");
  // When ApplyServiceSettings is on, the service may adjust the loaded settings before the encoder
  // receives them. If streamEncoder.json is missing, the encoder keeps its settings but the output
  // still gets the low-delay flag below.
  if (settings) {
    if (applyService) obs_service_apply_encoder_settings(main->GetService(), settings, nullptr);
  }
  const video_format format = video_output_get_format(obs_get_video());
  // NV12 and I420 are taken as they are; for any other canvas format the encoder asks libobs for
  // NV12.
  if (format != VIDEO_FORMAT_NV12 && format != VIDEO_FORMAT_I420)
    obs_encoder_set_preferred_video_format(streamingVideo, VIDEO_FORMAT_NV12);
  if (settings) {
    // The flag is written after the service has adjusted the settings, so the service cannot
    // override it.
    obs_data_set_bool(settings, "use_low_delay_config", lowDelay);
    obs_additions_encoder_update(streamingVideo, settings);
  }
  OBSDataAutoRelease outputSettings = obs_data_create();
  obs_data_set_bool(outputSettings, "use_low_delay_config", lowDelay);
  // The stream output gets the same low-delay flag in its own settings object.
  obs_output_update(streamOutput, outputSettings);
}

void AdvancedOutput::ApplyAudioTrackSettings() {
  config_t* c = main->Config();
  const bool applyService = config_get_bool(c, "AdvOut", "ApplyServiceSettings");
  // TrackIndex selects the one track whose settings the service is allowed to adjust.
  const int64_t trackIndex = config_get_int(c, "AdvOut", "TrackIndex");
  for (int n = 1; n <= 4; n++) {
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_int(settings, "bitrate", TrackBitrate(n));
    char nameKey[20], fallback[10];
    snprintf(nameKey, sizeof(nameKey), "Track%dName", n);
    snprintf(fallback, sizeof(fallback), "Track%d", n);
    // The name comes from Track{n}Name, or "Track{n}" when that key is empty or missing.
    obs_encoder_set_name(trackAudio[n - 1], StringOr(config_get_string(c, "AdvOut", nameKey), fallback));
    // Example: with TrackIndex 2 only trackAudio[1] is passed to the service; the other tracks
    // keep their configured bitrate.
    if (applyService && trackIndex == n) obs_service_apply_encoder_settings(main->GetService(), nullptr, settings);
    obs_additions_encoder_update(trackAudio[n - 1], settings);
  }
}

void AdvancedOutput::Update() {
  ApplyStreamEncoderSettings();
  // The recording encoder is refreshed only when it exists separately, which is never the case in
  // FFmpeg mode or with a shared encoder.
  if (!sharedEncoder && !ffmpegMode && recordingVideo) {
    OBSData settings = LoadProfileJson("recordEncoder.json");
    if (settings) obs_additions_encoder_update(recordingVideo, settings);
  }
  ApplyAudioTrackSettings();
}

// Binds every encoder to the global video and audio and then configures each output; the Start
// methods call it only while no output is active.
void AdvancedOutput::SetupOutputs() {
  obs_encoder_set_video(streamingVideo, obs_get_video());
  if (recordingVideo) obs_encoder_set_video(recordingVideo, obs_get_video());
  for (auto& track : trackAudio) obs_encoder_set_audio(track, obs_get_audio());
  ConfigureStreamOutput();
  if (ffmpegMode)
    ConfigureFFmpegOutput();
  else
    ConfigureFileOutput();
  ConfigureLinkMicOutput();
}

void AdvancedOutput::ConfigureStreamOutput() {
  config_t* c = main->Config();
  uint32_t cx = 0, cy = 0;
  // cx and cy stay 0 unless Rescale is on, and a 0x0 scaled size leaves the encoder at the canvas
  // size.
  if (config_get_bool(c, "AdvOut", "Rescale")) ParseScaledSize(config_get_string(c, "AdvOut", "RescaleRes"), cx, cy);
  obs_encoder_set_scaled_size(streamingVideo, cx, cy);
  obs_output_set_video_encoder(streamOutput, streamingVideo);

  // Example: TrackCount 2 puts tracks 1 and 2 in slots 0 and 1 and clears slots 2 and 3;
  // TrackCount 7 logs a warning and uses all four tracks.
  if (config_get_bool(c, "AdvOut", "Multitrack")) {
    int64_t count = config_get_int(c, "AdvOut", "TrackCount");
    if (count < 0 || count > 4) {
      blog(LOG_WARNING, "TrackCount %" PRId64 " is outside 0-4; %d track(s) are used", count, count < 0 ? 0 : 4);
      count = count < 0 ? 0 : 4;
    }
    for (size_t slot = 0; slot < 4; slot++)
      obs_output_set_audio_encoder(streamOutput, slot < size_t(count) ? trackAudio[slot].Get() : nullptr, slot);
  } else {
    // Example: TrackIndex 0 logs a warning and becomes track 1, whose encoder goes into slot 0.
    const int track = ClampTrackIndex(config_get_int(c, "AdvOut", "TrackIndex"), "TrackIndex");
    obs_output_set_audio_encoder(streamOutput, trackAudio[track - 1], 0);
  }
}

void AdvancedOutput::ConfigureFFmpegOutput() {
  config_t* c = main->Config();
  OBSDataAutoRelease settings = obs_data_create();
  // Missing or empty config strings are written as "" rather than left unset.
  auto copyString = [&](const char* key, const char* configKey) {
    obs_data_set_string(settings, key, StringOr(config_get_string(c, "AdvOut", configKey), ""));
  };
  copyString("url", "FFURL");
  copyString("format_name", "FFFormat");
  copyString("format_mime_type", "FFFormatMimeType");
  copyString("muxer_settings", "FFMCustom");
  obs_data_set_int(settings, "video_bitrate", config_get_int(c, "AdvOut", "FFVBitrate"));
  copyString("video_encoder", "FFVEncoder");
  obs_data_set_int(settings, "video_encoder_id", config_get_int(c, "AdvOut", "FFVEncoderId"));
  copyString("video_settings", "FFVCustom");
  obs_data_set_int(settings, "audio_bitrate", config_get_int(c, "AdvOut", "FFABitrate"));
  copyString("audio_encoder", "FFAEncoder");
  obs_data_set_int(settings, "audio_encoder_id", config_get_int(c, "AdvOut", "FFAEncoderId"));
  copyString("audio_settings", "FFACustom");
  int width = 0, height = 0;
  // The scale keys are written only when FFRescale is on and FFRescaleRes parses; otherwise the
  // output receives no size.
  if (config_get_bool(c, "AdvOut", "FFRescale") &&
      ParseFFmpegScale(config_get_string(c, "AdvOut", "FFRescaleRes"), width, height)) {
    obs_data_set_int(settings, "scale_width", width);
    obs_data_set_int(settings, "scale_height", height);
  }
  const int track = ClampTrackIndex(config_get_int(c, "AdvOut", "FFAudioTrack"), "FFAudioTrack");
  // The FFmpeg output mixes a single track: FFAudioTrack 3 selects mixer index 2.
  obs_output_set_mixer(fileOutput, size_t(track - 1));
  // The FFmpeg output takes raw video and audio rather than libobs encoders.
  obs_output_set_media(fileOutput, obs_get_video(), obs_get_audio());
  obs_output_update(fileOutput, settings);
}

void AdvancedOutput::AssignRecordingTracks(obs_output_t* output) {
  const uint64_t mask = config_get_uint(main->Config(), "AdvOut", "RecTracks");
  // Only the low four bits can name usable tracks, so any higher bit triggers a warning.
  if (mask >> 4) blog(LOG_WARNING, "RecTracks 0x%" PRIx64 " names tracks beyond 4; they are left out", mask);
  const std::vector<int> tracks = TracksOfMask(mask);
  for (size_t slot = 0; slot < 4; slot++)
    obs_output_set_audio_encoder(output, slot < tracks.size() ? trackAudio[tracks[slot] - 1].Get() : nullptr, slot);
}

void AdvancedOutput::ConfigureFileOutput() {
  config_t* c = main->Config();
  if (sharedEncoder) {
    // With a shared encoder the recording runs at the streaming encoder's scaled size, and the
    // RecRescale keys are ignored.
    obs_output_set_video_encoder(fileOutput, streamingVideo);
  } else {
    uint32_t cx = 0, cy = 0;
    if (config_get_bool(c, "AdvOut", "RecRescale"))
      ParseScaledSize(config_get_string(c, "AdvOut", "RecRescaleRes"), cx, cy);
    obs_encoder_set_scaled_size(recordingVideo, cx, cy);
    obs_encoder_set_video(recordingVideo, obs_get_video());
    obs_output_set_video_encoder(fileOutput, recordingVideo);
  }
  AssignRecordingTracks(fileOutput);
  OBSDataAutoRelease settings = obs_data_create();
  // RecFilePath is written as the path here; StartRecording replaces it with a full time-stamped
  // file path before starting.
  obs_data_set_string(settings, "path", StringOr(config_get_string(c, "AdvOut", "RecFilePath"), ""));
  obs_data_set_string(settings, "muxer_settings", StringOr(config_get_string(c, "AdvOut", "RecMuxerCustom"), ""));
  obs_output_update(fileOutput, settings);
}

void AdvancedOutput::ConfigureLinkMicOutput() {
  // The link-mic output reuses the streaming video encoder and takes the same audio tracks as the
  // recording (RecTracks).
  obs_output_set_video_encoder(kivoOutput, streamingVideo);
  AssignRecordingTracks(kivoOutput);
}

bool AdvancedOutput::StartStreaming(obs_service_t* service) {
  // The encoder settings are skipped only when sharedEncoder is set and either FFmpeg mode is on
  // or the recording is running, so a recording that shares streamingVideo is not reconfigured
  // mid-file.
  if (!sharedEncoder || (!ffmpegMode && !obs_output_active(fileOutput))) ApplyStreamEncoderSettings();
  ApplyAudioTrackSettings();
  // Encoders and outputs are bound only while nothing is running; a second output that starts
  // later reuses the existing bindings.
  if (!Active()) SetupOutputs();
  obs_output_set_service(streamOutput, service);
  // Delay and reconnect settings are read fresh from the config on every start.
  ApplyStreamOutputSettings();
  if (obs_output_start(streamOutput)) return true;
  const char* error = obs_output_get_last_error(streamOutput);
  // ": " and the error text are appended only when libobs reports an error.
  blog(LOG_WARNING, "Stream output failed to start%s%s", error ? ": " : "", error ? error : "");
  return false;
}

bool AdvancedOutput::StartRecording() {
  config_t* c = main->Config();
  if (sharedEncoder) {
    // The shared encoder is reconfigured only while the stream is not using it.
    if (!obs_output_active(streamOutput)) ApplyStreamEncoderSettings();
  } else if (!ffmpegMode && recordingVideo) {
    OBSData settings = LoadProfileJson("recordEncoder.json");
    if (settings) obs_additions_encoder_update(recordingVideo, settings);
  }
  ApplyAudioTrackSettings();
  if (!Active()) SetupOutputs();

  // A time-stamped file is generated for the muxer and for FFmpeg to file; FFmpeg to a URL keeps
  // the FFURL written by ConfigureFFmpegOutput.
  if (!ffmpegMode || ffmpegToFile) {
    const char* folder = config_get_string(c, "AdvOut", ffmpegMode ? "FFFilePath" : "RecFilePath");
    const char* extension = config_get_string(c, "AdvOut", ffmpegMode ? "FFExtension" : "RecFormat");
    const bool noSpace = config_get_bool(c, "AdvOut", ffmpegMode ? "FFFileNameWithoutSpace" : "RecFileNameWithoutSpace");
    if (!CheckRecordingFolder(folder)) return false;
    // The extension defaults to "mp4" when the config has none.
    const std::string path = JoinRecordingPath(folder, GenerateTimeDateFilename(StringOr(extension, "mp4"), noSpace));
    OBSDataAutoRelease settings = obs_data_create();
    // The FFmpeg output reads its target from "url", while the muxer reads it from "path".
    obs_data_set_string(settings, ffmpegMode ? "url" : "path", path.c_str());
    obs_output_update(fileOutput, settings);
  }
  if (obs_output_start(fileOutput)) return true;
  const char* error = obs_output_get_last_error(fileOutput);
  blog(LOG_WARNING, "Recording output failed to start%s%s", error ? ": " : "", error ? error : "");
  return false;
}

bool AdvancedOutput::StartLinkMicStreaming() {
  // An output that is already running counts as success and is left untouched.
  if (obs_output_active(kivoOutput)) return true;
  ApplyAudioTrackSettings();
  // The output keeps the audio it was made with: an audio reset since then
  // (the desync notice) would leave it on the freed one.
  obs_output_set_media(kivoOutput, obs_get_video(), obs_get_audio());
  const bool ok = obs_output_start(kivoOutput);
  blog(ok ? LOG_INFO : LOG_WARNING, "link-mic output %s", ok ? "started" : "failed to start");
  return ok;
}

void AdvancedOutput::StopLinkMicStreaming() {
  // Stopping an inactive output does nothing, so a repeated stop neither logs nor stops twice.
  if (!obs_output_active(kivoOutput)) return;
  obs_output_stop(kivoOutput);
  blog(LOG_INFO, "link-mic output stopped");
}
}  // namespace

// The caller owns the returned handler, and any exception thrown by the constructor propagates out
// of this function.
BasicOutputHandler* CreateAdvancedOutputHandler(OBSBasic* main) { return new AdvancedOutput(main); }
