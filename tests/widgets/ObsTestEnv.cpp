/*
 * Brings libobs up once per test program on Qt's X display, with a log hook, a solid-colour source
 * type and an output type whose counters tests set. StartObs installs LogHandler, starts the core
 * through StartObsCore, then registers both types. The g_started flag makes StartObs and StopObs
 * safe to call repeatedly. A gtest global environment calls StopObs at the end. LogHandler appends
 * to a mutex-guarded buffer only while a LogCapture exists, and GrabScreenPixel reads the root
 * window through Xlib.
 */
#include "ObsTestEnv.h"

#include <QX11Info>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "ObsTestStartup.h"

namespace widgets_test {
namespace {

bool g_started = false;

// One per source instance. It holds the 0xRRGGBB value from the "color" setting.
struct ColorSource {
  uint32_t rgb = 0;
};

const char* ColorName(void*) { return "Widgets test colour"; }

void* ColorCreate(obs_data_t* settings, obs_source_t*) {
  auto* s = new ColorSource;
  s->rgb = uint32_t(obs_data_get_int(settings, "color"));
  return s;
}

void ColorDestroy(void* data) { delete static_cast<ColorSource*>(data); }

void ColorUpdate(void* data, obs_data_t* settings) {
  static_cast<ColorSource*>(data)->rgb = uint32_t(obs_data_get_int(settings, "color"));
}

// Serves as both width and height, matching the 64x64 sprite ColorRender draws.
uint32_t ColorSize(void*) { return 64; }

// Splits rgb into channels scaled to 0..1, e.g. 0x00FF00 gives (0, 1, 0, 1). It sets that on the
// solid effect's "color" parameter and draws a 64x64 sprite for each pass of the "Solid"
// technique.
void ColorRender(void* data, gs_effect_t*) {
  const uint32_t rgb = static_cast<ColorSource*>(data)->rgb;
  gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
  gs_eparam_t* color = gs_effect_get_param_by_name(solid, "color");
  vec4 c;
  vec4_set(&c, float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
           float(rgb & 0xFF) / 255.0f, 1.0f);
  gs_effect_set_vec4(color, &c);
  while (gs_effect_loop(solid, "Solid"))
    gs_draw_sprite(nullptr, 0, 64, 64);
}

const char* OutputName(void*) { return "Widgets test output"; }
// The allocated counters are what TestOutputData later fetches through obs_obj_get_data.
// OutputDestroy deletes them.
void* OutputCreate(obs_data_t*, obs_output_t*) { return new TestOutputCounters; }
void OutputDestroy(void* data) { delete static_cast<TestOutputCounters*>(data); }
// Start always reports failure, so this output never runs. Tests only read its counters.
bool OutputStart(void*) { return false; }
void OutputStop(void*, uint64_t) {}
uint64_t OutputBytes(void* data) { return static_cast<TestOutputCounters*>(data)->totalBytes; }
int OutputDropped(void* data) { return static_cast<TestOutputCounters*>(data)->droppedFrames; }

// libobs renders on its own thread into Qt's X display: it must be shut down
// before the test main destroys the application (and closes the display).
class ObsShutdownEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { StopObs(); }
};
::testing::Environment* const g_obsEnvironment =
    ::testing::AddGlobalTestEnvironment(new ObsShutdownEnvironment);

// Guards g_logLines and g_capturing, which LogHandler uses on libobs threads and LogCapture uses
// on the test thread.
std::mutex g_logMutex;
std::vector<std::string> g_logLines;
bool g_capturing = false;

// Formats into an 8192-byte buffer, so vsnprintf truncates longer messages. The line is kept only
// while capturing, and warnings or more severe levels, which have lower numbers, are also echoed
// to stderr.
void LogHandler(int level, const char* format, va_list args, void*) {
  char text[8192];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof(text), format, copy);
  va_end(copy);
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_capturing)
    g_logLines.emplace_back(text);
  if (level <= LOG_WARNING)
    std::fprintf(stderr, "[obs %d] %s\n", level, text);
}

}  // namespace

