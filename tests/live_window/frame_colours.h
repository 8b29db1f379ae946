// The colour of every video frame of a recording (a 1x1 scale of each, read
// with the ffmpeg tool), for tests whose scenes are plain red and blue.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pellum::live_test {

enum class Colour { kRed, kBlue, kOther };

inline std::vector<Colour> FrameColours(const std::string& path) {
  std::vector<Colour> out;
  const std::string command = "ffmpeg -nostdin -v error -i '" + path +
                              "' -vf scale=1:1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  unsigned char px[3];
  while (fread(px, 1, 3, pipe) == 3) {
    if (px[0] > 180 && px[1] < 80 && px[2] < 80)
      out.push_back(Colour::kRed);
    else if (px[2] > 180 && px[0] < 80 && px[1] < 80)
      out.push_back(Colour::kBlue);
    else
      out.push_back(Colour::kOther);
  }
  pclose(pipe);
  return out;
}

inline size_t CountOf(const std::vector<Colour>& frames, Colour colour) {
  size_t n = 0;
  for (Colour c : frames) n += c == colour ? 1 : 0;
  return n;
}

// The frames as runs, e.g. "R30 O2 B61" (red, other, blue), for messages.
inline std::string ColourRuns(const std::vector<Colour>& frames) {
  if (frames.empty()) return "no frames";
  std::string out;
  size_t run = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    ++run;
    if (k + 1 < frames.size() && frames[k + 1] == frames[k]) continue;
    if (!out.empty()) out += ' ';
    out += (frames[k] == Colour::kRed ? "R" : frames[k] == Colour::kBlue ? "B" : "O") + std::to_string(run);
    run = 0;
  }
  return out;
}

// Red frames, at most `mixed` frames of neither colour at the cut, then blue to
// the end. Up to `stray` frames of neither colour may come before the last red
// one (pictures a loaded machine sent before it had drawn the scene, or an
// encoder's first rough frames); a blue frame before a red one never passes.
// An empty text when the frames are so, else what is wrong.
inline std::string RedThenBlue(const std::vector<Colour>& frames, size_t mixed, size_t stray = 0) {
  size_t first = 0;
  while (first < frames.size() && frames[first] == Colour::kOther) ++first;
  if (first == frames.size() || frames[first] != Colour::kRed || first > stray)
    return "no red frame first: " + ColourRuns(frames);
  size_t last_red = first;
  size_t strays = first;
  size_t i = first;
  for (; i < frames.size() && frames[i] != Colour::kBlue; ++i) {
    if (frames[i] == Colour::kRed) last_red = i;
  }
  for (size_t k = first; k < last_red; ++k) strays += frames[k] == Colour::kOther ? 1 : 0;
  if (strays > stray)
    return std::to_string(strays) + " frames of neither colour among the red ones: " + ColourRuns(frames);
  if (i - last_red - 1 > mixed)
    return std::to_string(i - last_red - 1) + " frames of neither colour after frame " + std::to_string(last_red + 1) +
           ": " + ColourRuns(frames);
  if (i == frames.size()) return "no blue frame after the red ones: " + ColourRuns(frames);
  for (size_t k = i; k < frames.size(); ++k)
    if (frames[k] != Colour::kBlue)
      return "frame " + std::to_string(k) + " of " + std::to_string(frames.size()) + " is not blue: " +
             ColourRuns(frames);
  return "";
}

}  // namespace pellum::live_test
