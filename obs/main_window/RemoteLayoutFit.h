// Letterboxing the link-mic partner's picture into the preview display.
// Pure; any thread.
#pragma once

#include <cstdint>

#include "ProjectorFit.h"

struct RemoteLayoutFit {
  float scale = 1.0f;  // display pixels per source pixel
  int x = 0;           // viewport, display pixels
  int y = 0;
  int width = 0;
  int height = 0;
  uint32_t sourceWidth = 1;  // the projection's extent (0 counts as 1)
  uint32_t sourceHeight = 1;
};

// cx/cy: the display's size; sourceWidth/Height: the partner's picture. The
// projector's fit, with the projection's extent beside it.
inline RemoteLayoutFit FitRemoteLayout(uint32_t cx, uint32_t cy, uint32_t sourceWidth, uint32_t sourceHeight) {
  RemoteLayoutFit fit;
  fit.sourceWidth = sourceWidth ? sourceWidth : 1;
  fit.sourceHeight = sourceHeight ? sourceHeight : 1;
  if (cx == 0 || cy == 0) return fit;
  const ProjectorViewport viewport = FitProjector(cx, cy, fit.sourceWidth, fit.sourceHeight);
  fit.scale = viewport.scale;
  fit.x = viewport.x;
  fit.y = viewport.y;
  fit.width = viewport.cx;
  fit.height = viewport.cy;
  return fit;
}
