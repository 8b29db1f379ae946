/*
 * Starts libobs once per test process on Qt's X display, sends its warnings and errors to stderr,
 * registers a test sine input source, and offers helpers to make sources, pump the Qt loop and
 * read screen pixels. StartObs must run before CreateSineSource, since the sine type is registered
 * there. g_started makes repeat calls return at once and tells the teardown environment whether
 * anything needs shutting down. Each sine source owns a thread that pushes audio until the source
 * is destroyed, reading settings that libobs's update callback writes through atomics.
 */
#include "StudioObsEnv.h"

#include <gtest/gtest.h>

#include <util/base.h>
#include <util/platform.h>

#include <QCoreApplication>
#include <QThread>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ObsTestStartup.h"

namespace studio_test {
namespace {

// Set only after core start, plug-in loading and sine registration all succeed, so a failed start
// leaves it false and a later call tries again.
bool g_started = false;

#if defined(__SANITIZE_ADDRESS__)
// libobs's shutdown unloads the GL driver modules, whose one-off allocations
// the leak checker then can neither attribute nor suppress: keep libobs up.
constexpr bool kKeepObsAtExit = true;
#else
constexpr bool kKeepObsAtExit = false;
#endif

// Shuts libobs down while the QApplication (and its X display) still exists.
class ObsShutdown : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!g_started || kKeepObsAtExit)
      return;
    // Every output channel is emptied before obs_shutdown, so none still holds a source as libobs
    // goes down.
    for (uint32_t i = 0; i < MAX_CHANNELS; ++i)
      obs_set_output_source(i, nullptr);
    obs_shutdown();
    g_started = false;
  }
};
// Created during static initialisation, before any test runs; gtest owns the object and calls
// TearDown after the last test.
const auto* const g_shutdown = ::testing::AddGlobalTestEnvironment(new ObsShutdown);

void LogHandler(int level, const char* format, va_list args, void*) {
  // Lower numbers are more severe, so info and debug messages are dropped here.
  if (level > LOG_WARNING)
    return;
  char text[4096];
  // Formatting a copy leaves the caller's va_list unconsumed; messages longer than 4095 characters
  // are cut by vsnprintf.
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof(text), format, copy);
  va_end(copy);
  std::fprintf(stderr, "[obs %d] %s\n", level, text);
}

// amplitude and running are written from libobs's update call and read by the producer thread,
// hence atomic.
struct Sine {
  obs_source_t* source = nullptr;
  std::atomic<double> amplitude{0.5};
  std::atomic<bool> running{true};
  std::atomic<bool> stop{false};
  std::thread thread;

  // Each pass pushes 480 frames at 48 kHz, which is 10 ms of sound, then sleeps to the next 10 ms
  // mark. index keeps counting across blocks so the phase stays continuous (48 samples per 1 kHz
  // cycle).
  void Run() {
    constexpr uint32_t kRate = 48000;
    constexpr uint32_t kFrames = 480;
    std::vector<float> samples(kFrames);
    uint64_t index = 0;
    uint64_t next = os_gettime_ns();
    while (!stop) {
      if (running) {
        const double amp = amplitude;
        for (uint32_t i = 0; i < kFrames; ++i, ++index)
          samples[i] = float(amp * std::sin(2.0 * M_PI * 1000.0 * double(index) / kRate));
        obs_source_audio audio = {};
        audio.data[0] = reinterpret_cast<const uint8_t*>(samples.data());
        // Both planes point at the same buffer, so left and right are identical.
        audio.data[1] = reinterpret_cast<const uint8_t*>(samples.data());
        audio.frames = kFrames;
        audio.speakers = SPEAKERS_STEREO;
        audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
        audio.samples_per_sec = kRate;
        audio.timestamp = next;
        obs_source_output_audio(source, &audio);
      }
      // Advances even while paused, so timestamps stay on schedule and resuming sends no burst.
      next += 10000000ULL;
      os_sleepto_ns(next);
    }
  }
};

void* SineCreate(obs_data_t* settings, obs_source_t* source) {
  auto* sine = new Sine;
  sine->source = source;
  sine->amplitude = obs_data_get_double(settings, "amplitude");
  sine->running = obs_data_get_bool(settings, "running");
  // The thread may start pushing before libobs has stored the returned pointer.
  sine->thread = std::thread([sine] { sine->Run(); });
  return sine;
}

void SineDestroy(void* data) {
  auto* sine = static_cast<Sine*>(data);
  // stop is set and the thread joined before delete, so Run never touches freed memory.
  sine->stop = true;
  sine->thread.join();
  delete sine;
}

void SineUpdate(void* data, obs_data_t* settings) {
  auto* sine = static_cast<Sine*>(data);
  sine->amplitude = obs_data_get_double(settings, "amplitude");
  sine->running = obs_data_get_bool(settings, "running");
}

void SineDefaults(obs_data_t* settings) {
  obs_data_set_default_double(settings, "amplitude", 0.5);
  obs_data_set_default_bool(settings, "running", true);
}

}  // namespace

bool StartObs(uint32_t cx, uint32_t cy, std::string* error) {
  // An earlier start is reused as is, whatever cx and cy are passed now.
  if (g_started)
    return true;
  base_set_log_handler(LogHandler, nullptr);
  pellum::test::ObsTestVideo video;
  video.width = cx;
  video.height = cy;
  *error = pellum::test::StartObsCore(QX11Info::display(), video);
  // Plug-ins are loaded only if the core started.
  if (error->empty()) *error = pellum::test::LoadSorviPlugins();
  if (!error->empty())
    return false;

  obs_source_info sine = {};
  sine.id = "studio_test_sine";
  sine.type = OBS_SOURCE_TYPE_INPUT;
  sine.output_flags = OBS_SOURCE_AUDIO;
  sine.get_name = [](void*) { return "Studio test sine"; };
  sine.create = SineCreate;
  sine.destroy = SineDestroy;
  sine.update = SineUpdate;
  sine.get_defaults = SineDefaults;
  obs_register_source(&sine);

  g_started = true;
  return true;
}

OBSSourceAutoRelease CreateSineSource(const char* name, double amplitude) {
  // Only amplitude is set; running falls back to its default of true.
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_double(settings, "amplitude", amplitude);
  return obs_source_create("studio_test_sine", name, settings, nullptr);
}

void SetSineRunning(obs_source_t* source, bool running) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_bool(settings, "running", running);
  obs_source_update(source, settings);
}

OBSSourceAutoRelease CreateColorSource(const char* name, uint32_t abgr, int w, int h) {
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_int(settings, "color", abgr);
  obs_data_set_int(settings, "width", w);
  obs_data_set_int(settings, "height", h);
  return obs_source_create("color_source", name, settings, nullptr);
}

// A predicate that already holds returns without waiting; otherwise each pass runs events for up
// to 10 ms, delivers deleteLater deletions, then sleeps 5 ms.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
  }
  return true;
}

QColor GrabScreenPixel(const QPoint& global) {
  Display* display = QX11Info::display();
  // XSync first so pending drawing requests reach the server before the read.
  XSync(display, False);
  XImage* image = XGetImage(display, DefaultRootWindow(display), global.x(), global.y(), 1, 1,
                            AllPlanes, ZPixmap);
  if (!image)
    return QColor();
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Assumes red, green and blue in bits 16–23, 8–15 and 0–7 of the pixel.
  return QColor(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
}

}  // namespace studio_test
