// Test pictures of the video path: I420 frames carrying a frame index in their first 16×16 luma
// blocks (one bit a block, 235 for 1, 16 for 0, as kivo_test_host writes them) over a chroma
// pattern that tells U from V, and the means to read them back. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace kivo::testsupport {

// Packed I420 (Y, U, V) of width × height with the index written in; the rest of the luma is a
// gradient, U and V are distinct ramps.
std::vector<uint8_t> IndexedI420(int width, int height, uint32_t index);
// The index read back from packed I420 (the mean of each block's centre); -1 when the picture is
// narrower than 16 blocks.
int64_t ReadIndex(const uint8_t* y, int strideY, int width, int height);
// The expected U and V sample at chroma (x, y).
uint8_t PatternU(int x, int y);
uint8_t PatternV(int x, int y);
// PSNR of the luma of two pictures of the same size.
double LumaPsnr(const uint8_t* a, const uint8_t* b, int width, int height);

}  // namespace kivo::testsupport
