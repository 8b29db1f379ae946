// "image_source": a picture file (PNG, JPEG, BMP, GIF ...) decoded by libobs.
// Settings: "file" (path).
#include <obs-module.h>
#include <graphics/image-file.h>
#include <util/platform.h>

#include <atomic>
#include <string>

#include "sources/source_types.h"

namespace sorvi_plugins {
namespace {

// Per-source state. `image` owns the decoded picture and, once loaded, its texture; both are
// created and freed only by LoadImage and ImageDestroy.
struct ImageSource {
  obs_source_t* source = nullptr;
  std::string file;
  gs_image_file_t image = {};
  // Clock of the previous tick in nanoseconds; zero means no tick yet, so the first tick of an
  // animation only records the time.
  uint64_t last_time = 0;
  // The tick moved an animation on: the render puts its new frame on the
  // texture (a tick runs outside the graphics context: see capture_texture.h).
  std::atomic<bool> frame_moved{false};
  std::atomic<uint32_t> cx{0}, cy{0};  // read by libobs on any thread
};

void LoadImage(ImageSource* s) {
  // Size goes to zero first, so libobs sees 0x0 while the picture reloads, and the size stays 0x0
  // when the file is empty or unreadable.
  s->cx = s->cy = 0;
  obs_enter_graphics();
  // The old image may hold a texture, so it is freed inside the graphics context; decoding below
  // runs outside it, and only the texture upload needs it again.
  gs_image_file_free(&s->image);
  obs_leave_graphics();
  if (s->file.empty()) return;
  gs_image_file_init(&s->image, s->file.c_str());
  if (!s->image.loaded) {
    blog(LOG_WARNING, "[image_source '%s'] cannot read picture '%s'",
         obs_source_get_name(s->source), s->file.c_str());
    return;
  }
  obs_enter_graphics();
  gs_image_file_init_texture(&s->image);
  obs_leave_graphics();
  s->cx = s->image.cx;
  s->cy = s->image.cy;
}

void ImageUpdate(void* data, obs_data_t* settings) {
  auto* s = static_cast<ImageSource*>(data);
  s->file = obs_data_get_string(settings, "file");
  LoadImage(s);
}

void* ImageCreate(obs_data_t* settings, obs_source_t* source) {
  auto* s = new ImageSource;
  s->source = source;
  ImageUpdate(s, settings);
  return s;
}

void ImageDestroy(void* data) {
  auto* s = static_cast<ImageSource*>(data);
  obs_enter_graphics();
  gs_image_file_free(&s->image);
  obs_leave_graphics();
  delete s;
}

obs_properties_t* ImageProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_properties_add_path(props, "file", obs_module_text("ImageFile"), OBS_PATH_FILE,
                          obs_module_text("ImageFileFilter"), nullptr);
  return props;
}

void ImageRender(void* data, gs_effect_t* effect) {
  auto* s = static_cast<ImageSource*>(data);
  // exchange clears the flag, so each frame the tick moved on is uploaded once, here where the
  // graphics context is current.
  if (s->frame_moved.exchange(false) && s->image.texture) gs_image_file_update_texture(&s->image);
  if (!s->image.texture) return;
  gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), s->image.texture);
  gs_draw_sprite(s->image.texture, 0, s->image.cx, s->image.cy);
}

void ImageTick(void* data, float) {
  auto* s = static_cast<ImageSource*>(data);
  if (!s->image.is_animated_gif || !s->image.loaded) return;
  const uint64_t now = os_gettime_ns();
  // The time elapsed since the previous tick goes to libobs, which reports whether the GIF reached
  // a new frame; the texture itself is left to the render.
  if (s->last_time && gs_image_file_tick(&s->image, now - s->last_time)) s->frame_moved = true;
  s->last_time = now;
}

}  // namespace

void RegisterImageSource() {
  obs_source_info info = {};
  info.id = "image_source";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO;
  info.get_name = [](void*) -> const char* { return "Image"; };
  info.create = ImageCreate;
  info.destroy = ImageDestroy;
  info.update = ImageUpdate;
  info.get_properties = ImageProperties;
  info.get_width = [](void* d) { return static_cast<ImageSource*>(d)->cx.load(); };
  info.get_height = [](void* d) { return static_cast<ImageSource*>(d)->cy.load(); };
  info.video_render = ImageRender;
  info.video_tick = ImageTick;
  info.icon_type = OBS_ICON_TYPE_IMAGE;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
