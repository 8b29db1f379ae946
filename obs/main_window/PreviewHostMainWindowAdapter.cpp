/*
 * Forwards IPreviewHost calls to the main window, turning its preview source snapshot into a scene
 * through obs_scene_from_source.
 */
#include "PreviewHostMainWindowAdapter.h"

#include "window-basic-main.h"

OBSScene PreviewHostMainWindowAdapter::GetCurrentScene() {
  OBSSource scene = main_->PreviewSceneSnapshot();
  return OBSScene(obs_scene_from_source(scene));
}

void PreviewHostMainWindowAdapter::QueryDeleteSelectedSource() { main_->QueryDeleteSelectedSource(); }

PreviewState& PreviewHostMainWindowAdapter::State() { return main_->GetPreviewState(); }
