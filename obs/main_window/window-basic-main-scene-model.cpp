// The scene model: the scene list, tab bar and source list follow libobs's
// scenes and items. libobs signal handlers run on any thread; they only take
// references and forward to UI-thread slots.
#include <QSignalBlocker>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>

#include <thread>
#include <vector>

#include "ListHelpers.h"
#include "NameDialog.h"
#include "OBSApp.h"
#include "ObsMetaTypes.h"
#include "SceneSignalContainer.h"
#include "SourceListWidget.h"
#include "VisibilityCheckBox.h"
#include "VisibilityItemDelegate.h"
#include "VisibilityItemWidget.h"
#include "base/happens_before.h"
#include "obs/base/switches.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

OBSSceneItem SceneRowItem(QListWidgetItem* row) {
  return row ? row->data(Qt::UserRole).value<OBSSceneItem>() : OBSSceneItem();
}

namespace {

bool HasNoiseSuppressFilter(obs_source_t* source) {
  bool found = false;
  obs_source_enum_filters(
      source,
      [](obs_source_t*, obs_source_t* filter, void* param) {
        if (strcmp(obs_source_get_id(filter), "noise_suppress_filter") == 0) *static_cast<bool*>(param) = true;
      },
      &found);
  return found;
}
}  // namespace

void OBSBasic::InitSceneModel() {
  qRegisterMetaType<OBSScene>("OBSScene");
  qRegisterMetaType<OBSSceneItem>("OBSSceneItem");
  qRegisterMetaType<OBSSource>("OBSSource");
  qRegisterMetaType<SceneSignalContainer>("SignalContainer<OBSScene>");
  // Source rows carry a visibility row widget; the delegate passes it the
  // row's selection colours. Rows are reordered by drag and drop.
  form->sources->setItemDelegate(new VisibilityItemDelegate(form->sources));
  form->sources->setSelectionMode(QAbstractItemView::ExtendedSelection);
  form->sources->setDragEnabled(true);
  form->sources->setDropIndicatorShown(true);
  form->sources->setDragDropMode(QAbstractItemView::InternalMove);
  form->sources->setDefaultDropAction(Qt::TargetMoveAction);
  signal_handler_t* handler = obs_get_signal_handler();
  sceneModelSignals.push_back(std::make_shared<OBSSignal>(handler, "source_remove", OBSBasic::SceneSourceRemoved, this));
  sceneModelSignals.push_back(std::make_shared<OBSSignal>(handler, "source_rename", OBSBasic::SceneSourceRenamed, this));
}

// ---- libobs threads: forward only ------------------------------------------
// The references cross to the UI thread in Qt's posted-event queue, hence the
// marks (base::HandedOver).

void OBSBasic::SceneSourceRemoved(void* data, calldata_t* params) {
  obs_source_t* source = static_cast<obs_source_t*>(calldata_ptr(params, "source"));
  if (!obs_scene_from_source(source)) return;
  auto* main = static_cast<OBSBasic*>(data);
  QMetaObject::invokeMethod(main, base::HandedOver([main, scene = OBSSource(source)] { main->RemoveScene(scene); }));
}

void OBSBasic::SceneSourceRenamed(void* data, calldata_t* params) {
  const QString newName = QString::fromUtf8(calldata_string(params, "new_name"));
  const QString prevName = QString::fromUtf8(calldata_string(params, "prev_name"));
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "RenameSources", Q_ARG(QString, newName),
                            Q_ARG(QString, prevName));
}

void OBSBasic::SceneItemAdded(void* data, calldata_t* params) {
  auto* main = static_cast<OBSBasic*>(data);
  OBSSceneItem item(static_cast<obs_sceneitem_t*>(calldata_ptr(params, "item")));
  QMetaObject::invokeMethod(main, base::HandedOver([main, item] { main->AddSceneItem(item); }));
}

void OBSBasic::SceneItemRemoved(void* data, calldata_t* params) {
  auto* main = static_cast<OBSBasic*>(data);
  OBSSceneItem item(static_cast<obs_sceneitem_t*>(calldata_ptr(params, "item")));
  QMetaObject::invokeMethod(main, base::HandedOver([main, item] { main->RemoveSceneItem(item); }));
}

void OBSBasic::SceneItemSelected(void* data, calldata_t* params) {
  auto* main = static_cast<OBSBasic*>(data);
  OBSScene scene(static_cast<obs_scene_t*>(calldata_ptr(params, "scene")));
  OBSSceneItem item(static_cast<obs_sceneitem_t*>(calldata_ptr(params, "item")));
  QMetaObject::invokeMethod(main, base::HandedOver([main, scene, item] { main->SelectSceneItem(scene, item, true); }));
}

