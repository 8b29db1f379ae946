// The letterbox fit and drawing shared by the previews of the filters,
// interaction and properties windows, and the conversion of a preview
// position into source pixels. The fit and conversion are pure arithmetic
// (any thread); DrawSourcePreview runs on libobs's graphics thread.
#pragma once

#include <obs.h>

#include <cstdint>

// Where a base-size picture goes inside a window: scale, and the offsets of
// the fitted picture (aspect kept, centred). Zero base sizes count as 1.
void GetScaleAndCenterPos(int baseCX, int baseCY, int windowCX, int windowCY, int& x, int& y, float& scale);

// Converts a position in a preview of previewCX x previewCY pixels into the
// pixels of a sourceCX x sourceCY source drawn there by DrawSourcePreview;
// true when it lies inside the source (both edges included).
bool SourceRelativeXY(int mouseX, int mouseY, int previewCX, int previewCY, uint32_t sourceCX, uint32_t sourceCY,
                      int& relX, int& relY);

// Renders the source's video fitted into a display of cx x cy pixels; a null
// source draws nothing.
void DrawSourcePreview(obs_source_t* source, uint32_t cx, uint32_t cy);
