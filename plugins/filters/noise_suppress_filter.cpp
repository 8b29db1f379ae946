// "noise_suppress_filter": audio filter that removes steady background noise
// with speexdsp. Settings: "suppress_level" (dB, -60 ... 0, default -30).
#include <obs-module.h>

#include <memory>
#include <mutex>
#include <vector>

#include "filters/speex_noise_suppressor.h"

namespace sorvi_plugins {
namespace {

// Per-filter state shared by the settings callback and the audio callback. Every field after
// source is read or written only while mutex is held.
struct NoiseSuppress {
  obs_source_t* source = nullptr;
  std::mutex mutex;  // update() (UI thread) against filter_audio (audio thread)
  // Kept so that a rebuilt suppressor starts with the last configured level.
  int level = -30;
  std::unique_ptr<SpeexNoiseSuppressor> ns;
  // Planar output filled by Process. result.data points into these vectors, so they must not
  // change until libobs has used the returned block.
  std::vector<std::vector<float>> out;
  obs_audio_data result = {};
};

// Also runs from create, before any suppressor exists; the level then takes effect when
// NsFilterAudio builds one.
void NsUpdate(void* data, obs_data_t* settings) {
  auto* f = static_cast<NoiseSuppress*>(data);
  std::lock_guard<std::mutex> lock(f->mutex);
  f->level = int(obs_data_get_int(settings, "suppress_level"));
  if (f->ns) f->ns->SetSuppressLevel(f->level);
}

obs_audio_data* NsFilterAudio(void* data, obs_audio_data* audio) {
  auto* f = static_cast<NoiseSuppress*>(data);
  std::lock_guard<std::mutex> lock(f->mutex);
  const uint32_t rate = audio_output_get_sample_rate(obs_get_audio());
  const size_t channels = audio_output_get_channels(obs_get_audio());
  // Rebuilt whenever the mix's rate or channel count changes, which discards any samples still
  // buffered in the old suppressor.
  if (!f->ns || f->ns->sample_rate() != rate || f->ns->channels() != channels)
    f->ns = std::make_unique<SpeexNoiseSuppressor>(rate, channels, f->level);
  // Samples left over from earlier calls come out first, so the output starts this long before the
  // input's timestamp. For example, 100 pending samples at 48000 Hz give 2083333 ns.
  const uint64_t pending_ns = uint64_t(f->ns->pending()) * 1000000000ULL / rate;
  const float* planes[MAX_AV_PLANES] = {};
  for (size_t c = 0; c < channels && c < MAX_AV_PLANES; ++c) planes[c] = reinterpret_cast<const float*>(audio->data[c]);
  const size_t produced = f->ns->Process(planes, audio->frames, &f->out);
  // Less than one whole 10 ms frame is buffered in total, so no audio is passed on for this call.
  if (produced == 0) return nullptr;
  f->result = {};
  for (size_t c = 0; c < channels && c < MAX_AV_PLANES; ++c)
    f->result.data[c] = reinterpret_cast<uint8_t*>(f->out[c].data());
  f->result.frames = uint32_t(produced);
  // The first processed sample is the oldest one that was waiting.
  f->result.timestamp = audio->timestamp - pending_ns;
  return &f->result;
}

}  // namespace

void RegisterNoiseSuppressFilter() {
  obs_source_info info = {};
  info.id = "noise_suppress_filter";
  info.type = OBS_SOURCE_TYPE_FILTER;
  info.output_flags = OBS_SOURCE_AUDIO;
  info.get_name = [](void*) -> const char* { return "Noise Suppression"; };
  info.create = [](obs_data_t* settings, obs_source_t* source) -> void* {
    auto* f = new NoiseSuppress;
    f->source = source;
    NsUpdate(f, settings);
    return f;
  };
  info.destroy = [](void* d) { delete static_cast<NoiseSuppress*>(d); };
  info.update = NsUpdate;
  info.get_defaults = [](obs_data_t* s) { obs_data_set_default_int(s, "suppress_level", -30); };
  info.get_properties = [](void*) {
    obs_properties_t* props = obs_properties_create();
    obs_property_t* p =
        obs_properties_add_int_slider(props, "suppress_level", obs_module_text("SuppressionLevel"), -60, 0, 1);
    obs_property_int_set_suffix(p, " dB");
    return props;
  };
  info.filter_audio = NsFilterAudio;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
