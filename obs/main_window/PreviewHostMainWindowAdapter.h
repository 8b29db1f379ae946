// The main window as the host of the preview widget, the transform dialog and
// the projector. Thread: GetCurrentScene and State from any thread (they read
// the main window's guarded snapshot); QueryDeleteSelectedSource on the UI
// thread.
#pragma once

#include "PreviewHost.h"

class OBSBasic;

class PreviewHostMainWindowAdapter : public IPreviewHost {
 public:
  explicit PreviewHostMainWindowAdapter(OBSBasic* main) : main_(main) {}
  PreviewHostMainWindowAdapter(const PreviewHostMainWindowAdapter&) = delete;
  PreviewHostMainWindowAdapter& operator=(const PreviewHostMainWindowAdapter&) = delete;

  OBSScene GetCurrentScene() override;
  void QueryDeleteSelectedSource() override;
  PreviewState& State() override;

 private:
  OBSBasic* main_;
};
