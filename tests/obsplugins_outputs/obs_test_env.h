// libobs for the output plug-in tests: started once per process under the
// test's X server with a 1280x720 30 fps canvas and 48 kHz stereo audio,
// our module loaded from the build tree, and a test pattern on channel 0.
// Threads: call from the test's main thread; the captured log is guarded.
#pragma once

#include <obs.h>

#include <string>
#include <vector>

struct _XDisplay;

#include "test_pattern_source.h"

namespace outputs_test {

// Starts libobs and loads build/plugins/sorvi-plugins.so; false on failure.
bool StartObs();
// Puts a fresh pattern source (in a scene) on output channel 0.
void ShowPattern(const PatternSettings& settings);
// The X connection libobs renders with (after StartObs).
::_XDisplay* TestDisplay();
// Every log line since the process started.
std::vector<std::string> LogLines();

// Small owning wrappers so a failing assertion releases what it holds.
struct ObsData {
  obs_data_t* p = obs_data_create();
  ~ObsData() { obs_data_release(p); }
  ObsData() = default;
  ObsData(const ObsData&) = delete;
  ObsData& operator=(const ObsData&) = delete;
};

obs_encoder_t* CreateX264(const char* name, int bitrate, const char* preset = "ultrafast");
obs_encoder_t* CreateAac(const char* name, int bitrate = 128);
// A temporary directory removed by its destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace outputs_test
