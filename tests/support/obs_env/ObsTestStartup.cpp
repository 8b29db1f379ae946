/*
 * Starts libobs for rendering tests and loads the plug-in module from the build tree. StartObsCore
 * opens a second X connection to the test's display, hands it to libobs with the X11 EGL platform,
 * starts the core, then resets video from the ObsTestVideo fields and, when asked, audio. It stops
 * at the first failing step and returns a message naming it. LoadSorviPlugins needs the core
 * already started, so it comes after StartObsCore, and finds the module through PELLUM_BUILD_DIR.
 */
#include "ObsTestStartup.h"

#include <obs-module.h>
#include <obs-nix-platform.h>

#include <X11/Xlib.h>

#include <cstdlib>

#include "keep_mapped.h"

namespace pellum::test {
namespace {

#ifdef PELLUM_SANITIZER_BUILD
// Keeps each loaded object whose name contains "_dri.so" or "libobs-opengl" mapped, as chosen by
// the predicate passed to KeepLoadedObjectsMapped.
void KeepGlDriverMapped() {
  KeepLoadedObjectsMapped([](const std::string& name) {
    return name.find("_dri.so") != std::string::npos || name.find("libobs-opengl") != std::string::npos;
  });
}
#endif

}  // namespace

std::string StartObsCore(_XDisplay* display, const ObsTestVideo& video) {
  // libobs throws away the events waiting on its display whenever it presents
  // a frame, so it must not share the test's (Qt's) connection. It keeps this
  // one for the rest of the process.
  static Display* own = nullptr;
  // The connection is opened once and later calls reuse it. With no test display,
  // XOpenDisplay(nullptr) falls back to the DISPLAY variable.
  if (!own) own = XOpenDisplay(display ? DisplayString(display) : nullptr);
  if (!own) return "cannot open an X connection for libobs";
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(own);
  if (!obs_startup("en-US", nullptr, nullptr)) return "obs_startup failed";

  obs_video_info ovi = {};
  ovi.graphics_module = video.graphics_module;
  // The denominator is fixed at 1, so only whole rates are possible: fps 30 becomes 30/1.
  ovi.fps_num = video.fps;
  ovi.fps_den = 1;
  ovi.base_width = ovi.output_width = video.width;
  ovi.base_height = ovi.output_height = video.height;
  ovi.output_format = VIDEO_FORMAT_NV12;
  ovi.colorspace = VIDEO_CS_709;
  ovi.range = video.range;
  ovi.adapter = 0;
  ovi.gpu_conversion = true;
  ovi.scale_type = video.scale;
  if (obs_reset_video(&ovi) != OBS_VIDEO_SUCCESS) return "obs_reset_video failed";
#ifdef PELLUM_SANITIZER_BUILD
  // This has to come after obs_reset_video, which loads the graphics module and the GL driver;
  // called earlier it would find nothing to keep.
  KeepGlDriverMapped();
#endif

  if (video.audio) {
    obs_audio_info oai = {};
    oai.samples_per_sec = video.audio_rate;
    oai.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&oai)) return "obs_reset_audio failed";
  }
  return {};
}

std::string LoadSorviPlugins() {
  const char* build = std::getenv("PELLUM_BUILD_DIR");
  if (!build) return "PELLUM_BUILD_DIR is not set";
  const std::string module_path = std::string(build) + "/plugins/sorvi-plugins.so";
  const std::string data_path = std::string(build) + "/plugins/sorvi-plugins";
  obs_module_t* module = nullptr;
  if (obs_open_module(&module, module_path.c_str(), data_path.c_str()) != MODULE_SUCCESS)
    return "cannot open " + module_path;
  if (!obs_init_module(module)) return "cannot initialise " + module_path;
  return {};
}

}  // namespace pellum::test
