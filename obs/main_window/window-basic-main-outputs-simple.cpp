// The simple-mode output handler: one streaming encoder pair and a recording
// that reuses it or follows a quality preset. It has no link-mic output and
// registers no media-library callbacks.
#include <util/dstr.h>

#include <cstring>

#include "AACBitrates.h"
#include "OutputSettings.h"
#include "log-handler.h"
#include "obs-additions.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

namespace {
// Null and empty strings both fall back: StringOr(nullptr, "flv") and StringOr("", "flv") both
// return "flv".
const char* StringOr(const char* value, const char* fallback) { return value && *value ? value : fallback; }

// Streams with one x264 encoder and one AAC encoder. The recording either shares them, uses its
// own x264 and AAC pair, or uses a lossless FFmpeg output. The link-mic and low-delay overrides do
// nothing here.
class SimpleOutput final : public BasicOutputHandler {
 public:
  explicit SimpleOutput(OBSBasic* main);
  ~SimpleOutput() override { Shutdown(); }

  bool StartStreaming(obs_service_t* service) override;
  bool StartRecording() override;
  bool StartLinkMicStreaming() override { return false; }
  void StopLinkMicStreaming() override {}
  bool LinkMicActive() const override { return false; }
  void UseLowDelayConfig(bool) override {}
  void Update() override;

 private:
  void LoadRecordingPreset();
  void UpdateRecordingSettings();
  void UpdateRecordingSettings_x264_crf(int crf);
  int CalcCRF(int crf) const;
  void PrepareSimpleOutputs();