bool StartObs(uint32_t cx, uint32_t cy) {
  // Later calls return true without registering the types a second time.
  if (g_started)
    return true;
  // Installed before start-up so that start-up messages also reach the handler.
  base_set_log_handler(LogHandler, nullptr);
  pellum::test::ObsTestVideo video;
  video.width = cx;
  video.height = cy;
  video.range = VIDEO_RANGE_PARTIAL;
  video.scale = OBS_SCALE_BICUBIC;
  video.graphics_module = "libobs-opengl.so.1";
  video.audio = false;
  // An empty string means success. Any other text describes why start-up failed.
  const std::string error = pellum::test::StartObsCore(QX11Info::display(), video);
  if (!error.empty()) {
    std::fprintf(stderr, "libobs start-up: %s\n", error.c_str());
    // g_started stays false, so a later StartObs call tries again from scratch.
    obs_shutdown();
    return false;
  }

  // Zero-initialised so every callback not set below is null.
  obs_source_info info = {};
  info.id = "widgets_test_color";
  info.type = OBS_SOURCE_TYPE_INPUT;
  // With custom draw, the source renders with its own effect, which is what ColorRender does.
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
  info.get_name = ColorName;
  info.create = ColorCreate;
  info.destroy = ColorDestroy;
  info.update = ColorUpdate;
  info.get_width = ColorSize;
  info.get_height = ColorSize;
  info.video_render = ColorRender;
  obs_register_source(&info);

  obs_output_info out = {};
  out.id = "widgets_test_output";
  out.flags = OBS_OUTPUT_VIDEO;
  out.get_name = OutputName;
  out.create = OutputCreate;
  out.destroy = OutputDestroy;
  out.start = OutputStart;
  out.stop = OutputStop;
  out.raw_video = [](void*, video_data*) {};
  out.get_total_bytes = OutputBytes;
  out.get_dropped_frames = OutputDropped;
  obs_register_output(&out);

  g_started = true;
  return true;
}

void StopObs() {
  if (!g_started)
    return;
  obs_shutdown();
  g_started = false;
}

// The settings are released once the source holds them. The caller owns the returned source, or
// gets null if creation fails.
obs_source_t* CreateColorSource(const char* name, uint32_t rgb) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_int(settings, "color", rgb);
  obs_source_t* source = obs_source_create("widgets_test_color", name, settings, nullptr);
  obs_data_release(settings);
  return source;
}

QColor GrabScreenPixel(const QPoint& global) {
  Display* display = QX11Info::display();
  // Flushes pending X requests first so the read sees what has been drawn so far.
  XSync(display, False);
  XImage* image = XGetImage(display, DefaultRootWindow(display), global.x(), global.y(), 1, 1,
                            AllPlanes, ZPixmap);
  // Returns an invalid QColor when the pixel cannot be read, which never matches in NearColor.
  if (!image)
    return QColor();
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Takes bits 16-23 as red, 8-15 as green and 0-7 as blue.
  return QColor(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
}

TestOutputCounters* TestOutputData(obs_output_t* output) {
  return static_cast<TestOutputCounters*>(obs_obj_get_data(output));
}

// Clears old lines and turns capture on. The destructor turns it off and clears again, and because
// all instances share the globals, only one should live at a time.
LogCapture::LogCapture() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines.clear();
  g_capturing = true;
}

LogCapture::~LogCapture() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_capturing = false;
  g_logLines.clear();
}

// Returns a copy taken under the lock, so callers can iterate while libobs keeps logging.
std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_logLines;
}

bool LogCapture::Contains(const std::string& text) const {
  for (const std::string& line : Lines())
    if (line.find(text) != std::string::npos)
      return true;
  return false;
}

}  // namespace widgets_test