void OBSBasic::SceneItemDeselected(void* data, calldata_t* params) {
  auto* main = static_cast<OBSBasic*>(data);
  OBSScene scene(static_cast<obs_scene_t*>(calldata_ptr(params, "scene")));
  OBSSceneItem item(static_cast<obs_sceneitem_t*>(calldata_ptr(params, "item")));
  QMetaObject::invokeMethod(main, base::HandedOver([main, scene, item] { main->SelectSceneItem(scene, item, false); }));
}

void OBSBasic::SceneReordered(void* data, calldata_t* params) {
  auto* main = static_cast<OBSBasic*>(data);
  OBSScene scene(static_cast<obs_scene_t*>(calldata_ptr(params, "scene")));
  QMetaObject::invokeMethod(main, base::HandedOver([main, scene] { main->ReorderSources(scene); }));
}

// ---- UI thread ---------------------------------------------------------------

// The rest of AddScene: signal connections, the items of a duplicated scene,
// and noise suppression for audio inputs.
void OBSBasic::AttachSceneModel(QListWidgetItem* row, obs_scene_t* scene) {
  obs_source_t* source = obs_scene_get_source(scene);
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  SceneSignalContainer container;
  container.scene = scene;
  container.handlers = {
      std::make_shared<OBSSignal>(handler, "item_add", OBSBasic::SceneItemAdded, this),
      std::make_shared<OBSSignal>(handler, "item_remove", OBSBasic::SceneItemRemoved, this),
      std::make_shared<OBSSignal>(handler, "item_select", OBSBasic::SceneItemSelected, this),
      std::make_shared<OBSSignal>(handler, "item_deselect", OBSBasic::SceneItemDeselected, this),
      std::make_shared<OBSSignal>(handler, "reorder", OBSBasic::SceneReordered, this),
  };
  row->setData(Qt::UserRole + 1, QVariant::fromValue(container));

  // The hotkey lives as long as the scene's source: libobs drops it with the
  // source, so a routed press after the removal finds nothing to call.
  // libobs runs the callback holding its hotkeys lock; the switch starts a
  // transition, whose lock the graphics thread holds while it takes the
  // sources' filter locks, and a project save takes the hotkeys lock under a
  // filter lock. So the switch runs on the UI loop after the callback, on a
  // reference taken here, unless the scene was removed meanwhile.
  obs_hotkey_register_source(
      source, "OBSBasic.SelectScene", App()->GetString("Basic.Hotkeys.SelectScene"),
      [](void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
        OBSBasic* main = OBSBasic::Get();
        if (!pressed || !main || OBSBasic::IsDestorying()) return;
        OBSSource sceneSource(static_cast<obs_source_t*>(data));
        blog(LOG_INFO, "hotkey pressed: OBSBasic.SelectScene (%s)", obs_source_get_name(sceneSource));
        QMetaObject::invokeMethod(
            main,
            [main, sceneSource] {
              if (!OBSBasic::IsDestorying() && !obs_source_removed(sceneSource)) main->SetCurrentScene(sceneSource, false);
            },
            Qt::QueuedConnection);
      },
      source);

  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        static_cast<OBSBasic*>(param)->AddSceneItem(OBSSceneItem(item));
        return true;
      },
      this);

  if (switches::HasSwitch("link-mic")) return;
  // Filters are added after the walk: adding one while the walk holds the
  // scene's lock deadlocks against the graphics thread rendering the scene.
  std::vector<OBSSource> inputs;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        obs_source_t* itemSource = obs_sceneitem_get_source(item);
        if (strcmp(obs_source_get_id(itemSource), "coreaudio_input_capture") == 0)
          static_cast<std::vector<OBSSource>*>(param)->emplace_back(itemSource);
        return true;
      },
      &inputs);
  for (const OBSSource& input : inputs) {
    // A source shared by several scenes gets one filter, not one per scene.
    if (HasNoiseSuppressFilter(input)) continue;
    OBSSourceAutoRelease filter = obs_source_create("noise_suppress_filter", nullptr, nullptr, nullptr);
    if (filter) obs_source_filter_add(input, filter);
  }
}

// The tab of a scene, found by the scene it was made for; -1 when it has none.
int OBSBasic::SceneTabIndex(obs_source_t* sceneSource) const {
#ifdef SORVI_LIVE_BUILD
  // The live-only form has no scene tabs (its scene list stands in).
  (void)sceneSource;
#else
  const quintptr key = reinterpret_cast<quintptr>(sceneSource);
  for (int i = 0; i < form->sceneTabBar->count(); i++)
    if (form->sceneTabBar->tabData(i).value<quintptr>() == key) return i;
#endif
  return -1;
}

