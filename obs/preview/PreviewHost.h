// What the preview, the transform dialog and the projector need of the main
// window: its current scene, the delete question, and the preview snapshot.
// Thread: GetCurrentScene and State may be called from the graphics thread
// (the host guards its current scene); the rest on the UI thread.
#pragma once

#include <obs.hpp>

class PreviewState;

class IPreviewHost {
 public:
  virtual ~IPreviewHost() = default;

  // The scene shown in the main window (a new reference), or empty.
  virtual OBSScene GetCurrentScene() = 0;
  // Asks whether to remove the current source and removes it on yes.
  virtual void QueryDeleteSelectedSource() = 0;
  // The guarded preview layout the host keeps up to date on resize.
  virtual PreviewState& State() = 0;
};

// The main window's host, or nullptr while there is none.
IPreviewHost* PreviewHost();
void SetPreviewHost(IPreviewHost* host);
