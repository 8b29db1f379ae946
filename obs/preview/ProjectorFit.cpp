/*
 * The picture is scaled by whichever window side is the tighter limit and then centred. For
 * example, a 1000x500 window with a 1920x1080 base is limited by height: scale 500/1080 gives the
 * viewport (56, 0, 888, 500).
 */
#include "ProjectorFit.h"

ProjectorViewport FitProjector(uint32_t cx, uint32_t cy, uint32_t baseCX, uint32_t baseCY) {
  if (baseCX == 0)
    baseCX = 1;
  if (baseCY == 0)
    baseCY = 1;
  // An empty window gets an all-zero viewport rather than a division by zero.
  if (cx == 0 || cy == 0)
    return ProjectorViewport{0, 0, 0, 0, 0.0f};

  const double windowAspect = double(cx) / double(cy);
  const double baseAspect = double(baseCX) / double(baseCY);
  double scale;
  int fittedCX, fittedCY;
  if (windowAspect > baseAspect) {
    scale = double(cy) / double(baseCY);
    fittedCX = int(baseAspect * double(cy));
    fittedCY = int(cy);
  } else {
    scale = double(cx) / double(baseCX);
    fittedCY = int(double(cx) / baseAspect);
    fittedCX = int(cx);
  }
  ProjectorViewport v;
  v.x = int(cx) / 2 - fittedCX / 2;
  v.y = int(cy) / 2 - fittedCY / 2;
  // A hair of slack so 500/480 * 480 stays 500.
  v.cx = int(scale * double(baseCX) + 1e-9);
  v.cy = int(scale * double(baseCY) + 1e-9);
  v.scale = float(scale);
  return v;
}
