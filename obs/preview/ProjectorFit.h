// Where the projector draws a base-size picture inside a window: aspect kept,
// centred. Pure arithmetic, any thread.
#pragma once

#include <cstdint>

struct ProjectorViewport {
  int x, y, cx, cy;
  float scale;
};

// Zero base sizes count as 1; a zero window gives an empty viewport.
ProjectorViewport FitProjector(uint32_t windowCX, uint32_t windowCY, uint32_t baseCX,
                               uint32_t baseCY);
