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
#include "obs/base/switches.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
OBSSceneItem RowItem(QListWidgetItem* row) {
  return row ? row->data(Qt::UserRole).value<OBSSceneItem>() : OBSSceneItem();
}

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

void OBSBasic::SceneSourceRemoved(void* data, calldata_t* params) {
  obs_source_t* source = static_cast<obs_source_t*>(calldata_ptr(params, "source"));
  if (!obs_scene_from_source(source)) return;
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "RemoveScene", Q_ARG(OBSSource, OBSSource(source)));
}

void OBSBasic::SceneSourceRenamed(void* data, calldata_t* params) {
  const QString newName = QString::fromUtf8(calldata_string(params, "new_name"));
  const QString prevName = QString::fromUtf8(calldata_string(params, "prev_name"));
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "RenameSources", Q_ARG(QString, newName),
                            Q_ARG(QString, prevName));
}

void OBSBasic::SceneItemAdded(void* data, calldata_t* params) {
  auto* item = static_cast<obs_sceneitem_t*>(calldata_ptr(params, "item"));
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "AddSceneItem", Q_ARG(OBSSceneItem, OBSSceneItem(item)));
}

void OBSBasic::SceneItemRemoved(void* data, calldata_t* params) {
  auto* item = static_cast<obs_sceneitem_t*>(calldata_ptr(params, "item"));
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "RemoveSceneItem",
                            Q_ARG(OBSSceneItem, OBSSceneItem(item)));
}

void OBSBasic::SceneItemSelected(void* data, calldata_t* params) {
  auto* scene = static_cast<obs_scene_t*>(calldata_ptr(params, "scene"));
  auto* item = static_cast<obs_sceneitem_t*>(calldata_ptr(params, "item"));
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "SelectSceneItem", Q_ARG(OBSScene, OBSScene(scene)),
                            Q_ARG(OBSSceneItem, OBSSceneItem(item)), Q_ARG(bool, true));
}

void OBSBasic::SceneItemDeselected(void* data, calldata_t* params) {
  auto* scene = static_cast<obs_scene_t*>(calldata_ptr(params, "scene"));
  auto* item = static_cast<obs_sceneitem_t*>(calldata_ptr(params, "item"));
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "SelectSceneItem", Q_ARG(OBSScene, OBSScene(scene)),
                            Q_ARG(OBSSceneItem, OBSSceneItem(item)), Q_ARG(bool, false));
}

