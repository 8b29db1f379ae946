// The preview's layout and editing flag as one guarded snapshot: the UI
// thread writes it (on resize, on the live-mode switch), the graphics thread
// reads a consistent copy inside its draw callback.
// Thread: Set* on the UI thread; Get from any thread.
#pragma once

#include <mutex>

struct PreviewGeometry {
  float scale = 1.0f;        // device pixels per canvas unit
  int originX = 0;           // canvas top-left inside the widget, device pixels
  int originY = 0;
  int devicePixelRatio = 1;  // whole-number ratio of the main window
  bool allowModify = true;
};

class PreviewState {
 public:
  PreviewState() = default;
  PreviewState(const PreviewState&) = delete;
  PreviewState& operator=(const PreviewState&) = delete;

  PreviewGeometry Get() const {
    std::lock_guard<std::mutex> lock(mutex);
    return geometry;
  }
  void SetLayout(float scale, int originX, int originY, int devicePixelRatio) {
    std::lock_guard<std::mutex> lock(mutex);
    geometry.scale = scale;
    geometry.originX = originX;
    geometry.originY = originY;
    geometry.devicePixelRatio = devicePixelRatio < 1 ? 1 : devicePixelRatio;
  }
  void SetAllowModify(bool allow) {
    std::lock_guard<std::mutex> lock(mutex);
    geometry.allowModify = allow;
  }

 private:
  mutable std::mutex mutex;
  PreviewGeometry geometry;
};
