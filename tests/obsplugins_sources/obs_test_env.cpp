/*
 * Holds the shared test harness behind the declarations. StartObs installs a log handler that
 * echoes and records libobs log lines, then starts libobs on the Qt X11 display at the canvas size
 * and loads the plugins; StopObs empties every output channel and shuts libobs down.
 * FrameCollector and AudioCollector register a libobs callback in their constructors and remove it
 * in their destructors; the callbacks run on libobs threads and copy data under each object's own
 * mutex, while the test thread reads copies through locked getters. OutputBinding and TestWindow
 * tie an output channel binding and a mapped X window to object lifetime, and the log is one
 * global list guarded by g_log_mutex.
 */
#include "obs_test_env.h"

#include <QX11Info>
#include <gtest/gtest.h>
#include <util/base.h>
#include <util/platform.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ObsTestStartup.h"
#include "support/test_limits.h"

namespace sorvi_test {
namespace {

// Guards g_log, because LogHandler can be called from any libobs thread.
std::mutex g_log_mutex;
std::vector<std::pair<int, std::string>> g_log;

// Formats into 4096 bytes, so longer messages are truncated; lines at LOG_INFO or more severe
// (lower numbers) are echoed to stderr, but every level is recorded.
void LogHandler(int level, const char* format, va_list args, void*) {
  char buf[4096];
  va_list copy;
  // The copy is formatted, leaving the caller's va_list unconsumed.
  va_copy(copy, args);
  vsnprintf(buf, sizeof(buf), format, copy);
  va_end(copy);
  if (level <= LOG_INFO) std::fprintf(stderr, "[obs %d] %s\n", level, buf);
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.emplace_back(level, buf);
}

}  // namespace

void StartObs() {
  // Installed before startup so startup messages are captured too.
  base_set_log_handler(LogHandler, nullptr);
  pellum::test::ObsTestVideo video;
  video.width = kCanvasWidth;
  video.height = kCanvasHeight;
  video.fps = 20;
  // An empty string means success; any other string is the failure text the assertion prints, and
  // the plugins are then not loaded.
  ASSERT_EQ("", pellum::test::StartObsCore(QX11Info::display(), video));
  ASSERT_EQ("", pellum::test::LoadSorviPlugins());
}

void StopObs() {
  // Every channel is emptied first so no output channel still holds a source while libobs shuts
  // down.
  for (uint32_t i = 0; i < MAX_CHANNELS; ++i) obs_set_output_source(i, nullptr);
  obs_shutdown();
}

// Each channel's difference is checked separately; the (-1,-1,-1) that Pixel returns before any
// frame only matches black within tolerance 1 or more.
bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string ToString(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

std::vector<std::pair<int, std::string>> LogLines() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  // Returns a copy so the caller can iterate without holding the lock.
  return g_log;
}

void ClearLog() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.clear();
}

// Asks libobs for full-range 709 RGBA at canvas size, so OnFrame can copy 4 bytes per pixel.
FrameCollector::FrameCollector() {
  video_scale_info rgba = {};
  rgba.format = VIDEO_FORMAT_RGBA;
  rgba.width = kCanvasWidth;
  rgba.height = kCanvasHeight;
  rgba.range = VIDEO_RANGE_FULL;
  rgba.colorspace = VIDEO_CS_709;
  obs_add_raw_video_callback(&rgba, OnFrame, this);
}

FrameCollector::~FrameCollector() { obs_remove_raw_video_callback(OnFrame, this); }

void FrameCollector::OnFrame(void* param, struct video_data* frame) {
  auto* self = static_cast<FrameCollector*>(param);
  std::lock_guard<std::mutex> lock(self->mutex_);
  // Only the first frame actually grows the buffer; later calls keep its size.
  self->rgba_.resize(size_t(kCanvasWidth) * kCanvasHeight * 4);
  // Rows are copied one by one because linesize can exceed 720·4 = 2880 bytes; padding past the
  // first 2880 bytes of each row is dropped.
  for (uint32_t y = 0; y < kCanvasHeight; ++y)
    std::copy(frame->data[0] + size_t(y) * frame->linesize[0],
              frame->data[0] + size_t(y) * frame->linesize[0] + kCanvasWidth * 4,
              self->rgba_.begin() + long(size_t(y) * kCanvasWidth * 4));
  ++self->count_;
  self->timestamp_ = frame->timestamp;
  if (self->watching_) {
    // Byte offset (y·720 + x)·4; WatchPixel only sets watching_ for in-range coordinates.
    const uint8_t* p = &self->rgba_[(size_t(self->watchY_) * kCanvasWidth + self->watchX_) * 4];
    self->watched_.push_back({p[0], p[1], p[2]});
    self->watchedTimes_.push_back(frame->timestamp);
  }
}

void FrameCollector::WatchPixel(uint32_t x, uint32_t y) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Out-of-range coordinates turn watching off instead of reading past the buffer; each call
  // starts both lists afresh.
  watching_ = x < kCanvasWidth && y < kCanvasHeight;
  watchX_ = x;
  watchY_ = y;
  watched_.clear();
  watchedTimes_.clear();
}

