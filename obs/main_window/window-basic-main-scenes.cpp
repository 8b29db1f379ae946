// The scene model as far as start-up and shutdown need it, and the deferred
// saving of the scene collection file.
#include <QDialog>
#include <array>
#include <QMetaObject>
#include <QSignalBlocker>

#include <util/platform.h>

#include "ListHelpers.h"
#include "OBSApp.h"
#include "OBSProjector.h"
#include "hostlink/SceneConfigMgr.h"
#include "paths.h"
#include "ui_OBSBasic.h"
#include "OBSBasicFilters.h"
#include "window-basic-main.h"

Q_DECLARE_METATYPE(OBSScene);

void OBSBasic::CreateDefaultScene(bool) {
  saveSuspendCount++;
  ClearSceneData();
  InitDefaultTransitions();
  CreateDefaultQuickTransitions();
  form->transitionDuration->setValue(300);
  SetTransition(fadeTransition);
  QString name = GetString("Basic.Main.DefaultSceneName.Text");
  name.replace("%1", QString::number(defaultSceneNumber++));
  OBSSceneAutoRelease scene = obs_scene_create(name.toUtf8().constData());
  AddScene(OBSSource(obs_scene_get_source(scene)));
  saveSuspendCount--;
}

void OBSBasic::AddScene(OBSSource source) {
  const char* name = obs_source_get_name(source);
  obs_scene_t* scene = obs_scene_from_source(source);
  auto* item = new QListWidgetItem(QString::fromUtf8(name));
  item->setData(Qt::UserRole, QVariant::fromValue(OBSScene(scene)));
  form->scenes->addItem(item);
  AttachSceneModel(item, scene);
  sceneTabTexts[QString::fromUtf8(name)] = QString::fromUtf8(name);
#ifdef SORVI_LIVE_BUILD
  // No scene tabs in the live-only form: the first scene becomes current.
  if (form->scenes->count() == 1) {
    SetCurrentScene(source.Get(), false);
    CurrentTabSceneUpdateControls();
  }
  SceneListAdded(QString::fromUtf8(name));
#else
  int tab;
  {
    // The tab knows its scene before anyone hears of it: tabs can be moved,
    // so their order says nothing.
    QSignalBlocker blockTabs(form->sceneTabBar);
    tab = form->sceneTabBar->addTab(QString::fromUtf8(name));
    form->sceneTabBar->setTabData(tab, QVariant::fromValue(reinterpret_cast<quintptr>(source.Get())));
  }
  // The first tab is current at once: its scene becomes the current scene.
  if (form->sceneTabBar->currentIndex() == tab) CurrentTabSceneChanged(tab);
#endif
  AdjustTabbarView();
  UpdatePreviewScene();
  SaveProject();
}

OBSScene OBSBasic::GetCurrentScene() const {
  QListWidgetItem* item = form->scenes->currentItem();
  return item ? item->data(Qt::UserRole).value<OBSScene>() : OBSScene();
}

// The graphics thread never touches the list: it draws what this hands it.
void OBSBasic::UpdatePreviewScene() {
  OBSScene scene = GetCurrentScene();
  previewSnapshot.SetScene(scene ? obs_scene_get_source(scene) : nullptr);
}

void OBSBasic::ClearSceneData() {
  saveSuspendCount++;
  streamedSceneSource = nullptr;
  CloseDialogs();
  ClearVolumeControls();
  previewSnapshot.SetScene(nullptr);
  // The source rows first: the scene rows may hold a scene's last reference.
  ClearListItems(form->sources);
  ClearListItems(form->scenes);
  ClearQuickTransitions();
  DropTransitionSignals(nullptr);
  fadeTransition = nullptr;
  form->transitions->clear();
#ifndef SORVI_LIVE_BUILD
  while (form->sceneTabBar->count() > 0) form->sceneTabBar->removeTab(0);
#endif
  sceneTabTexts.clear();
  for (int i = 0; i < 6; i++) obs_set_output_source(i, nullptr);
  lastSceneRef = nullptr;
  swapSceneRef = nullptr;
  lastProgramSceneRef = nullptr;
  obs_enum_sources(
      [](void*, obs_source_t* source) {
        obs_source_remove(source);
        return true;
      },
      nullptr);
  obs_enum_scenes(
      [](void*, obs_source_t* source) {
        obs_source_remove(source);
        return true;
      },
      nullptr);
  sorvi_sdk::release_hidden_property_sources();
  saveSuspendCount--;
  blog(LOG_INFO, "All scene data cleared");
  blog(LOG_INFO, "------------------------------------------------");
}

