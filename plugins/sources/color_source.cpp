// "color_source": a rectangle of one colour.
// Settings: "color" (0xAABBGGRR), "width", "height".
#include <obs-module.h>

#include <atomic>

#include "sources/source_types.h"

namespace sorvi_plugins {
namespace {

// Every field render and the size callbacks read is atomic, because update writes them on another
// thread and no lock is taken.
struct ColorSource {
  obs_source_t* source = nullptr;
  std::atomic<uint32_t> color{0};
  std::atomic<uint32_t> width{0};  // read by libobs on any thread
  std::atomic<uint32_t> height{0};
};

void ColorUpdate(void* data, obs_data_t* settings) {
  auto* s = static_cast<ColorSource*>(data);
  // obs_data_get_int returns a 64-bit value. The cast keeps its low 32 bits, which hold the
  // 0xAABBGGRR packing.
  s->color = uint32_t(obs_data_get_int(settings, "color"));
  s->width = uint32_t(obs_data_get_int(settings, "width"));
  s->height = uint32_t(obs_data_get_int(settings, "height"));
}

void* ColorCreate(obs_data_t* settings, obs_source_t* source) {
  auto* s = new ColorSource;
  s->source = source;
  ColorUpdate(s, settings);
  return s;
}

void ColorDestroy(void* data) { delete static_cast<ColorSource*>(data); }

void ColorDefaults(obs_data_t* settings) {
  // All four bytes are 0xFF, so the default is opaque white.
  obs_data_set_default_int(settings, "color", 0xFFFFFFFF);
  obs_video_info ovi;
  // The default size is the canvas base size when video is set up. When obs_get_video_info fails
  // it falls back to 1280x720.
  if (obs_get_video_info(&ovi)) {
    obs_data_set_default_int(settings, "width", ovi.base_width);
    obs_data_set_default_int(settings, "height", ovi.base_height);
  } else {
    obs_data_set_default_int(settings, "width", 1280);
    obs_data_set_default_int(settings, "height", 720);
  }
}

obs_properties_t* ColorProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  // Kind 5 (alpha kept in the value): the studio's properties view edits it.
  obs_properties_add_color(props, "color", obs_module_text("Color"));
  // Both sides range from 0 to 8192; a side of 0 gives a source with nothing to draw.
  obs_properties_add_int(props, "width", obs_module_text("Width"), 0, 8192, 1);
  obs_properties_add_int(props, "height", obs_module_text("Height"), 0, 8192, 1);
  return props;
}

void ColorRender(void* data, gs_effect_t*) {
  auto* s = static_cast<ColorSource*>(data);
  gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
  gs_eparam_t* color = gs_effect_get_param_by_name(solid, "color");
  gs_technique_t* tech = gs_effect_get_technique(solid, "Solid");
  vec4 colorf;
  // vec4_from_rgba takes red from the low byte, so 0xFF0000FF becomes opaque red (1, 0, 0, 1).
  vec4_from_rgba(&colorf, s->color.load());
  gs_effect_set_vec4(color, &colorf);
  gs_technique_begin(tech);
  gs_technique_begin_pass(tech, 0);
  // Drawn with no texture, the Solid technique fills a width x height quad with the colour set
  // above.
  gs_draw_sprite(nullptr, 0, s->width.load(), s->height.load());
  gs_technique_end_pass(tech);
  gs_technique_end(tech);
}

}  // namespace

void RegisterColorSource() {
  obs_source_info info = {};
  info.id = "color_source";
  info.type = OBS_SOURCE_TYPE_INPUT;
  // With CUSTOM_DRAW, libobs does not set an effect around video_render, which is why ColorRender
  // binds the solid effect itself.
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
  info.get_name = [](void*) -> const char* { return "Color Source"; };
  info.create = ColorCreate;
  info.destroy = ColorDestroy;
  info.update = ColorUpdate;
  info.get_defaults = ColorDefaults;
  info.get_properties = ColorProperties;
  info.get_width = [](void* d) { return static_cast<ColorSource*>(d)->width.load(); };
  info.get_height = [](void* d) { return static_cast<ColorSource*>(d)->height.load(); };
  info.video_render = ColorRender;
  info.icon_type = OBS_ICON_TYPE_COLOR;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
