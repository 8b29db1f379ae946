// The picture a capture source grabs in its tick, put on a texture by its
// render. libobs ticks its sources while it holds its list of sources, and a
// render can end a source (which takes that list's lock) under the graphics
// lock; a tick that entered the graphics context would take the two locks in
// the opposite order. So the tick only grabs, and the render, which runs in
// the graphics context already, uploads.
#pragma once

#include <obs-module.h>

#include <cstdint>
#include <mutex>

namespace sorvi_plugins {

class CaptureTexture {
 public:
  // Tick side: held while the grab writes the picture, so that no render
  // reads it meanwhile.
  std::unique_lock<std::mutex> LockForGrab() { return std::unique_lock<std::mutex>(mutex_); }
  // With that lock held: the picture at `pixels` (BGRX, w x h) is the next to
  // show; it stays where it is until the next grab.
  void Offer(const std::unique_lock<std::mutex>& held, const uint8_t* pixels, uint32_t stride, uint32_t w,
             uint32_t h) {
    if (!held.owns_lock()) return;
    pixels_ = pixels;
    stride_ = stride;
    w_ = w;
    h_ = h;
    fresh_ = true;
  }
  // Nothing to show any more (the captured window is gone).
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    pixels_ = nullptr;
    fresh_ = true;
  }

  // Render side, in the graphics context: the texture to draw (nullptr when
  // there is none), with the newest picture on it.
  gs_texture_t* Texture(uint32_t* w, uint32_t* h) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fresh_) {
      fresh_ = false;
      if (!pixels_) {
        Destroy();
      } else {
        if (!texture_ || tex_w_ != w_ || tex_h_ != h_) {
          Destroy();
          texture_ = gs_texture_create(w_, h_, GS_BGRX, 1, nullptr, GS_DYNAMIC);
          tex_w_ = w_;
          tex_h_ = h_;
        }
        if (texture_) gs_texture_set_image(texture_, pixels_, stride_, false);
      }
    }
    *w = tex_w_;
    *h = tex_h_;
    return texture_;
  }
  // In the graphics context, when the source ends (or has nothing to show).
  void Destroy() {
    if (texture_) gs_texture_destroy(texture_);
    texture_ = nullptr;
    tex_w_ = tex_h_ = 0;
  }

 private:
  std::mutex mutex_;
  // Guarded by mutex_: the picture the tick offered.
  const uint8_t* pixels_ = nullptr;
  uint32_t stride_ = 0, w_ = 0, h_ = 0;
  bool fresh_ = false;
  // Graphics context only.
  gs_texture_t* texture_ = nullptr;
  uint32_t tex_w_ = 0, tex_h_ = 0;
};

}  // namespace sorvi_plugins
