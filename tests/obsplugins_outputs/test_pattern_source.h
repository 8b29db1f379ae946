// Test-only libobs input "outputs_test_pattern": an asynchronous source that
// pushes I420 pictures (a fixed colour, or noise that x264 cannot squeeze)
// and a 440 Hz stereo tone at 30 fps from its own thread.
// Threads: libobs creates/destroys it; its thread only calls libobs output
// functions of the source.
#pragma once

#include <obs.h>

#include <cstdint>

namespace outputs_test {

struct PatternSettings {
  uint8_t y = 120, u = 100, v = 150;
  bool noise = false;
  uint32_t width = 1280, height = 720;
};

void RegisterTestPatternSource();
// A new reference to a source of that type (release with obs_source_release).
obs_source_t* CreateTestPatternSource(const char* name, const PatternSettings& settings);

}  // namespace outputs_test
