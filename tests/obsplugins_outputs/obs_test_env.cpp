/*
 * Process-wide libobs setup for the tests. StartObs installs a log handler that keeps every line,
 * opens the X display, starts the core and loads the plug-ins once, and a gtest environment shuts
 * it all down after the last test. ShowPattern swaps the scene on channel 0, the encoder factories
 * bind new encoders to the running video or audio, and TempDir owns a fresh directory.
 */
#include "obs_test_env.h"

#include <obs-module.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "ObsTestStartup.h"

namespace outputs_test {
namespace {

// State shared by StartObs, ShowPattern and the teardown; g_log is only read or written under
// g_log_mutex.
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
    // Channel 0 is cleared before the scene is released, and libobs is shut down before the X
    // display it renders with is closed.
    obs_set_output_source(0, nullptr);
    if (g_scene) obs_scene_release(g_scene);
    g_scene = nullptr;
    obs_shutdown();
    g_started = false;
    if (g_display) XCloseDisplay(g_display);
    g_display = nullptr;
  }
};
// Registered during static initialisation, so gtest runs TearDown once after all tests.
const auto* const g_shutdown = ::testing::AddGlobalTestEnvironment(new ObsShutdown);

void LogHandler(int level, const char* format, va_list args, void*) {
  char text[8192];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  // Lower levels are more severe: warnings and errors always go to stderr, and info does too when
  // PELLUM_OBS_VERBOSE is set. Every line is kept whatever its level, cut to 8191 characters.
  if (level <= LOG_WARNING || (std::getenv("PELLUM_OBS_VERBOSE") && level <= LOG_INFO)) std::fprintf(stderr, "[obs %d] %s\n", level, text);
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.emplace_back(text);
}

}  // namespace

bool StartObs() {
  static bool attempted = false;
  // A failed start is not retried; later calls return the first result.
  if (attempted) return g_started;
  attempted = true;
  base_set_log_handler(LogHandler, nullptr);
  g_display = XOpenDisplay(nullptr);
  if (!g_display) return false;
  pellum::test::ObsTestVideo video;
  video.width = 1280;
  video.height = 720;
  video.range = VIDEO_RANGE_PARTIAL;
  video.scale = OBS_SCALE_BICUBIC;
  const std::string error = pellum::test::StartObsCore(g_display, video);
  // Plug-ins are loaded only after the core has started.
  const std::string load_error = error.empty() ? pellum::test::LoadSorviPlugins() : std::string();
  if (!error.empty() || !load_error.empty()) {
    std::fprintf(stderr, "libobs start-up: %s%s\n", error.c_str(), load_error.c_str());
    return false;
  }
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
  // The old scene is released only after channel 0 has switched to the new one.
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
  // mkdtemp fills in the XXXXXX; when it fails, path_ stays empty and the destructor removes
  // nothing.
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace outputs_test