void OBSBasic::SceneReordered(void* data, calldata_t* params) {
  auto* scene = static_cast<obs_scene_t*>(calldata_ptr(params, "scene"));
  QMetaObject::invokeMethod(static_cast<OBSBasic*>(data), "ReorderSources", Q_ARG(OBSScene, OBSScene(scene)));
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
  obs_hotkey_register_source(
      source, "OBSBasic.SelectScene", App()->GetString("Basic.Hotkeys.SelectScene"),
      [](void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
        OBSBasic* main = OBSBasic::Get();
        if (!pressed || !main || OBSBasic::IsDestorying()) return;
        auto* sceneSource = static_cast<obs_source_t*>(data);
        blog(LOG_INFO, "hotkey pressed: OBSBasic.SelectScene (%s)", obs_source_get_name(sceneSource));
        main->SetCurrentScene(sceneSource, false);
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
    sceneTabTexts.erase(row->text());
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
    if (RowItem(row) == item) {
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
    if (RowItem(row) == item) {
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
    if (RowItem(form->sources->item(i)) != item) continue;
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

OBSSceneItem OBSBasic::GetSceneItem(QListWidgetItem* row) const { return RowItem(row); }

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

// Test actions for the scene model:
//   scene-add:Name, scene-select:Name, scene-rename:Old|New, scene-dup:Name[|Other],
//   scene-remove (the current scene), item-add:Scene|Source|type (added from a worker
//   thread), item-remove:Scene|Source, item-top:Scene|Source, item-hide:Scene|Source
//   (from a worker), item-vis-click:Source, item-drop-top:Source,
//   source-rename:Old|New, tab-move:From|To, channel-source:1|Name|type, model-dump.
bool OBSBasic::RunSceneModelTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QStringList args = action.section(':', 1).split('|');
  auto sceneByName = [](const QString& name) {
    OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
    return OBSScene(obs_scene_from_source(source));
  };
  testConfirmAnswer = true;
  if (verb == "scene-add") {
    OBSSceneAutoRelease scene = obs_scene_create(args.value(0).toUtf8().constData());
    AddScene(OBSSource(obs_scene_get_source(scene)));
  } else if (verb == "scene-select") {
    OBSScene scene = sceneByName(args.value(0));
    if (scene) UpdateSceneSelection(OBSSource(obs_scene_get_source(scene)));
  } else if (verb == "scene-rename") {
    OBSScene scene = sceneByName(args.value(0));
    if (scene) obs_source_set_name(obs_scene_get_source(scene), args.value(1).toUtf8().constData());
  } else if (verb == "scene-dup") {
    testNameAnswers.clear();
    for (const QString& answer : args) testNameAnswers.push_back(answer.toStdString());
    DuplicateSelectedScene();
    testNameAnswers.clear();
  } else if (verb == "scene-hotkey") {
    // Binds the scene's select hotkey to F8 and presses it through libobs.
    OBSScene scene = sceneByName(args.value(0));
    struct Find {
      obs_source_t* source;
      obs_hotkey_id id;
    } find{scene ? obs_scene_get_source(scene) : nullptr, OBS_INVALID_HOTKEY_ID};
    obs_enum_hotkeys(
        [](void* param, obs_hotkey_id id, obs_hotkey_t* key) {
          auto* f = static_cast<Find*>(param);
          if (obs_hotkey_get_registerer_type(key) != OBS_HOTKEY_REGISTERER_SOURCE) return true;
          OBSSourceAutoRelease owner = obs_weak_source_get_source(
              static_cast<obs_weak_source_t*>(obs_hotkey_get_registerer(key)));
          if (owner == f->source && strcmp(obs_hotkey_get_name(key), "OBSBasic.SelectScene") == 0) f->id = id;
          return true;
        },
        &find);
    if (find.id != OBS_INVALID_HOTKEY_ID) {
      obs_key_combination_t combo = {0, OBS_KEY_F8};
      OBSDataArrayAutoRelease bindings = obs_data_array_create();
      OBSDataAutoRelease binding = obs_data_create();
      obs_data_set_string(binding, "key", "OBS_KEY_F8");
      obs_data_array_push_back(bindings, binding);
      obs_hotkey_load(find.id, bindings);
      obs_hotkey_inject_event(combo, true);
      obs_hotkey_inject_event(combo, false);
    }
  } else if (verb == "scene-remove") {
    RemoveSelectedScene();
  } else if (verb == "tab-move") {
    // As the user drags a tab: from index to index.
#ifndef SORVI_LIVE_BUILD
    form->sceneTabBar->moveTab(args.value(0).toInt(), args.value(1).toInt());
#endif
  } else if (verb == "channel-source") {
    // channel-source:1|Name|type: an audio device source on a global output channel.
    OBSSourceAutoRelease source = obs_source_create(args.value(2).toUtf8().constData(),
                                                    args.value(1).toUtf8().constData(), nullptr, nullptr);
    if (source) obs_set_output_source(args.value(0).toUInt(), source);
  } else if (verb == "source-rename") {
    OBSSourceAutoRelease source = obs_get_source_by_name(args.value(0).toUtf8().constData());
    if (source) obs_source_set_name(source, args.value(1).toUtf8().constData());
  } else if (verb == "item-hide") {
    // libobs raises "item_visible" on the calling thread: a worker here.
    OBSScene scene = sceneByName(args.value(0));
    const std::string sourceName = args.value(1).toStdString();
    std::thread([scene, sourceName] {
      obs_sceneitem_t* item = scene ? obs_scene_find_source(scene, sourceName.c_str()) : nullptr;
      if (item) obs_sceneitem_set_visible(item, false);
    }).join();
  } else if (verb == "item-vis-click") {
    // A click on the row's check box, as the user does it.
    for (int i = 0; i < form->sources->count(); i++) {
      auto* widget = qobject_cast<VisibilityItemWidget*>(form->sources->itemWidget(form->sources->item(i)));
      if (widget && widget->NameLabel()->text() == args.value(0)) widget->CheckBox()->click();
    }
  } else if (verb == "item-drop-top") {
    // What an accepted drop leaves: the row moved to the top, then the order written.
    for (int i = 0; i < form->sources->count(); i++) {
      if (form->sources->item(i)->text() != args.value(0)) continue;
      QListWidgetItem* row = TakeListItem(form->sources, i);
      form->sources->insertItem(0, row);
      SetupVisibilityItem(form->sources, row, RowItem(row).Get());
      form->sources->WriteOrderToScene();
      break;
    }
  } else if (verb == "item-add" || verb == "item-remove" || verb == "item-top") {
    OBSScene scene = sceneByName(args.value(0));
    const std::string sourceName = args.value(1).toStdString();
    const std::string type = args.value(2, "color_source").toStdString();
    // libobs raises the item signals on the calling thread: a worker here.
    std::thread([scene, sourceName, type, verb] {
      if (!scene) return;
      if (verb == "item-add") {
        OBSSourceAutoRelease source = obs_get_source_by_name(sourceName.c_str());
        if (!source) source = obs_source_create(type.c_str(), sourceName.c_str(), nullptr, nullptr);
        if (source) obs_scene_add(scene, source);
        return;
      }
      obs_sceneitem_t* item = obs_scene_find_source(scene, sourceName.c_str());
      if (!item) return;
      if (verb == "item-remove")
        obs_sceneitem_remove(item);
      else
        obs_sceneitem_set_order(item, OBS_ORDER_MOVE_TOP);
    }).join();
  } else if (verb == "model-dump") {
    // Timers due together run in one pass: deliver what libobs threads posted first.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QStringList rows, tabs, sources, libobsItems, filters;
    for (int i = 0; i < form->scenes->count(); i++) rows << form->scenes->item(i)->text();
#ifndef SORVI_LIVE_BUILD
    for (int i = 0; i < form->sceneTabBar->count(); i++) tabs << form->sceneTabBar->tabText(i);
    const QString currentTab = form->sceneTabBar->tabText(form->sceneTabBar->currentIndex());
#else
    const QString currentTab;
#endif
    QStringList visibility;
    for (int i = 0; i < form->sources->count(); i++) {
      QListWidgetItem* row = form->sources->item(i);
      sources << row->text();
      auto* widget = qobject_cast<VisibilityItemWidget*>(form->sources->itemWidget(row));
      visibility << (widget ? QString("%1:%2:%3")
                                  .arg(widget->NameLabel()->text())
                                  .arg(widget->CheckBox()->isChecked() ? 1 : 0)
                                  .arg(obs_sceneitem_visible(RowItem(row)) ? 1 : 0)
                            : QString("no-widget"));
    }
    OBSScene current = GetCurrentScene();
    if (current) {
      obs_scene_enum_items(
          current,
          [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
            static_cast<QStringList*>(param)->prepend(
                QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(item))));
            return true;
          },
          &libobsItems);
    }
    QStringList scenesInLibobs;
    obs_enum_scenes(
        [](void* param, obs_source_t* source) {
          static_cast<QStringList*>(param)->append(QString::fromUtf8(obs_source_get_name(source)));
          return true;
        },
        &scenesInLibobs);
    scenesInLibobs.sort();
    obs_enum_sources(
        [](void* param, obs_source_t* source) {
          int count = 0;
          obs_source_enum_filters(
              source,
              [](obs_source_t*, obs_source_t* filter, void* p) {
                if (strcmp(obs_source_get_id(filter), "noise_suppress_filter") == 0) ++*static_cast<int*>(p);
              },
              &count);
          if (count) static_cast<QStringList*>(param)->append(QString("%1=%2").arg(obs_source_get_name(source)).arg(count));
          return true;
        },
        &filters);
    blog(LOG_INFO, "model: rows=[%s] tabs=[%s] current-tab=[%s] current=[%s] sources=[%s] libobs-items=[%s] libobs-scenes=[%s] noise=[%s] vis=[%s] selected=[%s]",
         rows.join(",").toUtf8().constData(), tabs.join(",").toUtf8().constData(),
         currentTab.toUtf8().constData(),
         current ? obs_source_get_name(obs_scene_get_source(current)) : "",
         sources.join(",").toUtf8().constData(), libobsItems.join(",").toUtf8().constData(),
         scenesInLibobs.join(",").toUtf8().constData(), filters.join(",").toUtf8().constData(),
         visibility.join(",").toUtf8().constData(),
         GetCurrentSceneItem() ? obs_source_get_name(obs_sceneitem_get_source(GetCurrentSceneItem())) : "");
  } else {
    return RunSourceWindowTestAction(action) || RunMixerTestAction(action) || RunTransitionTestAction(action) ||
           RunLookTestAction(action);
  }
  return true;
}
