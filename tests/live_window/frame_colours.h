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

// Red frames, at most `mixed` frames of the cut, then blue to the end. An
// empty text when the frames are so, else what is wrong.
inline std::string RedThenBlue(const std::vector<Colour>& frames, size_t mixed) {
  size_t i = 0;
  while (i < frames.size() && frames[i] == Colour::kRed) ++i;
  if (i == 0) return "no red frame first";
  size_t j = i;
  while (j < frames.size() && frames[j] == Colour::kOther) ++j;
  if (j - i > mixed) return std::to_string(j - i) + " frames of neither colour after frame " + std::to_string(i);
  if (j == frames.size()) return "no blue frame after the red ones";
  for (size_t k = j; k < frames.size(); ++k)
    if (frames[k] != Colour::kBlue) return "frame " + std::to_string(k) + " of " + std::to_string(frames.size()) + " is not blue";
  return "";
}

}  // namespace pellum::live_test
