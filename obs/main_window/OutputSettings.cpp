/*
 * Pure conversions of profile values for the output handlers; nothing is kept between calls.
 */
#include "OutputSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

void ParseScaledSize(const char* text, uint32_t& cx, uint32_t& cy) {
  unsigned w = 0, h = 0;
  // A partial match such as "1280" also gives 0 by 0.
  if (!text || sscanf(text, "%ux%u", &w, &h) != 2) w = h = 0;
  cx = w;
  cy = h;
}

bool ParseFFmpegScale(const char* text, int& width, int& height) {
  int w = 0, h = 0;
  // On failure, width and height are left untouched.
  if (!text || sscanf(text, "%dx%d", &w, &h) != 2 || w == 0 || h == 0) return false;
  width = w;
  height = h;
  return true;
}

std::vector<int> TracksOfMask(uint64_t mask) {
  std::vector<int> tracks;
  // Only bits 0 to 3 are read: mask 0b1011 gives tracks 1, 2 and 4.
  for (int i = 0; i < 4; i++)
    if (mask & (uint64_t(1) << i)) tracks.push_back(i + 1);
  return tracks;
}

std::string JoinRecordingPath(const std::string& folder, const std::string& fileName) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + fileName;
}

int CalcCRF(int crf, uint32_t outputCX, uint32_t outputCY, bool lowCpuX264) {
  const double diagonal = std::sqrt(double(outputCX) * outputCX + double(outputCY) * outputCY);
  // For 1280×720 the diagonal is about 1468.6, giving a reduction of 0.734, and int((1−0.734)×10)
  // is 2, so crf 23 becomes 21, or 19 with lowCpuX264. At 1920×1080 the diagonal passes 2000 and
  // nothing is subtracted.
  const double crfResReduction = std::min(diagonal, 2000.0) / 2000.0;
  int result = crf;
  if (lowCpuX264) result -= 2;
  result -= int((1.0 - crfResReduction) * 10.0);
  return result;
}

bool IsWritableRecordingFolder(const char* folder) {
  if (!folder || !*folder) return false;
  struct stat st;
  if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // access() answers for the real user and knows read-only mounts; root
  // passes the mode bits, which is what a write by root would do too.
  return access(folder, W_OK | X_OK) == 0;
}
