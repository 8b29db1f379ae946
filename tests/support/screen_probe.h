// Colour probes of a screenshot of the test's X server (ImageMagick).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace mw_test {

// A colour with 0..255 channels; -1 in each marks one MeanColour could not read.
struct Rgb {
  int r = -1, g = -1, b = -1;
  // True when each channel differs by at most tolerance; (200, 30, 30) is near 255, 0, 0 at 55 but
  // not at the default 40.
  bool Near(int R, int G, int B, int tolerance = 40) const {
    return std::abs(r - R) <= tolerance && std::abs(g - G) <= tolerance && std::abs(b - B) <= tolerance;
  }
};

// Runs the shell command and returns all it wrote to standard output; empty when the pipe cannot
// be opened.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  while (fgets(buf, sizeof(buf), pipe)) out += buf;
  pclose(pipe);
  return out;
}

inline bool TakeScreenshot(const std::string& path) {
  RunCommand("import -window root " + path + " 2>/dev/null");
  // Success is judged by identify printing a width for the written file, not by import's result,
  // so a missing or unreadable file gives false.
  return RunCommand("identify -format '%w' " + path + " 2>/dev/null").size() > 0;
}

// Mean colour (0..255 each) of the rectangle of the screenshot.
inline Rgb MeanColour(const std::string& shot, int x, int y, int w, int h) {
  char geometry[96];
  snprintf(geometry, sizeof(geometry), "%dx%d+%d+%d", w, h, x, y);
  // Crops the rectangle and forces it to one pixel, so that pixel is the mean, then prints its
  // channels scaled to 0..255 and rounded.
  const std::string out = RunCommand("convert " + shot + " -crop " + geometry +
                                     " +repage -resize '1x1!' -format "
                                     "'%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info: 2>/dev/null");
  Rgb c;
  std::smatch m;
  static const std::regex kTriple(R"((\d+),(\d+),(\d+))");
  // The first three comma-separated integers of the output; when none are found every channel
  // stays -1.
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
  // Pixels within 25% of red become white and all others black, so the grey mean is the share of
  // red pixels.
  const std::string out = RunCommand("convert " + shot + " -crop " + geometry +
                                     " +repage -fuzz 25% -fill black +opaque red -fill white -opaque red "
                                     "-colorspace gray -format '%[fx:mean]' info: 2>/dev/null");
  try {
    return std::stod(out);
  } catch (...) {
    // -1 when nothing readable was printed, which a caller can tell from a real share.
    return -1;
  }
}

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  // The methods below read an empty rectangle as the whole picture.
  bool empty() const { return w <= 0 || h <= 0; }
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

inline std::ostream& operator<<(std::ostream& os, const PixelRect& r) {
  return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

// The pixels of a screenshot, read through ImageMagick as 8-bit RGB.
class ScreenPixels {
 public:
  // Reads the screenshot as a binary PPM from convert, checks its header and keeps only the pixel
  // bytes, three per pixel; on any failure the object has no pixels and zero size.
  bool Load(const std::string& shot) {
    pixels_.clear();
    width_ = height_ = 0;
    FILE* pipe = popen(("convert " + shot + " -depth 8 ppm:- 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) data.insert(data.end(), buf, buf + n);
    pclose(pipe);
    // P6 header: magic, width, height, maximum, each after white space.
    size_t pos = 0;
    auto token = [&]() -> std::string {
      while (pos < data.size() && (data[pos] == ' ' || data[pos] == '\n' || data[pos] == '\r' || data[pos] == '\t'))
        ++pos;
      std::string t;
      while (pos < data.size() && data[pos] != ' ' && data[pos] != '\n' && data[pos] != '\r' && data[pos] != '\t')
        t += static_cast<char>(data[pos++]);
      return t;
    };
    if (token() != "P6") return false;
    const int w = std::atoi(token().c_str());
    const int h = std::atoi(token().c_str());
    // Only an 8-bit maximum is accepted, so each channel is one byte.
    if (token() != "255" || w <= 0 || h <= 0) return false;
    // Skips the single white space byte that ends the header before the pixel data.
    ++pos;
    // The output must hold every pixel the header promises; a cut-off stream fails.
    if (data.size() < pos + static_cast<size_t>(w) * h * 3) return false;
    pixels_.assign(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos) + w * h * 3);
    width_ = w;
    height_ = h;
    return true;
  }

  int width() const { return width_; }
  int height() const { return height_; }

  bool Near(int x, int y, const Rgb& c, int tolerance) const {
    // Expects (x, y) inside the picture; its bytes start at (y * width + x) * 3.
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
    return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
  }

  // Pixels of the rectangle (the whole picture when empty) within
  // `tolerance` of the colour in every channel.
  size_t CountNear(const Rgb& c, int tolerance, PixelRect in = {}) const {
    in = Clip(in);
    size_t count = 0;
    for (int y = in.y; y < in.bottom(); ++y)
      for (int x = in.x; x < in.right(); ++x) count += Near(x, y, c, tolerance) ? 1 : 0;
    return count;
  }

  // Share (0..1) of the rectangle's pixels near the colour.
  double ShareNear(const Rgb& c, int tolerance, PixelRect in) const {
    in = Clip(in);
    // Only a rectangle lying wholly outside the picture clips to empty; an empty one given becomes
    // the whole picture.
    if (in.empty()) return 0;
    return static_cast<double>(CountNear(c, tolerance, in)) / (static_cast<double>(in.w) * in.h);
  }

  // The smallest rectangle holding every pixel near the colour, within `in`
  // (the whole picture when empty).
  PixelRect BoundsNear(const Rgb& c, int tolerance, PixelRect in = {}) const {
    const PixelRect r = Clip(in);
    // Starts inverted so the first near pixel sets all four bounds.
    int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
    for (int y = r.y; y < r.bottom(); ++y)
      for (int x = r.x; x < r.right(); ++x)
        if (Near(x, y, c, tolerance)) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
    // No near pixel was found.
    if (x1 < 0) return {};
    // Near pixels at (3, 4) and (7, 9) give 5x6+3+4.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }

 private:
  PixelRect Clip(PixelRect r) const {
    // Otherwise clips to the picture: {-5, 10, 20, 20} on a 100x100 picture gives {0, 10, 15, 20}.
    if (r.empty()) return {0, 0, width_, height_};
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width_, r.right()), y1 = std::min(height_, r.bottom());
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
  }

  std::vector<uint8_t> pixels_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace mw_test
