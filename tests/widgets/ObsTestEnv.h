// libobs for the widget tests: started once per test program on Qt's own X
// display with EGL and the OpenGL renderer, plus a solid-colour test source.
#pragma once

#include <obs.h>

#include <QColor>
#include <QPoint>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace widgets_test {

// Starts libobs (idempotent); false when it cannot. Canvas cx x cy.
bool StartObs(uint32_t cx = 640, uint32_t cy = 360);
void StopObs();

// "widgets_test_color" source: 64x64, filled with its "color" setting (0xRRGGBB).
obs_source_t* CreateColorSource(const char* name, uint32_t rgb);

// "widgets_test_output": an output whose byte and dropped-frame counters the
// test sets; libobs reads them through the output's own callbacks.
struct TestOutputCounters {
  std::atomic<uint64_t> totalBytes{0};
  std::atomic<int> droppedFrames{0};
};
TestOutputCounters* TestOutputData(obs_output_t* output);

// Reads one pixel of the X screen (root window) at global coordinates.
QColor GrabScreenPixel(const QPoint& global);

// Collects libobs log lines while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> Lines() const;
  bool Contains(const std::string& text) const;
};

}  // namespace widgets_test
