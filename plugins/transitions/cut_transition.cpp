// "cut_transition": switches picture and sound to the new scene at once
// (fixed length 0). No settings.
#include <obs-module.h>

#include "transitions/transition_types.h"

namespace sorvi_plugins {
namespace {

// Each callback gets this back as its data; only the transition's own source is kept, for the
// libobs transition calls below. The destroy lambda in RegisterCutTransition frees it.
struct Cut {
  obs_source_t* source;
};

void* CutCreate(obs_data_t*, obs_source_t* source) {
  // Fixed at a duration of 0, so the transition cannot be given a length and ends as soon as it
  // starts.
  obs_transition_enable_fixed(source, true, 0);
  return new Cut{source};
}

void CutVideoRender(void* data, gs_effect_t*) {
  auto* c = static_cast<Cut*>(data);
  // The lambda draws only texture b, the new scene, with the default effect, ignoring the old
  // texture and the progress. When b is null nothing is drawn.
  obs_transition_video_render(c->source, [](void*, gs_texture_t*, gs_texture_t* b, float, uint32_t cx, uint32_t cy) {
    if (!b) return;
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), b);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(b, 0, cx, cy);
  });
}

// The gains ignore progress: the old scene's sound gets 0 and the new scene's 1 from the first
// sample.
float MixA(void*, float) { return 0.0f; }
float MixB(void*, float) { return 1.0f; }

bool CutAudioRender(void* data, uint64_t* ts_out, obs_source_audio_mix* audio, uint32_t mixers, size_t channels,
                    size_t sample_rate) {
  auto* c = static_cast<Cut*>(data);
  return obs_transition_audio_render(c->source, ts_out, audio, mixers, channels, sample_rate, MixA, MixB);
}

}  // namespace

void RegisterCutTransition() {
  obs_source_info info = {};
  info.id = "cut_transition";
  info.type = OBS_SOURCE_TYPE_TRANSITION;
  // These flags match the fade transition's registration; only the callbacks differ.
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_COMPOSITE;
  info.get_name = [](void*) -> const char* { return "Cut"; };
  info.create = CutCreate;
  info.destroy = [](void* d) { delete static_cast<Cut*>(d); };
  info.video_render = CutVideoRender;
  info.audio_render = CutAudioRender;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
