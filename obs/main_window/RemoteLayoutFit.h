// Letterboxing the link-mic partner's picture into the preview display.
// Pure; any thread.
#pragma once

#include <cstdint>

struct RemoteLayoutFit {
  float scale = 1.0f;  // display pixels per source pixel
  int x = 0;           // viewport, display pixels
  int y = 0;
  int width = 0;
  int height = 0;
  uint32_t sourceWidth = 1;  // the projection's extent (0 counts as 1)
  uint32_t sourceHeight = 1;
};

// cx/cy: the display's size; sourceWidth/Height: the partner's picture.
inline RemoteLayoutFit FitRemoteLayout(uint32_t cx, uint32_t cy, uint32_t sourceWidth, uint32_t sourceHeight) {
  RemoteLayoutFit fit;
  fit.sourceWidth = sourceWidth ? sourceWidth : 1;
  fit.sourceHeight = sourceHeight ? sourceHeight : 1;
  if (cx == 0 || cy == 0) return fit;
  const double aspect = double(fit.sourceWidth) / double(fit.sourceHeight);
  double scale;
  int viewWidth, viewHeight;
  if (double(cx) / double(cy) > aspect) {
    scale = double(cy) / double(fit.sourceHeight);
    viewWidth = int(aspect * cy);
    viewHeight = int(cy);
  } else {
    scale = double(cx) / double(fit.sourceWidth);
    viewWidth = int(cx);
    viewHeight = int(cx / aspect);
  }
  fit.scale = float(scale);
  fit.x = int(cx) / 2 - viewWidth / 2;
  fit.y = int(cy) / 2 - viewHeight / 2;
  // A hair of slack so 500/480 * 480 stays 500.
  fit.width = int(scale * fit.sourceWidth + 1e-9);
  fit.height = int(scale * fit.sourceHeight + 1e-9);
  return fit;
}
