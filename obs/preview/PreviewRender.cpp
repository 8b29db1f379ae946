/*
 * The scene is drawn in canvas units into a viewport placed at the snapshot's origin and scaled by
 * its scale. A second ortho in device pixels is then offset by the origin, so DrawSceneEditing
 * draws relative to the canvas's top-left corner.
 */
#include "PreviewRender.h"

#include "OBSBasicPreview.h"
#include "PreviewHost.h"

#include <obs.hpp>

void RenderPreview(void* data, uint32_t cx, uint32_t cy) {
  auto* preview = static_cast<OBSBasicPreview*>(data);
  IPreviewHost* host = PreviewHost();
  obs_video_info ovi;
  if (!host || !obs_get_video_info(&ovi))
    return;
  // One locked copy keeps scale and origin consistent for the whole frame.
  const PreviewGeometry g = host->State().Get();
  const int previewCX = int(g.scale * float(ovi.base_width));
  const int previewCY = int(g.scale * float(ovi.base_height));

  gs_viewport_push();
  gs_projection_push();
  gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
  gs_set_viewport(g.originX, g.originY, previewCX, previewCY);
  OBSScene scene = host->GetCurrentScene();
  if (scene)
    obs_source_video_render(obs_scene_get_source(scene));
  gs_load_vertexbuffer(nullptr);

  // For example, an 800-pixel-wide widget with originX 40 gives x from -40 to 760, so x = 0 falls
  // on the canvas's left edge.
  const float right = float(int(cx) - g.originX);
  const float bottom = float(int(cy) - g.originY);
  gs_ortho(-float(g.originX), right, -float(g.originY), bottom, -100.0f, 100.0f);
  gs_reset_viewport();
  preview->DrawSceneEditing();

  gs_projection_pop();
  gs_viewport_pop();
}
