// What the source dialog tests share: a host double of the main window
// over real libobs (a current scene, a global.ini in a temporary folder, a
// record of what the dialogs asked of it), a script that answers the modal
// dialogs a step opens, and readers of what the screen and the test sources
// show. libobs, our plug-ins, the properties test module and the en-US texts
// come from the properties view tests' environment.
// Thread: the test (UI) thread.
#pragma once

#include <obs.hpp>
#include <util/config-file.h>

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "ISourceDialogsHost.h"

namespace sd_test {

class TestHost : public QWidget, public ISourceDialogsHost {
 public:
  TestHost();
  ~TestHost() override;
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  void SaveProject() override { saves++; }
  OBSScene GetCurrentScene() const override { return scene; }
  void RemoveSceneItemFromSource(const QString& name) override;
  void RemarkSelCamera(obs_source_t* source) override;
  void AdjustRemoteWindow(bool force) override { adjustCalls.push_back(force); calls << "AdjustRemoteWindow"; }
  void AdjustPreviewControls() override { calls << "AdjustPreviewControls"; }
  config_t* SourceDialogsGlobalConfig() const override { return global; }

  OBSScene scene;
  config_t* global = nullptr;
  std::string globalPath;
  int saves = 0;
  QStringList removedNames;
  std::vector<OBSSource> remarkedCameras;
  std::vector<bool> adjustCalls;
  QStringList calls;
};

// Names of the scene's items, bottom first, with ":0" for hidden ones.
QStringList SceneItems(obs_scene_t* scene);

// Answers the modal dialogs that open while it lives, one step a dialog, in
// order; each step gets the dialog and acts on it (its actions run after
// the dialog's own event loop has started).
class ModalScript {
 public:
  using Step = std::function<void(QWidget*)>;
  explicit ModalScript(std::vector<Step> steps);
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  size_t answered() const { return next_; }
  // Class names of the dialogs answered, in order.
  QStringList seen() const { return seen_; }

 private:
  void Poll();
  std::vector<Step> steps_;
  size_t next_ = 0;
  QStringList seen_;
  QPointer<QWidget> last_;
  QTimer timer_;
};

// Clicks the button with this text inside `dialog` (later, from the loop).
void ClickButton(QWidget* dialog, const QString& text);
// Accepts a dialog from the loop.
void Accept(QWidget* dialog);

// The colour the X screen shows at the centre of `widget`.
QColor ScreenCentre(QWidget* widget);
bool NearColor(const QColor& a, const QColor& b, int tolerance = 24);

// The interactive test source's recorded calls, one a line; clears them.
QStringList TakeInteractions(obs_source_t* source);

}  // namespace sd_test
