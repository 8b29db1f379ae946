// A view the host gives the library to draw local or remote video into.
// Threads: setSize and renderFrame are called on the library's render threads.
#pragma once

#include <cstdint>

namespace kivo {

class KivoVideoView {
 public:
  virtual void setSize(int32_t width, int32_t height) {}
  // One I420 frame; the planes are valid during the call only.
  virtual void renderFrame(int32_t width, int32_t height, const uint8_t* y, const uint8_t* u, const uint8_t* v) {}

 protected:
  virtual ~KivoVideoView() = default;
};

}  // namespace kivo
