// Fitting a canvas into the preview widget with a 6-pixel edge. Pure; any thread.
#pragma once

#include <cstdint>

struct PreviewFit {
  float scale = 0.0f;
  int originX = 0;
  int originY = 0;
  int drawnWidth = 0;
  int drawnHeight = 0;
};

// widgetWidth/Height in device pixels; cx/cy the canvas size (non-zero).
inline PreviewFit FitPreview(int widgetWidth, int widgetHeight, uint32_t cx, uint32_t cy) {
  PreviewFit fit;
  // A widget smaller than its edges (or a zero canvas) draws nothing.
  const int width = widgetWidth - 12;
  const int height = widgetHeight - 12;
  if (width <= 0 || height <= 0 || cx == 0 || cy == 0) return fit;
  const double widgetAspect = double(width) / double(height);
  const double baseAspect = double(cx) / double(cy);
  if (widgetAspect > baseAspect) {
    fit.scale = float(height) / float(cy);
    fit.drawnWidth = int(baseAspect * height);
    fit.drawnHeight = height;
  } else {
    fit.scale = float(width) / float(cx);
    fit.drawnHeight = int(width / baseAspect);
    fit.drawnWidth = width;
  }
  fit.originX = width / 2 - fit.drawnWidth / 2 + 6;
  fit.originY = height / 2 - fit.drawnHeight / 2 + 6;
  return fit;
}
