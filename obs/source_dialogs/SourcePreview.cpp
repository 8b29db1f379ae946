/*
 * Shares the letterbox fit behind the source previews: FitProjector decides where a source picture
 * lands in a display, DrawSourcePreview renders into that rectangle, and SourceRelativeXY maps a
 * preview position back into source pixels through the same fit.
 */
#include "SourcePreview.h"

#include <graphics/graphics.h>

#include <algorithm>

#include "ProjectorFit.h"

namespace {
// Zero sizes become 1 so the fit and the ortho projection never work with an empty span.
uint32_t AtLeastOne(uint32_t value) { return value ? value : 1u; }
}  // namespace

void GetScaleAndCenterPos(int baseCX, int baseCY, int windowCX, int windowCY, int& x, int& y, float& scale) {
  // Negative sizes are clamped to zero before the unsigned conversion.
  const ProjectorViewport fit = FitProjector(uint32_t(std::max(windowCX, 0)), uint32_t(std::max(windowCY, 0)),
                                             uint32_t(std::max(baseCX, 0)), uint32_t(std::max(baseCY, 0)));
  x = fit.x;
  y = fit.y;
  scale = fit.scale;
}

bool SourceRelativeXY(int mouseX, int mouseY, int previewCX, int previewCY, uint32_t sourceCX, uint32_t sourceCY,
                      int& relX, int& relY) {
  sourceCX = AtLeastOne(sourceCX);
  sourceCY = AtLeastOne(sourceCY);
  int x = 0, y = 0;
  float scale = 0.0f;
  GetScaleAndCenterPos(int(sourceCX), int(sourceCY), previewCX, previewCY, x, y, scale);
  if (scale <= 0.0f) {
    relX = relY = -1;
    return false;
  }
  // A positive x means bars at the sides, so only the horizontal offset is removed; otherwise the
  // vertical one is. If the fit gives scale 0.5 and y 220, a click at (500, 500) maps to (1000,
  // 560).
  if (x > 0) {
    relX = int(float(mouseX - x) / scale);
    relY = int(float(mouseY) / scale);
  } else {
    relX = int(float(mouseX) / scale);
    relY = int(float(mouseY - y) / scale);
  }
  // Both edges count as inside, so relX equal to sourceCX still returns true.
  return relX >= 0 && relX <= int(sourceCX) && relY >= 0 && relY <= int(sourceCY);
}

void DrawSourcePreview(obs_source_t* source, uint32_t cx, uint32_t cy) {
  if (!source)
    return;
  const uint32_t sourceCX = AtLeastOne(obs_source_get_width(source));
  const uint32_t sourceCY = AtLeastOne(obs_source_get_height(source));
  const ProjectorViewport fit = FitProjector(cx, cy, sourceCX, sourceCY);

  gs_viewport_push();
  gs_projection_push();
  // The projection spans the source's own pixels and the viewport places them at the fitted
  // rectangle; the pushes and pops restore the display's state for later drawing.
  gs_ortho(0.0f, float(sourceCX), 0.0f, float(sourceCY), -100.0f, 100.0f);
  gs_set_viewport(fit.x, fit.y, fit.cx, fit.cy);
  obs_source_video_render(source);
  gs_projection_pop();
  gs_viewport_pop();
}
