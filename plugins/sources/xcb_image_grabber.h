// Reads a rectangle of an X drawable (window, pixmap or root) as 32-bit
// BGRX pixels, through MIT-SHM when the server offers it, else GetImage.
// Threads: one owner thread, the one that owns the connection.
#pragma once

#include <xcb/xcb.h>
#include <xcb/shm.h>

#include <cstdint>
#include <vector>

namespace sorvi_plugins {

class XcbImageGrabber {
 public:
  explicit XcbImageGrabber(xcb_connection_t* conn);
  ~XcbImageGrabber();
  XcbImageGrabber(const XcbImageGrabber&) = delete;
  XcbImageGrabber& operator=(const XcbImageGrabber&) = delete;
  XcbImageGrabber(XcbImageGrabber&&) = delete;
  XcbImageGrabber& operator=(XcbImageGrabber&&) = delete;

  // False when the drawable is gone or the request failed; the picture is
  // then unchanged. Only 24- and 32-bit depths are read.
  bool Grab(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height);

  uint8_t* data() { return data_; }
  uint32_t stride() const { return uint32_t(width_) * 4; }
  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }

 private:
  bool EnsureShm(size_t bytes);
  void ReleaseShm();

  xcb_connection_t* conn_;
  bool shm_available_ = false;
  xcb_shm_seg_t seg_ = 0;
  int shmid_ = -1;
  uint8_t* shm_ = nullptr;
  size_t shm_size_ = 0;
  std::vector<uint8_t> copy_;
  uint8_t* data_ = nullptr;
  uint16_t width_ = 0, height_ = 0;
};

}  // namespace sorvi_plugins
