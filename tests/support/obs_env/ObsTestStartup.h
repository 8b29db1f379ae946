// libobs start-up for tests that render for real: X11 EGL on the test's X
// display (over a connection of libobs's own), a video canvas, stereo audio (48 kHz unless asked), and our plug-in module from
// the build tree.
// Thread: the test's main thread.
#pragma once

#include <obs.h>

#include <cstdint>
#include <string>

struct _XDisplay;

namespace pellum::test {

struct ObsTestVideo {
  uint32_t width = 640;
  uint32_t height = 360;
  uint32_t fps = 30;
  video_range_type range = VIDEO_RANGE_FULL;
  obs_scale_type scale = OBS_SCALE_BILINEAR;
  const char* graphics_module = "libobs-opengl";
  bool audio = true;  // also obs_reset_audio (stereo)
  uint32_t audio_rate = 48000;
};

// obs_startup and the video (NV12, BT.709, GPU conversion) and audio resets;
// empty, or the step that failed. In sanitizer builds the GL module and the
// GL driver stay mapped after shutdown, so LeakSanitizer can name (and the
// suppressions cover) the driver's own allocations.
std::string StartObsCore(_XDisplay* display, const ObsTestVideo& video);

// Opens and initialises <PELLUM_BUILD_DIR>/plugins/sorvi-plugins.so (with
// its data folder beside it); empty, or what failed.
std::string LoadSorviPlugins();

}  // namespace pellum::test