void OBSBasic::RemoveScene(OBSSource source) {
  obs_scene_t* scene = obs_scene_from_source(source);
  // The scene's own tab, not the first one showing the same text.
  const int tab = SceneTabIndex(source);
#ifndef SORVI_LIVE_BUILD
  if (tab >= 0) {
    // The list picks the scene that becomes current, not the tab bar.
    QSignalBlocker blockTabs(form->sceneTabBar);
    form->sceneTabBar->removeTab(tab);
  }
#else
  (void)tab;
#endif
  for (int i = 0; i < form->scenes->count(); i++) {
    QListWidgetItem* row = form->scenes->item(i);
    if (row->data(Qt::UserRole).value<OBSScene>() != scene) continue;
#ifdef SORVI_LIVE_BUILD
    // The scene column keeps every display name it gave: a default name once
    // used is never made again.
    SceneListRemoved(row->text());
#else
    sceneTabTexts.erase(row->text());
#endif
    const bool wasCurrent = row == form->scenes->currentItem();
    if (wasCurrent) ClearListItems(form->sources);
    delete row;
    // The row that became current shows its own items and its own tab.
    if (wasCurrent && GetCurrentScene()) UpdateSceneSelection(OBSSource(obs_scene_get_source(GetCurrentScene())));
    break;
  }
  AdjustTabbarView();
  UpdatePreviewScene();
  SaveProject();
}

void OBSBasic::AddSceneItem(OBSSceneItem item) {
  if (obs_sceneitem_get_scene(item) == GetCurrentScene()) {
    InsertSceneItem(item);
    // The source's activation may have been handled before its row came.
    UpdateAudioStatus();
  }
  SaveProject();
}

void OBSBasic::InsertSceneItem(obs_sceneitem_t* item) {
  auto* row = new QListWidgetItem(QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(item))));
  row->setData(Qt::UserRole, QVariant::fromValue(OBSSceneItem(item)));
  form->sources->insertItem(0, row);
  form->sources->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  SetupVisibilityItem(form->sources, row, item);
}

// Rows exist only for the current scene's items; a removal posted from
// another thread finds the item already detached from its scene, so the row
// is looked up by the item alone.
void OBSBasic::RemoveSceneItem(OBSSceneItem item) {
  for (int i = 0; i < form->sources->count(); i++) {
    QListWidgetItem* row = form->sources->item(i);
    if (SceneRowItem(row) == item) {
      DeleteListItem(form->sources, row);
      UpdateAudioStatus();
      break;
    }
  }
  SaveProject();
}

void OBSBasic::UpdateSources(OBSScene scene) {
  ClearListItems(form->sources);
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        static_cast<OBSBasic*>(param)->InsertSceneItem(item);
        return true;
      },
      this);
  UpdateCustomVolCtrlSources(scene);
}

void OBSBasic::UpdateSceneSelection(OBSSource source) {
  obs_scene_t* scene = obs_scene_from_source(source);
  if (!scene) return;
  const QString name = QString::fromUtf8(obs_source_get_name(source));
  const QList<QListWidgetItem*> rows = form->scenes->findItems(name, Qt::MatchExactly);
  if (!rows.isEmpty()) {
    sceneSwitching = true;
    form->scenes->setCurrentItem(rows.first());
    sceneSwitching = false;
    UpdateSources(OBSScene(scene));
  }
  const int tab = SceneTabIndex(source);
#ifndef SORVI_LIVE_BUILD
  if (tab >= 0) {
    QSignalBlocker blockTabs(form->sceneTabBar);
    form->sceneTabBar->setCurrentIndex(tab);
  }
#else
  (void)tab;
  SceneListCurrent(name);
#endif
  UpdatePreviewScene();
}

void OBSBasic::RenameSources(QString newName, QString prevName) {
  for (int i = 0; i < form->scenes->count(); i++) {
    QListWidgetItem* row = form->scenes->item(i);
    if (row->text() != prevName) continue;
    row->setText(newName);
    // A tab still showing the scene's own name follows the rename; a tab the
    // live session renamed keeps its text.
    auto it = sceneTabTexts.find(prevName);
    QString tabText = it == sceneTabTexts.end() ? newName : it->second;
    if (it != sceneTabTexts.end()) sceneTabTexts.erase(it);
    if (tabText == prevName) tabText = newName;
    sceneTabTexts[newName] = tabText;
    const int tab = SceneTabIndex(obs_scene_get_source(row->data(Qt::UserRole).value<OBSScene>()));
#ifndef SORVI_LIVE_BUILD
    if (tab >= 0) form->sceneTabBar->setTabText(tab, tabText);
#else
    (void)tab;
#endif
  }
  for (int i = 0; i < form->sources->count(); i++) {
    QListWidgetItem* row = form->sources->item(i);
    if (row->text() == prevName) row->setText(newName);
  }
  RenameVolumeControls(newName, prevName);
  SaveProject();
}

