// "fade_transition": cross-fade of picture and sound from the old scene to
// the new one over the transition's duration. No settings.
#include <obs-module.h>

#include "transitions/transition_types.h"

namespace sorvi_plugins {
namespace {

const char kFadeEffect[] = R"(
uniform float4x4 ViewProj;
uniform texture2d tex_a;
uniform texture2d tex_b;
uniform float fade_val;

sampler_state textureSampler {
	Filter    = Linear;
	AddressU  = Clamp;
	AddressV  = Clamp;
};

struct VertData {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};

VertData VSDefault(VertData v_in)
{
	VertData vert_out;
	vert_out.pos = mul(float4(v_in.pos.xyz, 1.0), ViewProj);
	vert_out.uv  = v_in.uv;
	return vert_out;
}

float4 PSFade(VertData v_in) : TARGET
{
	float4 a = tex_a.Sample(textureSampler, v_in.uv);
	float4 b = tex_b.Sample(textureSampler, v_in.uv);
	return lerp(a, b, fade_val);
}

technique Fade
{
	pass
	{
		vertex_shader = VSDefault(v_in);
		pixel_shader  = PSFade(v_in);
	}
}
)";

// The parameter handles are looked up once in FadeCreate, so each frame only sets values on them.
// The struct owns effect until FadeDestroy.
struct Fade {
  obs_source_t* source = nullptr;
  gs_effect_t* effect = nullptr;
  gs_eparam_t* a = nullptr;
  gs_eparam_t* b = nullptr;
  gs_eparam_t* fade = nullptr;
};

void* FadeCreate(obs_data_t*, obs_source_t* source) {
  auto* f = new Fade;
  f->source = source;
  // Effect creation and destruction need the graphics context, so both are wrapped in
  // obs_enter_graphics and obs_leave_graphics.
  obs_enter_graphics();
  char* errors = nullptr;
  f->effect = gs_effect_create(kFadeEffect, "sorvi_fade_transition", &errors);
  obs_leave_graphics();
  // If the shader fails to compile, the compiler's messages are logged and freed, and the
  // half-built Fade is deleted before null is returned as the source's data.
  if (!f->effect) {
    blog(LOG_ERROR, "[fade_transition] shader failed: %s", errors ? errors : "(no details)");
    bfree(errors);
    delete f;
    return nullptr;
  }
  // Compiler messages are freed on the success path as well.
  bfree(errors);
  f->a = gs_effect_get_param_by_name(f->effect, "tex_a");
  f->b = gs_effect_get_param_by_name(f->effect, "tex_b");
  f->fade = gs_effect_get_param_by_name(f->effect, "fade_val");
  return f;
}

void FadeDestroy(void* data) {
  auto* f = static_cast<Fade*>(data);
  obs_enter_graphics();
  gs_effect_destroy(f->effect);
  obs_leave_graphics();
  delete f;
}

void FadeVideoRender(void* data, gs_effect_t*) {
  auto* f = static_cast<Fade*>(data);
  obs_transition_video_render(
      f->source, [](void* d, gs_texture_t* a, gs_texture_t* b, float t, uint32_t cx, uint32_t cy) {
        auto* fade = static_cast<Fade*>(d);
        gs_effect_set_texture(fade->a, a);
        gs_effect_set_texture(fade->b, b);
        // t is the transition's progress: 0 draws only the old scene, 1 only the new, 0.5 an even
        // mix.
        gs_effect_set_float(fade->fade, t);
        while (gs_effect_loop(fade->effect, "Fade")) gs_draw_sprite(nullptr, 0, cx, cy);
      });
}

float MixA(void*, float t) { return 1.0f - t; }
float MixB(void*, float t) { return t; }

bool FadeAudioRender(void* data, uint64_t* ts_out, obs_source_audio_mix* audio, uint32_t mixers, size_t channels,
                     size_t sample_rate) {
  auto* f = static_cast<Fade*>(data);
  return obs_transition_audio_render(f->source, ts_out, audio, mixers, channels, sample_rate, MixA, MixB);
}

}  // namespace

// Registered with the same flags as the cut transition; only the id, name and callbacks differ.
void RegisterFadeTransition() {
  obs_source_info info = {};
  info.id = "fade_transition";
  info.type = OBS_SOURCE_TYPE_TRANSITION;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_COMPOSITE;
  info.get_name = [](void*) -> const char* { return "Fade"; };
  info.create = FadeCreate;
  info.destroy = FadeDestroy;
  info.video_render = FadeVideoRender;
  info.audio_render = FadeAudioRender;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
