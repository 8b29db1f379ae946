// A reference-counted video frame (NV12 or I420 planes with their strides), passed between the
// host and the library. Threads: immutable once shared; any thread may read it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kivo {

enum class KivoPixelFormat : int32_t { kI420 = 0, kNV12 = 1 };

struct KivoPixelBuffer {
  KivoPixelFormat format = KivoPixelFormat::kI420;
  int32_t width = 0;
  int32_t height = 0;
  // One entry per plane (3 for I420, 2 for NV12).
  std::vector<std::vector<uint8_t>> planes;
  std::vector<int32_t> strides;
};

using KivoPixelBufferRef = std::shared_ptr<const KivoPixelBuffer>;

}  // namespace kivo
