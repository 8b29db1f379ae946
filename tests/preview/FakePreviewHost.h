// Plays the main window for the preview, the transform dialog and the
// projector: a current scene (guarded: the graphics thread reads it), the
// preview snapshot, and a record of delete questions.
#pragma once

#include "PreviewHost.h"
#include "PreviewState.h"

#include <atomic>
#include <mutex>

class FakePreviewHost : public IPreviewHost {
 public:
  FakePreviewHost() { SetPreviewHost(this); }
  ~FakePreviewHost() override { SetPreviewHost(nullptr); }
  FakePreviewHost(const FakePreviewHost&) = delete;
  FakePreviewHost& operator=(const FakePreviewHost&) = delete;

  OBSScene GetCurrentScene() override {
    std::lock_guard<std::mutex> lock(mutex);
    return scene;
  }
  void SetScene(obs_scene_t* newScene) {
    std::lock_guard<std::mutex> lock(mutex);
    scene = newScene;
  }
  void QueryDeleteSelectedSource() override { ++deleteQuestions; }
  PreviewState& State() override { return state; }

  std::atomic<int> deleteQuestions{0};

 private:
  std::mutex mutex;
  OBSScene scene;
  PreviewState state;
};
