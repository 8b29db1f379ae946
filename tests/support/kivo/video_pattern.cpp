/*
 * Builds and checks the test pictures: IndexedI420 writes a luma gradient, a row of black or white
 * 16×16 blocks holding the low 16 bits of an index, and two chroma ramps. ReadIndex, PatternU,
 * PatternV and LumaPsnr are the matching readers that tests use on decoded frames. The U ramp
 * spans 64–127 and the V ramp 129–192, so the ranges never overlap and swapped planes show up.
 */
#include "video_pattern.h"

#include <cmath>
#include <cstddef>

namespace kivo::testsupport {

// Example: PatternU(3, 2) = 64 + (8 % 64) = 72, and PatternV(3, 2) = 192 − (7 % 64) = 185.
uint8_t PatternU(int x, int y) { return static_cast<uint8_t>(64 + ((x * 2 + y) % 64)); }
uint8_t PatternV(int x, int y) { return static_cast<uint8_t>(192 - ((x + y * 2) % 64)); }

std::vector<uint8_t> IndexedI420(int width, int height, uint32_t index) {
  // Chroma planes are rounded up for odd sizes. Example: 641 × 361 gives 321 × 181. A 640 × 360
  // frame takes 230400 + 2 × 115200 = 345600 bytes.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height + 2 * static_cast<size_t>(cw) * ch);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) frame[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(60 + (x + y) % 120);
  // Only blocks that fit wholly inside the width are written. Example: width 200 holds bits 0–11,
  // since bit 12 would need 208 columns. Bits 16 and up of the index are never written.
  for (int bit = 0; bit < 16 && (bit + 1) * 16 <= width; ++bit) {
    const uint8_t v = (index >> bit) & 1 ? 235 : 16;
    // Rows are capped at the height, so a picture shorter than 16 rows gets truncated blocks.
    for (int y = 0; y < 16 && y < height; ++y)
      for (int x = 0; x < 16; ++x) frame[static_cast<size_t>(y) * width + bit * 16 + x] = v;
  }
  uint8_t* u = frame.data() + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(cw) * ch;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      u[static_cast<size_t>(y) * cw + x] = PatternU(x, y);
      v[static_cast<size_t>(y) * cw + x] = PatternV(x, y);
    }
  return frame;
}

// Only bits 0–15 are read, so the result lies in 0–65535. strideY lets padded rows from a decoder
// be read directly.
int64_t ReadIndex(const uint8_t* y, int strideY, int width, int height) {
  if (width < 256 || height < 16) return -1;
  int64_t index = 0;
  for (int bit = 0; bit < 16; ++bit) {
    int sum = 0;
    // Only the 8 × 8 centre of each block (rows and columns 4–11) is averaged, which keeps the
    // edges blurred by the codec out of the sum.
    for (int row = 4; row < 12; ++row)
      for (int x = 4; x < 12; ++x) sum += y[static_cast<std::ptrdiff_t>(row) * strideY + bit * 16 + x];
    // The 64-sample mean is compared with 128, roughly midway between the written 16 and 235. An
    // encoded 235 block stays clearly above it.
    if (sum / 64 > 128) index |= int64_t(1) << bit;
  }
  return index;
}

double LumaPsnr(const uint8_t* a, const uint8_t* b, int width, int height) {
  double mse = 0;
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    mse += d * d;
  }
  mse /= double(n);
  // Identical pictures report a fixed 99 dB instead of infinity. Example: an MSE of 1 gives 10 ×
  // log10(65025) ≈ 48.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kivo::testsupport