std::vector<Rgb> FrameCollector::WatchedPixels() {
  std::lock_guard<std::mutex> lock(mutex_);
  return watched_;
}

std::vector<uint64_t> FrameCollector::WatchedTimestamps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return watchedTimes_;
}

Rgb FrameCollector::Pixel(uint32_t x, uint32_t y) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns (-1,-1,-1) before the first frame or for coordinates off the canvas.
  if (rgba_.empty() || x >= kCanvasWidth || y >= kCanvasHeight) return {-1, -1, -1};
  const uint8_t* p = &rgba_[(size_t(y) * kCanvasWidth + x) * 4];
  return {p[0], p[1], p[2]};
}

uint64_t FrameCollector::last_timestamp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return timestamp_;
}

uint64_t FrameCollector::frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

bool FrameCollector::WaitFor(const std::function<bool(FrameCollector&)>& pred, std::chrono::milliseconds timeout) {
  // The deadline uses the steady clock at the scaled time; freshness compares against
  // os_gettime_ns, the clock frame timestamps use.
  const auto deadline = std::chrono::steady_clock::now() + pellum::test::Scaled(timeout);
  const uint64_t start = os_gettime_ns();
  while (std::chrono::steady_clock::now() < deadline) {
    // pred runs without mutex_ held, so it can call Pixel or other locking getters; std::mutex is
    // not recursive and would deadlock.
    if (last_timestamp() > start && pred(*this)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool FrameCollector::WaitForPixel(uint32_t x, uint32_t y, Rgb want, int tolerance,
                                  std::chrono::milliseconds timeout) {
  // Captures by reference, which is valid because WaitFor finishes before returning.
  return WaitFor([&](FrameCollector& f) { return Near(f.Pixel(x, y), want, tolerance); }, timeout);
}

AudioCollector::AudioCollector(obs_source_t* source) : source_(source) {
  // The source is not referenced here, so it must stay alive until this collector is destroyed.
  obs_source_add_audio_capture_callback(source_, OnAudio, this);
}

AudioCollector::~AudioCollector() { obs_source_remove_audio_capture_callback(source_, OnAudio, this); }

void AudioCollector::OnAudio(void* param, obs_source_t*, const struct audio_data* data, bool) {
  auto* self = static_cast<AudioCollector*>(param);
  // data[0] is read as floats, keeping data->frames samples of the first channel per call.
  const auto* s = reinterpret_cast<const float*>(data->data[0]);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->samples_.insert(self->samples_.end(), s, s + data->frames);
}

std::vector<float> AudioCollector::Samples() {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

void AudioCollector::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  samples_.clear();
}

OutputBinding::OutputBinding(obs_source_t* source, uint32_t channel) : channel_(channel) {
  obs_set_output_source(channel_, source);
}

// Empties the channel whatever is bound to it by then.
OutputBinding::~OutputBinding() { obs_set_output_source(channel_, nullptr); }

TestWindow::TestWindow(int x, int y, unsigned width, unsigned height, Rgb colour, const std::string& title,
                       const std::string& app_class) {
  // Opens its own X connection from DISPLAY, separate from Qt's, and closes it in the destructor.
  Display* dpy = XOpenDisplay(nullptr);
  display_ = dpy;
  // Packs the colour as 0xRRGGBB for the window's background pixel; (255,128,0) gives 0xFF8000.
  const unsigned long pixel = (unsigned long)(colour.r << 16 | colour.g << 8 | colour.b);
  window_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, width, height, 0, 0, pixel);
  XStoreName(dpy, window_, title.c_str());
  XClassHint hint;
  // A local copy because XClassHint takes non-const char pointers; name and class both get
  // app_class.
  std::string res_name = app_class;
  hint.res_name = res_name.data();
  hint.res_class = res_name.data();
  XSetClassHint(dpy, window_, &hint);
  // StructureNotifyMask is needed to receive the MapNotify waited for below.
  XSelectInput(dpy, window_, StructureNotifyMask);
  XMapRaised(dpy, window_);
  XEvent ev;
  // Blocks until the window is mapped; the clear then paints the background and XSync flushes it,
  // so the window is on screen when the constructor returns.
  do XNextEvent(dpy, &ev);
  while (ev.type != MapNotify);
  XClearWindow(dpy, window_);
  XSync(dpy, False);
}

TestWindow::~TestWindow() {
  auto* dpy = static_cast<Display*>(display_);
  XDestroyWindow(dpy, window_);
  XCloseDisplay(dpy);
}

// mkdtemp fills in the XXXXXX and creates the directory; if that fails, /tmp itself is returned.
std::string TempDir() {
  char tmpl[] = "/tmp/sorvi-obsplugins-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return dir ? dir : "/tmp";
}

// True only when the shell runs and the command exits with status 0.
bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace sorvi_test