  OBSEncoderAutoRelease streamAudio;
  OBSEncoderAutoRelease streamVideo;
  OBSEncoderAutoRelease recordAudio;
  OBSEncoderAutoRelease recordVideo;
  std::string recordAudioId;
  std::string streamAudioId;
  std::string recordEncoderName;
  std::string recordQuality;
  // True when the recording does not use the streaming encoders, that is, for the lossless preset
  // and for the presets with their own encoders.
  bool presetInUse = false;
  // True when fileOutput is the ffmpeg_output writing AVI (utvideo and pcm_s16le) instead of the
  // muxer.
  bool losslessPreset = false;
  // Set only on the own-encoder path; it lowers the CRF through CalcCRF and selects the ultrafast
  // preset.
  bool lowCpuX264 = false;
};

// LoadRecordingPreset may create the lossless fileOutput itself, so the muxer is created only
// afterwards and only when that did not happen; ConnectRecordingSignals needs fileOutput and
// therefore comes last.
SimpleOutput::SimpleOutput(OBSBasic* main_) : BasicOutputHandler(main_) {
  config_t* c = main->Config();
  streamOutput = obs_output_create("rtmp_output", "simple_stream", nullptr, nullptr);
  if (!streamOutput) throw "Failed to create stream output (simple output)";
  streamVideo = obs_video_encoder_create("obs_x264", "simple_h264_stream", nullptr, nullptr);
  if (!streamVideo) throw "Failed to create h264 streaming encoder (simple output)";
  // The configured ABitrate is snapped to the nearest available AAC bitrate.
  const int audioBitrate =
      FindClosestAvailableAACBitrate(static_cast<int>(config_get_uint(c, "SimpleOutput", "ABitrate")));
  if (!EnsureAacEncoder(streamAudio, streamAudioId, audioBitrate, "simple_aac", 0))
    throw "Failed to create aac streaming encoder (simple output)";
  ConnectStreamSignals();

  LoadRecordingPreset();
  if (!losslessPreset) {
    fileOutput = obs_output_create("ffmpeg_muxer", "simple_file_output", nullptr, nullptr);
    if (!fileOutput) throw "Failed to create recording output (simple output)";
  }
  ConnectRecordingSignals();
}

void SimpleOutput::LoadRecordingPreset() {
  config_t* c = main->Config();
  recordQuality = StringOr(config_get_string(c, "SimpleOutput", "RecQuality"), "");
  recordEncoderName = StringOr(config_get_string(c, "SimpleOutput", "RecEncoder"), "");
  losslessPreset = false;
  // RecQuality "Stream" shares the streaming encoders and "Lossless" uses AVI; any other value,
  // such as "Small" or "HQ", gets its own x264 encoder and a 192 kb/s AAC encoder.
  if (recordQuality == "Stream") {
    // The recording reuses the streaming encoders.
    presetInUse = false;
  } else if (recordQuality == "Lossless") {
    fileOutput = obs_output_create("ffmpeg_output", "simple_ffmpeg_output", nullptr, nullptr);
    if (!fileOutput) throw "Failed to create recording FFmpeg output (simple output)";
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_string(settings, "format_name", "avi");
    obs_data_set_string(settings, "video_encoder", "utvideo");
    obs_data_set_string(settings, "audio_encoder", "pcm_s16le");
    obs_output_update(fileOutput, settings);
    presetInUse = true;
    losslessPreset = true;
  } else {
    lowCpuX264 = recordEncoderName == "x264_lowcpu";
    recordVideo = obs_video_encoder_create("obs_x264", "simple_h264_recording", nullptr, nullptr);
    if (!recordVideo) throw "Failed to create h264 recording encoder (simple output)";
    // The recording audio uses a fixed 192 kb/s bitrate on mixer 0.
    if (!EnsureAacEncoder(recordAudio, recordAudioId, 192, "simple_aac_recording", 0))
      throw "Failed to create aac recording encoder (simple output)";
    presetInUse = true;
  }
}

// Forwards to the free function ::CalcCRF, adding the configured output width and height and the
// low-CPU flag.
int SimpleOutput::CalcCRF(int crf) const {
  config_t* c = main->Config();
  return ::CalcCRF(crf, static_cast<uint32_t>(config_get_uint(c, "Video", "OutputCX")),
                   static_cast<uint32_t>(config_get_uint(c, "Video", "OutputCY")), lowCpuX264);
}

void SimpleOutput::UpdateRecordingSettings_x264_crf(int crf) {
  OBSDataAutoRelease settings = obs_data_create();
  // The encoder runs in CRF mode with cbr off; the bitrate of 1000 and the buffer size of 0 are
  // sent together with use_bufsize.
  obs_data_set_int(settings, "bitrate", 1000);
  obs_data_set_int(settings, "buffer_size", 0);
  obs_data_set_int(settings, "crf", crf);
  obs_data_set_bool(settings, "use_bufsize", true);
  obs_data_set_bool(settings, "cbr", false);
  obs_data_set_string(settings, "profile", "high");
  obs_data_set_string(settings, "preset", lowCpuX264 ? "ultrafast" : "veryfast");
  obs_additions_encoder_update(recordVideo, settings);
}

void SimpleOutput::UpdateRecordingSettings() {
  // Only encoder names starting with "x264", such as "x264_lowcpu", get settings; other names, and
  // qualities other than Small and HQ, keep the encoder as it was created.
  if (recordEncoderName.compare(0, 4, "x264") != 0) return;
  if (recordQuality == "Small")
    UpdateRecordingSettings_x264_crf(CalcCRF(23));
  else if (recordQuality == "HQ")
    UpdateRecordingSettings_x264_crf(CalcCRF(16));
}

// Only the streaming pair is updated here; the service adjusts both settings objects before the
// encoders receive them.
void SimpleOutput::Update() {
  config_t* c = main->Config();
  OBSDataAutoRelease video = obs_data_create();
  OBSDataAutoRelease audio = obs_data_create();
  obs_data_set_int(video, "bitrate", int64_t(config_get_uint(c, "SimpleOutput", "VBitrate")));
  // The preset and x264opts are sent only when UseAdvanced is on; otherwise only the bitrate is
  // set.
  if (config_get_bool(c, "SimpleOutput", "UseAdvanced")) {
    obs_data_set_string(video, "preset", StringOr(config_get_string(c, "SimpleOutput", "Preset"), ""));
    obs_data_set_string(video, "x264opts", StringOr(config_get_string(c, "SimpleOutput", "x264Settings"), ""));
  }
  obs_data_set_bool(audio, "cbr", true);
  obs_data_set_int(audio, "bitrate",
                   FindClosestAvailableAACBitrate(static_cast<int>(config_get_uint(c, "SimpleOutput", "ABitrate"))));
  obs_service_apply_encoder_settings(main->GetService(), video, audio);
  const video_format format = video_output_get_format(obs_get_video());
  // NV12 and I420 are taken as they are; any other canvas format makes the encoder ask for NV12.
  if (format != VIDEO_FORMAT_NV12 && format != VIDEO_FORMAT_I420)
    obs_encoder_set_preferred_video_format(streamVideo, VIDEO_FORMAT_NV12);
  obs_additions_encoder_update(streamVideo, video);
  obs_additions_encoder_update(streamAudio, audio);
}

void SimpleOutput::PrepareSimpleOutputs() {
  // Because Update runs on every call, the streaming settings are read from the config again each
  // time outputs are prepared.
  Update();
  obs_encoder_set_video(streamVideo, obs_get_video());
  obs_encoder_set_audio(streamAudio, obs_get_audio());
  // With the Stream preset the recording uses the streaming encoders bound above, so nothing else
  // needs binding.
  if (!presetInUse) return;
  if (losslessPreset) {
    // The lossless output takes raw video and audio and does its own encoding.
    obs_output_set_media(fileOutput, obs_get_video(), obs_get_audio());
  } else {
    obs_encoder_set_video(recordVideo, obs_get_video());
    obs_encoder_set_audio(recordAudio, obs_get_audio());
  }
}

bool SimpleOutput::StartStreaming(obs_service_t* service) {
  if (!Active()) PrepareSimpleOutputs();
  obs_output_set_video_encoder(streamOutput, streamVideo);
  obs_output_set_audio_encoder(streamOutput, streamAudio, 0);
  obs_output_set_service(streamOutput, service);
  ApplyStreamOutputSettings();
  if (obs_output_start(streamOutput)) return true;
  const char* error = obs_output_get_last_error(streamOutput);
  blog(LOG_WARNING, "Stream output failed to start%s%s", error ? ": " : "", error ? error : "");
  return false;
}

bool SimpleOutput::StartRecording() {
  config_t* c = main->Config();
  // Preset encoders get their x264 settings; shared encoders are refreshed only while the stream
  // is not using them.
  if (presetInUse && !losslessPreset)
    UpdateRecordingSettings();
  else if (!presetInUse && !obs_output_active(streamOutput))
    Update();
  if (!Active()) PrepareSimpleOutputs();

  const char* folder = config_get_string(c, "SimpleOutput", "FilePath");
  if (!CheckRecordingFolder(folder)) return false;
  // The lossless preset always writes "avi"; otherwise RecFormat is used, defaulting to "flv".
  const char* extension = losslessPreset ? "avi" : StringOr(config_get_string(c, "SimpleOutput", "RecFormat"), "flv");
  const bool noSpace = config_get_bool(c, "SimpleOutput", "FileNameWithoutSpace");
  const std::string path = JoinRecordingPath(folder, GenerateTimeDateFilename(extension, noSpace));

  // This runs regardless of Active(), so the streaming settings are applied and the encoders bound
  // once more before the file output is pointed at them.
  PrepareSimpleOutputs();
  if (!losslessPreset) {
    // With the Stream preset the file output records from the streaming pair, and it always uses
    // audio slot 0.
    obs_output_set_video_encoder(fileOutput, presetInUse ? recordVideo.Get() : streamVideo.Get());
    obs_output_set_audio_encoder(fileOutput, presetInUse ? recordAudio.Get() : streamAudio.Get(), 0);
  }
  OBSDataAutoRelease settings = obs_data_create();
  // The ffmpeg_output reads its target from "url", while the muxer reads it from "path".
  obs_data_set_string(settings, losslessPreset ? "url" : "path", path.c_str());
  obs_data_set_string(settings, "muxer_settings", StringOr(config_get_string(c, "SimpleOutput", "MuxerCustom"), ""));
  obs_output_update(fileOutput, settings);
  if (obs_output_start(fileOutput)) return true;
  const char* error = obs_output_get_last_error(fileOutput);
  blog(LOG_WARNING, "Recording output failed to start%s%s", error ? ": " : "", error ? error : "");
  return false;
}
}  // namespace

BasicOutputHandler* CreateSimpleOutputHandler(OBSBasic* main) { return new SimpleOutput(main); }