void OBSBasic::SelectSceneItem(OBSScene scene, OBSSceneItem item, bool select) {
  const QSignalBlocker blocker(form->sources);
  if (scene != GetCurrentScene() || listSelectionPush) return;
  for (int i = 0; i < form->sources->count(); i++) {
    QListWidgetItem* row = form->sources->item(i);
    if (SceneRowItem(row) == item) {
      row->setSelected(select);
      break;
    }
  }
}

void OBSBasic::ReorderSources(OBSScene scene) {
  // A drop in the list writes its own order into libobs: the rows are right already.
  if (scene != GetCurrentScene() || form->sources->IgnoreReorder()) return;
  struct Walk {
    OBSBasic* main;
    size_t index;
  } walk{this, 0};
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        auto* w = static_cast<Walk*>(param);
        w->main->ReorderSceneItem(item, w->index++);
        return true;
      },
      &walk);
  SaveProject();
}

void OBSBasic::ReorderSceneItem(obs_sceneitem_t* item, size_t index) {
  const int target = form->sources->count() - static_cast<int>(index) - 1;
  for (int i = 0; i < form->sources->count(); i++) {
    if (SceneRowItem(form->sources->item(i)) != item) continue;
    if (i == target) return;
    const bool current = form->sources->currentRow() == i;
    QListWidgetItem* row = TakeListItem(form->sources, i);
    form->sources->insertItem(target, row);
    SetupVisibilityItem(form->sources, row, item);
    if (current) form->sources->setCurrentRow(target);
    return;
  }
}

bool OBSBasic::QueryRemoveSource(obs_source_t* source) {
  QString type;
  if (strcmp(obs_source_get_id(source), "scene") == 0)
    type = SceneName2DisplayName(QString::fromUtf8(obs_source_get_name(source)));
  else
    type = QString::fromUtf8(obs_source_get_display_name(obs_source_get_id(source)));
  QString text = GetString("ConfirmRemove.Text");
  text.replace("$1", type);
  if (testDialogs) return AskTestableQuestion(GetString("ConfirmRemove.Title"), text);
  QMessageBox box(QMessageBox::Question, GetString("ConfirmRemove.Title"), text, QMessageBox::NoButton, this);
  QPushButton* yes = box.addButton(GetString("Yes"), QMessageBox::YesRole);
  box.addButton(GetString("No"), QMessageBox::NoRole);
  box.exec();
  return box.clickedButton() == yes;
}

OBSSource OBSBasic::GetCurrentSceneSource() const {
  OBSScene scene = GetCurrentScene();
  return OBSSource(scene ? obs_scene_get_source(scene) : nullptr);
}

OBSSceneItem OBSBasic::GetSceneItem(QListWidgetItem* row) const { return SceneRowItem(row); }

QListWidgetItem* OBSBasic::GetTopSelectedSourceItem() const {
  const QList<QListWidgetItem*> selected = form->sources->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

OBSSceneItem OBSBasic::GetCurrentSceneItem() const { return GetSceneItem(GetTopSelectedSourceItem()); }

void OBSBasic::RemoveSelectedScene() {
  OBSScene scene = GetCurrentScene();
  if (!scene) return;
  obs_source_t* source = obs_scene_get_source(scene);
  if (QueryRemoveSource(source)) obs_source_remove(source);
}

void OBSBasic::DuplicateSelectedScene() {
  OBSScene current = GetCurrentScene();
  if (!current) return;
  const QString base = QString::fromUtf8(obs_source_get_name(obs_scene_get_source(current)));
  QString proposal;
  for (int n = 2;; n++) {
    proposal = base + QString(" %1").arg(n);
    OBSSourceAutoRelease existing = obs_get_source_by_name(proposal.toUtf8().constData());
    if (!existing) break;
  }
  std::string name;
  if (!AskForUnusedName(GetString("Basic.Main.AddSceneDlg.Title"), GetString("Basic.Main.AddSceneDlg.Text"), proposal,
                        name, SourceNameTaken))
    return;
  OBSSceneAutoRelease copy = obs_scene_duplicate(current, name.c_str(), OBS_SCENE_DUP_REFS);
  obs_source_t* source = obs_scene_get_source(copy);
  AddScene(OBSSource(source));
  SetCurrentScene(source, true);
}

