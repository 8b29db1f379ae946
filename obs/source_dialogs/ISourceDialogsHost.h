// What the source dialogs need of the main window: the project save, the
// current scene, the removal of a just-added source's scene item, the
// selected camera, the remote window and the application's global.ini. The
// main window (OBSBasic) implements it; tests implement it over real libobs.
// Thread: UI thread.
#pragma once

#include <obs.hpp>
#include <util/config-file.h>

#include <QString>

class QWidget;

class ISourceDialogsHost {
 public:
  // Queues the deferred save of the scene collection.
  virtual void SaveProject() = 0;
  // The scene the user edits; empty when there is none.
  virtual OBSScene GetCurrentScene() const = 0;
  // Removes, later on the UI thread, the first source-list row (and its
  // scene item) showing the source of this name.
  virtual void RemoveSceneItemFromSource(const QString& name) = 0;
  // Remembers the camera source's "device_name" as the selected camera.
  virtual void RemarkSelCamera(obs_source_t* source) = 0;
  // Keeps the remote window's place in the stacking order.
  virtual void AdjustRemoteWindow(bool force) = 0;
  // Live build: lays the preview's overlay controls out again (the live-only
  // main window does; others have none).
  virtual void AdjustPreviewControls() {}
  // Live build: what the live-only properties window asks of the main window
  // on OK and when it closes (the live-only main window does them; others
  // do nothing). Removes one visual item other than `keep`; false when none.
  virtual bool ClearVisualSourceExcept(OBSSource keep) {
    (void)keep;
    return false;
  }
  virtual void FitSourceToScreen() {}
  virtual void SetPreviewAllowModify(bool allow) { (void)allow; }
  virtual void UpdateCameraBtnStatus() {}
  // Mirrors the selected items of the current scene on the axes asked for.
  virtual void RoateCurrentSoure(bool horizontal, bool vertical) {
    (void)horizontal;
    (void)vertical;
  }
  virtual void RemoveTopLevelControl(QWidget* widget) { (void)widget; }
  // The scene tiles' pictures, refreshed later on the UI thread; nothing
  // while the main window is being torn down.
  virtual void QueueScenePreviewUpdate() {}
  // The application's global.ini.
  virtual config_t* SourceDialogsGlobalConfig() const = 0;

 protected:
  ~ISourceDialogsHost() = default;
};

// The host of `widget` (the widget itself or its nearest ancestor that is
// one), or null.
ISourceDialogsHost* SourceDialogsHostOf(QWidget* widget);

// The application's main window as a host (null while there is none).
ISourceDialogsHost* SourceDialogsMainWindow();
// Installs `host` as the application's main window (not owned; nullptr
// clears it).
void SetSourceDialogsMainWindow(ISourceDialogsHost* host);
