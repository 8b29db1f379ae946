/*
 * Registers two encoded output types that both delegate to EncodedOutput. "rtmp_output" runs in
 * stream mode and is bound to a service. "ffmpeg_muxer" runs in file mode and accepts several
 * audio tracks. FillCommon wires the lifecycle, packet, update and byte-count callbacks they
 * share, and limits both types to H.264 video and AAC audio packets. Each register function then
 * adds its own id, flags, name, create callback and properties. Only the stream type adds defaults
 * and the dropped-frame and connect-time statistics.
 */
#include "outputs/rtmp_output.h"

#include <obs-module.h>

#include "outputs/encoded_output.h"

namespace sorvi_plugins {
namespace {

EncodedOutput* Self(void* data) { return static_cast<EncodedOutput*>(data); }

// Each callback casts libobs's opaque pointer back to the EncodedOutput that the type's create
// callback made, so create and these callbacks must agree on that type.
void FillCommon(struct obs_output_info* info) {
  info->destroy = [](void* data) { delete Self(data); };
  info->start = [](void* data) { return Self(data)->Start(); };
  info->stop = [](void* data, uint64_t ts) { Self(data)->Stop(ts); };
  info->encoded_packet = [](void* data, struct encoder_packet* packet) {
    Self(data)->Packet(packet);
  };
  info->update = [](void* data, obs_data_t* settings) { Self(data)->Update(settings); };
  info->get_total_bytes = [](void* data) { return Self(data)->TotalBytes(); };
  // Encoders of any other codec cannot be paired with these outputs.
  info->encoded_video_codecs = "h264";
  info->encoded_audio_codecs = "aac";
}

}  // namespace

void RegisterRtmpOutput() {
  struct obs_output_info info = {};
  info.id = "rtmp_output";
  info.flags = OBS_OUTPUT_AV | OBS_OUTPUT_ENCODED | OBS_OUTPUT_SERVICE;
  info.get_name = [](void*) -> const char* { return "RTMP Output"; };
  info.create = [](obs_data_t* settings, obs_output_t* output) -> void* {
    return new EncodedOutput(output, settings, EncodedOutput::Mode::kStream);
  };
  // FillCommon sets none of get_properties, get_defaults or the statistics, so the fields set
  // after it are not overwritten, and it leaves create as set above.
  FillCommon(&info);
  info.get_dropped_frames = [](void* data) { return Self(data)->DroppedFrames(); };
  info.get_connect_time_ms = [](void* data) { return Self(data)->ConnectTimeMs(); };
  info.get_defaults = [](obs_data_t* s) {
    obs_data_set_default_bool(s, "use_low_delay_config", false);
    obs_data_set_default_int(s, "drop_threshold_ms", 0);
    obs_data_set_default_int(s, "stats_interval_ms", 60000);
    obs_data_set_default_int(s, "timeout_sec", 10);
  };
  info.get_properties = [](void*) {
    obs_properties_t* props = obs_properties_create();
    obs_properties_add_bool(props, "use_low_delay_config", obs_module_text("LowDelay"));
    // The drop threshold ranges from 0 to 10000 ms in steps of 50. The default 0 comes from
    // get_defaults above.
    obs_properties_add_int(props, "drop_threshold_ms", obs_module_text("DropThreshold"), 0, 10000,
                           50);
    return props;
  };
  obs_register_output(&info);
}

void RegisterFileMuxerOutput() {
  struct obs_output_info info = {};
  info.id = "ffmpeg_muxer";
  // Multi-track lets the file recording take more than one audio encoder.
  info.flags = OBS_OUTPUT_AV | OBS_OUTPUT_ENCODED | OBS_OUTPUT_MULTI_TRACK;
  info.get_name = [](void*) -> const char* { return "File Recording"; };
  info.create = [](obs_data_t* settings, obs_output_t* output) -> void* {
    return new EncodedOutput(output, settings, EncodedOutput::Mode::kFile);
  };
  FillCommon(&info);
  info.get_properties = [](void*) {
    obs_properties_t* props = obs_properties_create();
    obs_properties_add_path(props, "path", obs_module_text("FilePath"), OBS_PATH_FILE_SAVE,
                            nullptr, nullptr);
    obs_properties_add_text(props, "muxer_settings", obs_module_text("MuxerSettings"),
                            OBS_TEXT_DEFAULT);
    return props;
  };
  obs_register_output(&info);
}

}  // namespace sorvi_plugins
