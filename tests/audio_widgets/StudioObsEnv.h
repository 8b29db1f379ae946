// libobs for the studio widget tests: started once per test program on Qt's
// own X display (EGL, OpenGL renderer, NV12 output), with audio and our
// plug-in module loaded from the build tree (fake devices when the test sets
// SORVI_FAKE_DEVICES=1), plus a test-only sine source and small helpers.
// Threads: helpers are called from the test (UI) thread; the sine source
// produces audio on its own thread.
#pragma once

#include <obs.hpp>

#include <QColor>
#include <QPoint>

#include <chrono>
#include <functional>
#include <string>

namespace studio_test {

// Starts libobs once (canvas cx × cy); false with a reason in `error`.
bool StartObs(uint32_t cx, uint32_t cy, std::string* error);

// "studio_test_sine": a 1 kHz stereo sine with peak `amplitude` (setting
// "amplitude", default 0.5 = −6 dBFS) pushed every 10 ms while its
// "running" setting is true (default true).
OBSSourceAutoRelease CreateSineSource(const char* name, double amplitude = 0.5);
void SetSineRunning(obs_source_t* source, bool running);

// A "color_source" of our module: colour 0xAABBGGRR, size w × h.
OBSSourceAutoRelease CreateColorSource(const char* name, uint32_t abgr, int w, int h);

// Runs the Qt loop until `pred` holds or the timeout passes.
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Reads one pixel of the X screen (root window) at global coordinates.
QColor GrabScreenPixel(const QPoint& global);

}  // namespace studio_test
