// The per-source windows the scene model opens: properties, filters and
// interaction, one window of each kind at a time.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <thread>

#include "OBSBasicFilters.h"
#include "OBSBasicInteraction.h"
#include "OBSBasicProperties.h"
#include "VisibilityCheckBox.h"
#include "VisibilityItemWidget.h"
#include "ListHelpers.h"
#include "properties-view.hpp"
#include "OBSApp.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

Q_DECLARE_METATYPE(OBSSceneItem);

namespace {
// Closes the window of this kind that is open, then shows `window` in its
// place; the window deletes itself when closed, which empties `slot`.
template <typename Window>
void ReplaceSourceWindow(QPointer<Window>& slot, Window* window, bool modal) {
  if (slot) slot->close();
  slot = window;
  window->setModal(modal);
  window->setAttribute(Qt::WA_DeleteOnClose, true);
  window->Init();
}
}  // namespace

void OBSBasic::CreatePropertiesWindow(obs_source_t* source, bool isNewSource) {
  OBSScene scene = GetCurrentScene();
  const QString sceneName = scene ? QString::fromUtf8(obs_source_get_name(obs_scene_get_source(scene))) : QString();
  auto* window = new OBSBasicProperties(this, OBSSource(source), SceneName2DisplayName(sceneName));
  window->SetIsNewSource(isNewSource);
  ReplaceSourceWindow(propertiesWindow, window, true);
}

config_t* OBSBasic::SourceDialogsGlobalConfig() const { return App()->GlobalConfig(); }

void OBSBasic::RemarkSelCamera(obs_source_t* source) {
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  if (!settings) return;
  const char* device = obs_data_get_string(settings, "device_name");
  currentCameraId = device ? device : "";
  blog(LOG_INFO, "selected camera: [%s]", currentCameraId.c_str());
}

void OBSBasic::RemoveSceneItemFromSource(const QString& name) {
  // Posted, so the window asking for it finishes closing first.
  QPointer<OBSBasic> self(this);
  QTimer::singleShot(0, this, [self, name] {
    if (!self) return;
    OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
    if (!source) return;
    QListWidget* list = self->form->sources;
    for (int i = 0; i < list->count(); i++) {
      OBSSceneItem item = list->item(i)->data(Qt::UserRole).value<OBSSceneItem>();
      if (item && obs_sceneitem_get_source(item) == source) {
        // The scene model drops the row when libobs reports the removal.
        obs_sceneitem_remove(item);
        blog(LOG_INFO, "scene item of new source '%s' removed", name.toUtf8().constData());
        return;
      }
    }
  });
}

void OBSBasic::CreateFiltersWindow(obs_source_t* source) {
  ReplaceSourceWindow(filtersWindow, new OBSBasicFilters(this, OBSSource(source)), true);
}

void OBSBasic::CreateInteractionWindow(obs_source_t* source) {
  ReplaceSourceWindow(interactionWindow, new OBSBasicInteraction(this, OBSSource(source)), false);
}

