#include "obs_test_env.h"

#include <obs-module.h>
#include <obs-nix-platform.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace outputs_test {
namespace {

bool g_started = false;
std::mutex g_log_mutex;
std::vector<std::string> g_log;
obs_scene_t* g_scene = nullptr;
Display* g_display = nullptr;

// Shuts libobs down after the last test, before the X connection and the
// Qt application go away.
class ObsShutdown : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_started) return;
    obs_set_output_source(0, nullptr);
    if (g_scene) obs_scene_release(g_scene);
    g_scene = nullptr;
    obs_shutdown();
    g_started = false;
    if (g_display) XCloseDisplay(g_display);
    g_display = nullptr;
  }
};
const auto* const g_shutdown = ::testing::AddGlobalTestEnvironment(new ObsShutdown);

void LogHandler(int level, const char* format, va_list args, void*) {
  char text[8192];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (level <= LOG_WARNING || (std::getenv("PELLUM_OBS_VERBOSE") && level <= LOG_INFO)) std::fprintf(stderr, "[obs %d] %s\n", level, text);
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.emplace_back(text);
}

}  // namespace

bool StartObs() {
  static bool attempted = false;
  if (attempted) return g_started;
  attempted = true;
  base_set_log_handler(LogHandler, nullptr);
  g_display = XOpenDisplay(nullptr);
  if (!g_display) return false;
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(g_display);
  if (!obs_startup("en-US", nullptr, nullptr)) return false;

  struct obs_video_info ovi = {};
  ovi.graphics_module = "libobs-opengl";
  ovi.fps_num = 30;
  ovi.fps_den = 1;
  ovi.base_width = ovi.output_width = 1280;
  ovi.base_height = ovi.output_height = 720;
  ovi.output_format = VIDEO_FORMAT_NV12;
  ovi.gpu_conversion = true;
  ovi.colorspace = VIDEO_CS_709;
  ovi.range = VIDEO_RANGE_PARTIAL;
  ovi.scale_type = OBS_SCALE_BICUBIC;
  if (obs_reset_video(&ovi) != OBS_VIDEO_SUCCESS) return false;
#ifdef PELLUM_SANITIZER_BUILD
  // Keeps libobs's GL module and the GL driver mapped after shutdown so
  // LeakSanitizer can name them (the driver's own allocations are suppressed).
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("_dri.so") != std::string::npos || name.find("libobs-opengl") != std::string::npos)
          dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
#endif
  struct obs_audio_info oai = {48000, SPEAKERS_STEREO};
  if (!obs_reset_audio(&oai)) return false;

  const char* build = std::getenv("PELLUM_BUILD_DIR");
  std::string module_path = std::string(build ? build : ".") + "/plugins/sorvi-plugins.so";
  obs_module_t* module = nullptr;
  if (obs_open_module(&module, module_path.c_str(), nullptr) != MODULE_SUCCESS) return false;
  if (!obs_init_module(module)) return false;
  RegisterTestPatternSource();
  g_started = true;
  return true;
}

void ShowPattern(const PatternSettings& settings) {
  obs_source_t* source = CreateTestPatternSource("pattern", settings);
  obs_scene_t* scene = obs_scene_create("outputs test scene");
  obs_scene_add(scene, source);
  obs_set_output_source(0, obs_scene_get_source(scene));
  obs_source_release(source);
  if (g_scene) obs_scene_release(g_scene);
  g_scene = scene;
}

::_XDisplay* TestDisplay() { return g_display; }

std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  return g_log;
}

obs_encoder_t* CreateX264(const char* name, int bitrate, const char* preset) {
  ObsData s;
  obs_data_set_int(s.p, "bitrate", bitrate);
  obs_data_set_string(s.p, "rate_control", "CBR");
  obs_data_set_string(s.p, "preset", preset);
  obs_data_set_int(s.p, "keyint_sec", 1);
  obs_encoder_t* enc = obs_video_encoder_create("obs_x264", name, s.p, nullptr);
  if (enc) obs_encoder_set_video(enc, obs_get_video());
  return enc;
}

obs_encoder_t* CreateAac(const char* name, int bitrate) {
  ObsData s;
  obs_data_set_int(s.p, "bitrate", bitrate);
  obs_encoder_t* enc = obs_audio_encoder_create("ffmpeg_aac", name, s.p, 0, nullptr);
  if (enc) obs_encoder_set_audio(enc, obs_get_audio());
  return enc;
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "obsout-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace outputs_test