void OBSBasic::CloseDialogs() {
  for (QDialog* dialog : findChildren<QDialog*>()) {
    // sorvi-live's comment panel is a dialog class living inside the message
    // column: part of the window, not one of its dialogs.
    if (dialog == hoverMessages.data() && !dialog->isWindow()) continue;
    dialog->close();
  }
  // The filters window has no parent widget.
  if (filtersWindow) filtersWindow->close();
  for (auto& projector : projectors) {
    delete projector.data();
    projector = nullptr;
  }
}

// ---- Deferred saving --------------------------------------------------------

namespace {
bool CollectionPath(char (&path)[512]) {
  const char* file = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile");
  if (!file) return false;
  char name[512];
  int ret = snprintf(name, sizeof(name), "brisko/basic/scenes/%s.json", file);
  if (ret <= 0 || static_cast<size_t>(ret) >= sizeof(name)) return false;
  return GetConfigPath(path, sizeof(path), name) > 0;
}
}  // namespace

void OBSBasic::SaveProject() {
  // A guest process shows the anchor's collection name but never owns the
  // file: its scenes must not overwrite the anchor's.
  if (guestRole || saveSuspendCount != 0) return;
  projectDirty = true;
  QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
}

void OBSBasic::SaveProjectDeferred() {
  if (guestRole || saveSuspendCount != 0 || !projectDirty) return;
  projectDirty = false;
  char path[512];
  if (CollectionPath(path)) Save(path);
}

void OBSBasic::SaveProjectNow() {
  if (guestRole || saveSuspendCount != 0) return;
  projectDirty = false;
  char path[512];
  if (CollectionPath(path)) Save(path);
}

void OBSBasic::Save(const char* file) {
  OBSDataAutoRelease saveData = obs_data_create();
  static const char* const kChannelKeys[] = {"DesktopAudioDevice1", "DesktopAudioDevice2", "AuxAudioDevice1",
                                             "AuxAudioDevice2", "AuxAudioDevice3"};
  for (int channel = 1; channel <= 5; channel++) {
    OBSSourceAutoRelease source = obs_get_output_source(channel);
    if (!source) continue;
    OBSDataAutoRelease data = obs_save_source(source);
    obs_data_set_obj(saveData, App()->GetString(kChannelKeys[channel - 1]), data);
  }
  OBSScene current = GetCurrentScene();
  const char* currentName = current ? obs_source_get_name(obs_scene_get_source(current)) : "";
  obs_data_set_string(saveData, "current_scene", currentName);
  obs_data_set_string(saveData, "current_program_scene", currentName);
  OBSDataArrayAutoRelease order = obs_data_array_create();
  for (int i = 0; i < form->scenes->count(); i++) {
    OBSDataAutoRelease entry = obs_data_create();
    obs_data_set_string(entry, "name", form->scenes->item(i)->text().toUtf8().constData());
    obs_data_array_push_back(order, entry);
  }
  obs_data_set_array(saveData, "scene_order", order);
  const char* collection = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollection");
  obs_data_set_string(saveData, "name", collection ? collection : "");
  // The channel sources are read before the walk: libobs calls the filter
  // with its source list locked, and reading a channel takes the channel
  // lock, which its graphics thread holds while it drops a removed channel
  // source (and so takes the source list lock).
  std::array<OBSSource, 5> channelSources;
  for (int channel = 1; channel <= 5; channel++) {
    OBSSourceAutoRelease held = obs_get_output_source(channel);
    channelSources[channel - 1] = held.Get();
  }
  OBSDataArrayAutoRelease sources = obs_save_sources_filtered(
      [](void* param, obs_source_t* source) {
        for (const OBSSource& held : *static_cast<const std::array<OBSSource, 5>*>(param))
          if (held == source) return false;
        return true;
      },
      &channelSources);
  obs_data_set_array(saveData, "sources", sources);
  OBSDataArrayAutoRelease quick = SaveQuickTransitions();
  OBSDataArrayAutoRelease transitions = SaveTransitions();
  obs_data_set_array(saveData, "quick_transitions", quick);
  obs_data_set_array(saveData, "transitions", transitions);
  OBSSourceAutoRelease transition = obs_get_output_source(0);
  obs_data_set_string(saveData, "current_transition", transition ? obs_source_get_name(transition) : "");
  obs_data_set_int(saveData, "transition_duration", form->transitionDuration->value());

  saveCount++;
  const bool existed = os_file_exists(file);
  if (!obs_data_save_json_safe(saveData, file, "tmp", "bak")) {
    blog(LOG_ERROR, "Could not save scene data to %s", file);
    return;
  }
  blog(LOG_INFO, "scene collection saved (%d)", saveCount);
  // The first write of a collection's file (a fresh start) puts it in the menu.
  if (!existed) RefreshSceneCollections();
}
