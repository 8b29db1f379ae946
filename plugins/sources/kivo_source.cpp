// "kivo_source": asynchronous video source showing the link-mic partner's
// picture. The bridge pushes I420 frames with kivo_source_push_i420()
// (include/kivo-source-push.h) or obs_source_output_video(), and announces
// the size in the "width" / "height" settings. Until a frame arrives the
// source reports the announced size and draws nothing.
#include <obs-module.h>

#include "sources/source_types.h"

namespace sorvi_plugins {
namespace {

struct KivoSource {
  obs_source_t* source;
};

obs_properties_t* KivoProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_properties_add_int(props, "width", obs_module_text("Width"), 0, 16384, 1);
  obs_properties_add_int(props, "height", obs_module_text("Height"), 0, 16384, 1);
  return props;
}

}  // namespace

void RegisterKivoSource() {
  obs_source_info info = {};
  info.id = "kivo_source";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_DO_NOT_DUPLICATE;
  info.get_name = [](void*) -> const char* { return "Link-mic Remote Video"; };
  info.create = [](obs_data_t*, obs_source_t* source) -> void* { return new KivoSource{source}; };
  info.destroy = [](void* d) { delete static_cast<KivoSource*>(d); };
  info.update = [](void*, obs_data_t*) {};
  info.get_defaults = [](obs_data_t* s) {
    obs_data_set_default_int(s, "width", 0);
    obs_data_set_default_int(s, "height", 0);
  };
  info.get_properties = KivoProperties;
  info.icon_type = OBS_ICON_TYPE_CUSTOM;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
