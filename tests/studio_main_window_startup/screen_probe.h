// Colour probes of a screenshot of the test's X server (ImageMagick).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>

namespace mw_test {

struct Rgb {
  // Fields stay -1 when MeanColour could not read a colour.
  int r = -1, g = -1, b = -1;
  // Each channel is compared apart: (10,5,230) is near (0,0,255) at the default 40, since its gaps
  // are 10, 5 and 25.
  bool Near(int R, int G, int B, int tolerance = 40) const {
    return std::abs(r - R) <= tolerance && std::abs(g - G) <= tolerance && std::abs(b - B) <= tolerance;
  }
};

inline std::string RunCommand(const std::string& command) {
  std::string out;
  // Only the command's standard output is read, in 256-byte chunks until it ends; an empty string
  // comes back if the pipe cannot open, and the exit status is dropped.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  while (fgets(buf, sizeof(buf), pipe)) out += buf;
  pclose(pipe);
  return out;
}

inline bool TakeScreenshot(const std::string& path) {
  // RunCommand drops the exit status, so success is judged by identify printing a width for the
  // file.
  RunCommand("import -window root " + path + " 2>/dev/null");
  return RunCommand("identify -format '%w' " + path + " 2>/dev/null").size() > 0;
}

// Mean colour (0..255 each) of the rectangle of the screenshot.
inline Rgb MeanColour(const std::string& shot, int x, int y, int w, int h) {
  char geometry[96];
  // ImageMagick geometry WxH+X+Y, e.g. a 40x40 box at 620,340 is "40x40+620+340".
  snprintf(geometry, sizeof(geometry), "%dx%d+%d+%d", w, h, x, y);
  // Shrinking the crop to one pixel averages it; fx then prints each channel scaled to 0..255 and
  // rounded.
  const std::string out = RunCommand("convert " + shot + " -crop " + geometry +
                                     " +repage -resize '1x1!' -format "
                                     "'%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info: 2>/dev/null");
  Rgb c;
  std::smatch m;
  static const std::regex kTriple(R"((\d+),(\d+),(\d+))");
  if (std::regex_search(out, m, kTriple)) {
    c.r = std::stoi(m[1]);
    c.g = std::stoi(m[2]);
    c.b = std::stoi(m[3]);
  }
  return c;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// Share (0..1) of the rectangle's pixels that are close to pure red.
inline double RedShare(const std::string& shot, int x, int y, int w, int h) {
  char geometry[96];
  snprintf(geometry, sizeof(geometry), "%dx%d+%d+%d", w, h, x, y);
  const std::string out = RunCommand("convert " + shot + " -crop " + geometry +
                                     " +repage -fuzz 25% -fill black +opaque red -fill white -opaque red "
                                     "-colorspace gray -format '%[fx:mean]' info: 2>/dev/null");
  try {
    // Pixels within 25% of red turn white and all others black, so the grey mean is the red share:
    // 64 red pixels of 256 give 0.25; output that stod cannot read gives -1.
    return std::stod(out);
  } catch (...) {
    return -1;
  }
}

}  // namespace mw_test
