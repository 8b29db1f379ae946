// What the transform window needs of the main window: its current scene.
// The main window's own preview does not edit, so its layout state stays at
// its defaults and deleting through this host asks the main window. UI thread.
#pragma once

#include "PreviewHost.h"
#include "PreviewState.h"

class OBSBasic;

class TransformWindowHost : public IPreviewHost {
 public:
  explicit TransformWindowHost(OBSBasic* main);
  TransformWindowHost(const TransformWindowHost&) = delete;
  TransformWindowHost& operator=(const TransformWindowHost&) = delete;

  OBSScene GetCurrentScene() override;
  void QueryDeleteSelectedSource() override;
  PreviewState& State() override { return state; }

 private:
  OBSBasic* main;
  PreviewState state;
};
