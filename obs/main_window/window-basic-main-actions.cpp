// The main window's menu actions, buttons, list widgets and context menus
// that do not concern the live itself: editing the scene and source lists,
// transforms of the selected items, projectors, folders, stay-on-top and the
// preview switch, and the frame-rate helpers. UI thread only.
#include <QCursor>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QUrl>

#include <graphics/matrix4.h>
#include <graphics/vec3.h>

#include <algorithm>
#include <cmath>

#include "FrameRateConfig.h"
#include "ListHelpers.h"
#include "OBSApp.h"
#include "OBSBasicAdvAudio.h"
#include "OBSBasicPreview.h"
#include "OBSBasicTransform.h"
#include "OBSProjector.h"
#include "OBSRemux.h"
#include "PreviewHost.h"
#include "PreviewState.h"
#include "TransformWindowHost.h"
#include "paths.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"
#include "window-basic-settings.hpp"
#include "OBSBasicSourceSelect.h"

Q_DECLARE_METATYPE(OBSScene);
Q_DECLARE_METATYPE(OBSSceneItem);

namespace {
// A row keeps its scene item in its UserRole data; a null row or a row without one gives an empty
// handle.
OBSSceneItem RowSceneItem(QListWidgetItem* row) {
  return row ? row->data(Qt::UserRole).value<OBSSceneItem>() : OBSSceneItem();
}

// The first row selectedItems returns, or null when nothing is selected; the single-item actions
// below act on this row only.
QListWidgetItem* TopSelectedRow(QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

// The corners of an item's box: top-left is the componentwise minimum of the
// box transform applied to the unit square, bottom-right the maximum.
void BoxCorners(obs_sceneitem_t* item, vec3& tl, vec3& br) {
  matrix4 box;
  obs_sceneitem_get_box_transform(item, &box);
  // Starting from plus and minus infinity lets the first transformed corner set both extremes.
  vec3_set(&tl, INFINITY, INFINITY, 0.0f);
  vec3_set(&br, -INFINITY, -INFINITY, 0.0f);
  const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
  for (const auto& c : corners) {
    vec3 pos;
    vec3_set(&pos, c[0], c[1], 0.0f);
    vec3_transform(&pos, &pos, &box);
    vec3_min(&tl, &tl, &pos);
    vec3_max(&br, &br, &pos);
  }
}

// Applies `change` to the item and moves it so its box's top-left corner
// stays where it was.
template <typename Change>
void KeepingTopLeft(obs_sceneitem_t* item, Change change) {
  vec3 tlBefore, tlAfter, br;
  BoxCorners(item, tlBefore, br);
  change();
  BoxCorners(item, tlAfter, br);
  vec3 offset;
  // offset is before minus after: if the change moved the top-left from (100, 50) to (-100, 50),
  // adding (200, 0) to the position puts the box's corner back.
  vec3_sub(&offset, &tlBefore, &tlAfter);
  vec2 pos;
  obs_sceneitem_get_pos(item, &pos);
  pos.x += offset.x;
  pos.y += offset.y;
  obs_sceneitem_set_pos(item, &pos);
}

// Callback for obs_scene_enum_items: returning true keeps the enumeration going, so unselected
// items are skipped rather than ending it. param points at the degrees to add.
bool RotateSelected(obs_scene_t*, obs_sceneitem_t* item, void* param) {
  if (!obs_sceneitem_selected(item)) return true;
  const float degrees = *static_cast<float*>(param);
  KeepingTopLeft(item, [&] {
    float rot = obs_sceneitem_get_rot(item) + degrees;
    // Keeps the angle inside one turn: 270 + 180 = 450 becomes 90, and -270 - 90 = -360 becomes 0.
    if (rot >= 360.0f)
      rot -= 360.0f;
    else if (rot <= -360.0f)
      rot += 360.0f;
    obs_sceneitem_set_rot(item, rot);
  });
  return true;
}

// param points at per-axis factors; -1 on an axis mirrors that axis while the top-left corner
// stays put.
bool FlipSelected(obs_scene_t*, obs_sceneitem_t* item, void* param) {
  if (!obs_sceneitem_selected(item)) return true;
  const vec2 factor = *static_cast<vec2*>(param);
  KeepingTopLeft(item, [&] {
    vec2 scale;
    obs_sceneitem_get_scale(item, &scale);
    scale.x *= factor.x;
    scale.y *= factor.y;
    obs_sceneitem_set_scale(item, &scale);
  });
  return true;
}

// Replaces the whole transform: position at the origin, scale 1, no rotation, and a bounds box the
// size of the base canvas of the given type, with the source centred in it. Fit passes
// OBS_BOUNDS_SCALE_INNER, stretch OBS_BOUNDS_STRETCH.
bool BoundSelected(obs_scene_t*, obs_sceneitem_t* item, void* param) {
  if (!obs_sceneitem_selected(item)) return true;
  const auto type = *static_cast<obs_bounds_type*>(param);
  obs_video_info ovi{};
  obs_get_video_info(&ovi);
  obs_transform_info info{};
  vec2_set(&info.pos, 0.0f, 0.0f);
  vec2_set(&info.scale, 1.0f, 1.0f);
  info.rot = 0.0f;
  info.alignment = OBS_ALIGN_LEFT | OBS_ALIGN_TOP;
  info.bounds_type = type;
  info.bounds_alignment = OBS_ALIGN_CENTER;
  vec2_set(&info.bounds, float(ovi.base_width), float(ovi.base_height));
  obs_sceneitem_set_info(item, &info);
  return true;
}

// Back to the untransformed state: origin, scale 1, no rotation and no bounds.
bool ResetSelected(obs_scene_t*, obs_sceneitem_t* item, void*) {
  if (!obs_sceneitem_selected(item)) return true;
  obs_transform_info info{};
  vec2_set(&info.pos, 0.0f, 0.0f);
  vec2_set(&info.scale, 1.0f, 1.0f);
  info.rot = 0.0f;
  info.alignment = OBS_ALIGN_LEFT | OBS_ALIGN_TOP;
  info.bounds_type = OBS_BOUNDS_NONE;
  info.bounds_alignment = 0;
  vec2_set(&info.bounds, 0.0f, 0.0f);
  obs_sceneitem_set_info(item, &info);
  return true;
}

// Shifts the item by the distance from its box's centre to the canvas centre: on a 1920x1080
// canvas, a box from (100, 100) to (500, 400) has centre (300, 250) and moves by (660, 290).
bool CenterSelected(obs_scene_t*, obs_sceneitem_t* item, void*) {
  if (!obs_sceneitem_selected(item)) return true;
  obs_video_info ovi{};
  obs_get_video_info(&ovi);
  vec3 tl, br;
  BoxCorners(item, tl, br);
  vec2 pos;
  obs_sceneitem_get_pos(item, &pos);
  pos.x += float(ovi.base_width) / 2.0f - (tl.x + br.x) / 2.0f;
  pos.y += float(ovi.base_height) / 2.0f - (tl.y + br.y) / 2.0f;
  obs_sceneitem_set_pos(item, &pos);
  return true;
}

// param is an offset in canvas pixels, added to each selected item's position.
bool NudgeSelected(obs_scene_t*, obs_sceneitem_t* item, void* param) {
  if (!obs_sceneitem_selected(item)) return true;
  const vec2 offset = *static_cast<vec2*>(param);
  vec2 pos;
  obs_sceneitem_get_pos(item, &pos);
  pos.x += offset.x;
  pos.y += offset.y;
  obs_sceneitem_set_pos(item, &pos);
  return true;
}
}  // namespace

// ---- Set-up ------------------------------------------------------------------

void OBSBasic::InitMenuActions() {
  // The nudge shortcuts are the preview's arrow-key actions.
  for (QAction* action : form->preview->actions()) {
    // Actions are matched by their shortcut; UniqueConnection keeps a repeated call from
    // connecting a slot twice.
    const QKeySequence key = action->shortcut();
    if (key == QKeySequence(Qt::Key_Up))
      connect(action, &QAction::triggered, this, &OBSBasic::NudgeUp, Qt::UniqueConnection);
    else if (key == QKeySequence(Qt::Key_Down))
      connect(action, &QAction::triggered, this, &OBSBasic::NudgeDown, Qt::UniqueConnection);
    else if (key == QKeySequence(Qt::Key_Left))
      connect(action, &QAction::triggered, this, &OBSBasic::NudgeLeft, Qt::UniqueConnection);
    else if (key == QKeySequence(Qt::Key_Right))
      connect(action, &QAction::triggered, this, &OBSBasic::NudgeRight, Qt::UniqueConnection);
  }
  // The preview's right-click then arrives as customContextMenuRequested, handled by
  // on_preview_customContextMenuRequested.
  form->preview->setContextMenuPolicy(Qt::CustomContextMenu);
  // closeEditor fires when an in-place edit ends, which is where scene and item renames are
  // applied.
  connect(form->scenes->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &OBSBasic::SceneNameEdited,
          Qt::UniqueConnection);
  connect(form->sources->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &OBSBasic::SceneItemNameEdited,
          Qt::UniqueConnection);
}

// ---- Frame rates and the profile ---------------------------------------------

void OBSBasic::GetFPSInteger(uint32_t& num, uint32_t& den) const {
  // Each of these getters takes the profile's frame rate through the matching FrameRateConfig
  // helper and hands back numerator and denominator.
  const FrameRate r = FrameRateInteger(profileConfig);
  num = r.num;
  den = r.den;
}

void OBSBasic::GetFPSFraction(uint32_t& num, uint32_t& den) const {
  const FrameRate r = FrameRateFraction(profileConfig);
  num = r.num;
  den = r.den;
}

void OBSBasic::GetFPSNanoseconds(uint32_t& num, uint32_t& den) const {
  const FrameRate r = FrameRateNanoseconds(profileConfig);
  num = r.num;
  den = r.den;
}

// ---- Scene list ----------------------------------------------------------------

void OBSBasic::on_scenes_currentItemChanged(QListWidgetItem* current, QListWidgetItem*) {
  // sceneSwitching is set while ChangeSceneIndex moves a row, so taking and reinserting the
  // current row does not switch scenes.
  if (sceneSwitching) return;
  OBSScene scene = current ? current->data(Qt::UserRole).value<OBSScene>() : OBSScene();
  // An empty list or a row without a scene passes null.
  SetCurrentScene(scene ? obs_scene_get_source(scene) : nullptr, false);
}

QMenu* OBSBasic::BuildSceneContextMenu(QListWidgetItem* row) {
  // The caller owns the menu and deletes it after exec; with no row under the cursor it offers
  // only Add.
  auto* menu = new QMenu(this);
  menu->addAction(GetString("Add"), this, &OBSBasic::on_actionAddScene_triggered);
  if (!row) return menu;
  menu->addSeparator();
  menu->addAction(GetString("Duplicate"), this, &OBSBasic::DuplicateSelectedScene);
  menu->addAction(GetString("Rename"), this, &OBSBasic::EditSceneName);
  QAction* remove = menu->addAction(GetString("Remove"), this, &OBSBasic::RemoveSelectedScene);
  // Shows the remove action's first shortcut beside the entry; the entry is wired to
  // RemoveSelectedScene.
  const QList<QKeySequence> removeKeys = form->actionRemoveScene->shortcuts();
  if (!removeKeys.isEmpty()) remove->setShortcut(removeKeys.first());
  menu->addSeparator();
  QMenu* order = menu->addMenu(GetString("Basic.MainMenu.Edit.Order"));
  order->addAction(GetString("Basic.MainMenu.Edit.Order.MoveUp"), this, &OBSBasic::on_actionSceneUp_triggered);
  order->addAction(GetString("Basic.MainMenu.Edit.Order.MoveDown"), this, &OBSBasic::on_actionSceneDown_triggered);
  order->addSeparator();
  order->addAction(GetString("Basic.MainMenu.Edit.Order.MoveToTop"), this, &OBSBasic::MoveSceneToTop);
  order->addAction(GetString("Basic.MainMenu.Edit.Order.MoveToBottom"), this, &OBSBasic::MoveSceneToBottom);
  menu->addSeparator();
  QMenu* projector = menu->addMenu(GetString("SceneProjector"));
  // The projector's own monitor list, so an entry's index is the monitor
  // the projector then covers.
  const std::vector<QRect> monitors = OBSProjector::MonitorRects();
  for (size_t i = 0; i < monitors.size(); i++) {
    const QRect& m = monitors[i];
    const QString text = QString("%1 %2: %3x%4 @ %5,%6")
                             .arg(GetString("Display"))
                             .arg(i)
                             .arg(m.width())
                             .arg(m.height())
                             .arg(m.x())
                             .arg(m.y());
    QAction* action = projector->addAction(text, this, &OBSBasic::OpenSceneProjector);
    // Read back by SenderMonitor when the entry is triggered.
    action->setProperty("monitor", static_cast<int>(i));
  }
  menu->addSeparator();
  menu->addAction(GetString("Filters"), this, &OBSBasic::OpenSceneFilters);
  return menu;
}

void OBSBasic::on_scenes_customContextMenuRequested(const QPoint& pos) {
  // itemAt gives null over empty space, which yields the Add-only menu.
  QMenu* menu = BuildSceneContextMenu(form->scenes->itemAt(pos));
  menu->exec(QCursor::pos());
  delete menu;
}

void OBSBasic::on_actionAddScene_triggered() {
  QString name;
  // Tries numbered default names until one is free, using up a number on every try; each name
  // already taken shows a message before the next attempt.
  for (;;) {
    name = GetString("Basic.Main.DefaultSceneName.Text");
    name.replace("%1", QString::number(defaultSceneNumber++));
    OBSSourceAutoRelease existing = obs_get_source_by_name(name.toUtf8().constData());
    if (!existing) break;
    ShowTestableInformation("NameExists.Title", "NameExists.Text");
  }
  OBSSceneAutoRelease scene = obs_scene_create(name.toUtf8().constData());
  obs_source_t* source = obs_scene_get_source(scene);
  AddScene(OBSSource(source));
  SetCurrentScene(source, false);
}

void OBSBasic::on_actionRemoveScene_triggered() {
  OBSScene scene = GetCurrentScene();
  if (!scene) return;
  obs_source_t* source = obs_scene_get_source(scene);
  // The scene source is removed only when QueryRemoveSource returns true.
  if (QueryRemoveSource(source)) obs_source_remove(source);
}

void OBSBasic::ChangeSceneIndex(bool relative, int offset, int invalidIndex) {
  // relative adds offset to the current row; otherwise offset is the target row. invalidIndex is
  // the row where the move has nothing to do, such as row 0 for moving up. Row 2 moved up targets
  // row 1; a target outside the list or equal to the row is ignored.
  const int row = form->scenes->currentRow();
  if (row == -1 || row == invalidIndex) return;
  const int target = relative ? row + offset : offset;
  if (target < 0 || target >= form->scenes->count() || target == row) return;
  // takeItem and insertItem change the current item and fire on_scenes_currentItemChanged; the
  // flag keeps those from switching scenes.
  sceneSwitching = true;
  QListWidgetItem* item = form->scenes->takeItem(row);
  form->scenes->insertItem(target, item);
  form->scenes->setCurrentRow(target);
  item->setSelected(true);
  sceneSwitching = false;
  blog(LOG_INFO, "scene '%s' moved from row %d to %d", item->text().toUtf8().constData(), row, target);
}

void OBSBasic::on_actionSceneUp_triggered() { ChangeSceneIndex(true, -1, 0); }
void OBSBasic::on_actionSceneDown_triggered() { ChangeSceneIndex(true, 1, form->scenes->count() - 1); }
void OBSBasic::MoveSceneToTop() { ChangeSceneIndex(false, 0, 0); }
void OBSBasic::MoveSceneToBottom() {
  // For the bottom, the target and the invalid row are both the last row.
  ChangeSceneIndex(false, form->scenes->count() - 1, form->scenes->count() - 1);
}

void OBSBasic::EditSceneName() {
  QListWidgetItem* item = form->scenes->currentItem();
  if (!item) return;
  const Qt::ItemFlags flags = item->flags();
  // The row is editable only while editItem opens the editor; the old flags come back right after,
  // so the row is editable only through this call.
  item->setFlags(flags | Qt::ItemIsEditable);
  form->scenes->editItem(item);
  item->setFlags(flags);
}

void OBSBasic::SceneNameEdited(QWidget* editor, QAbstractItemDelegate::EndEditHint) {
  OBSScene scene = GetCurrentScene();
  auto* edit = qobject_cast<QLineEdit*>(editor);
  if (!scene || !edit) return;
  // The new name is trimmed before it is compared and applied.
  const std::string text = edit->text().trimmed().toStdString();
  RenameListItem(this, form->scenes, obs_scene_get_source(scene), text);
}

void OBSBasic::RenameListItem(OBSBasic* parent, QListWidget* list, obs_source_t* source, const std::string& name) {
  const char* prevName = obs_source_get_name(source);
  // An unchanged name, or a source without a name, does nothing.
  if (!prevName || name == prevName) return;
  OBSSourceAutoRelease found = obs_get_source_by_name(name.c_str());
  QListWidgetItem* row = list->currentItem();
  // The editor may already have written the new text into the row; the
  // rename signal finds rows (and scene tabs) by the old name.
  const QString oldText = QString::fromUtf8(prevName);
  if (row) row->setText(oldText);
  if (!found && !name.empty()) {
    obs_source_set_name(source, name.c_str());
    if (row) row->setText(QString::fromStdString(name));
    blog(LOG_INFO, "renamed '%s' to '%s'", oldText.toUtf8().constData(), name.c_str());
    return;
  }
  // In both failure cases the row keeps the old text restored above.
  if (found)
    parent->ShowTestableInformation("NameExists.Title", "NameExists.Text");
  else
    parent->ShowTestableInformation("NoNameEntered.Title", "NoNameEntered.Text");
}

// ---- Source list ---------------------------------------------------------------

void OBSBasic::on_sources_itemSelectionChanged() {
  OBSScene scene = GetCurrentScene();
  if (!scene) return;
  // QSignalBlocker silences the list's own signals during the push and restores them at scope end.
  const QSignalBlocker blocker(form->sources);
  // No scene lock around the push: a new item's row is selected inside the
  // scene's "item_add" signal, which libobs may send holding the scene's
  // locks (an atomic update on another thread); taking them under that
  // signal's lock would be the opposite order. Each selection is a flag of
  // its own, and the echoes come back on this thread while the push runs.
  listSelectionPush = true;
  // Every row's state is pushed, selected or not, so the scene's selection matches the list; rows
  // without a scene item are skipped.
  for (int i = 0; i < form->sources->count(); i++) {
    QListWidgetItem* row = form->sources->item(i);
    OBSSceneItem item = RowSceneItem(row);
    if (item) obs_sceneitem_select(item, row->isSelected());
  }
  listSelectionPush = false;
}

void OBSBasic::on_sources_customContextMenuRequested(const QPoint& pos) {
  // With no scenes there is nothing for the menu to act on.
  if (form->scenes->count() == 0) return;
  CreateSourcePopupMenu(form->sources->itemAt(pos), false);
}

void OBSBasic::on_sources_itemDoubleClicked(QListWidgetItem* item) {
  OBSSceneItem sceneItem = RowSceneItem(item);
  if (!sceneItem) return;
  blog(LOG_INFO, "properties requested for '%s'", obs_source_get_name(obs_sceneitem_get_source(sceneItem)));
  CreatePropertiesWindow(obs_sceneitem_get_source(sceneItem), false);
}

void OBSBasic::on_preview_customContextMenuRequested(const QPoint&) {
  // The preview's menu acts on the top selected row, whatever point was clicked.
  CreateSourcePopupMenu(TopSelectedRow(form->sources), true);
}

QMenu* OBSBasic::BuildSourcePopupMenu(QListWidgetItem* item) {
  // Null is a valid answer: screen mode, rows without a scene item and the audio-capture sources
  // get no menu, and the caller then shows nothing.
  if (currentLiveMode == LIVE_MODE_SCREEN) return nullptr;
  OBSSceneItem sceneItem = RowSceneItem(item);
  if (!sceneItem) return nullptr;
#ifdef SORVI_LIVE_BUILD
  {
    // The live window's menu: three transforms, the order entries, remove
    // and properties; none for the audio captures.
    const char* id = obs_source_get_id(obs_sceneitem_get_source(sceneItem));
    if (strcmp(id, "coreaudio_output_capture") == 0 || strcmp(id, "coreaudio_input_capture") == 0) return nullptr;
    auto* menu = new QMenu(this);
    menu->addAction(GetString("Basic.MainMenu.Edit.Transform.Original"), this,
                    &OBSBasic::on_actionOriginalSize_triggered);
    menu->addAction(GetString("Basic.MainMenu.Edit.Transform.FitToScreen2"), this, &OBSBasic::FitSourceToScreen);
    menu->addAction(GetString("Basic.MainMenu.Edit.Transform.CenterToScreen"), this,
                    &OBSBasic::on_actionCenterToScreen_triggered);
    menu->addSeparator();
    // These are the window's own actions added as they are, so they share their shortcuts and
    // slots with the main menu.
    for (QAction* order : {form->actionMoveUp, form->actionMoveDown, form->actionMoveToTop, form->actionMoveToBottom})
      menu->addAction(order);
    menu->addSeparator();
    menu->addAction(GetString("Remove"), this, &OBSBasic::on_actionRemoveSource_triggered);
    menu->addAction(GetString("Properties"), this, &OBSBasic::on_actionSourceProperties_triggered);
    return menu;
  }
#endif
  // Editing follows the preview's own rule when the preview is the editing one.
  auto* editingPreview = qobject_cast<OBSBasicPreview*>(form->preview);
  // Without an editing preview, modifying is allowed.
  const bool allowModify = !editingPreview || editingPreview->IsAllowModify();
  auto* menu = new QMenu(this);
  if (allowModify) {
    const char* id = obs_source_get_id(obs_sceneitem_get_source(sceneItem));
    if (strcmp(id, "coreaudio_output_capture") == 0 || strcmp(id, "coreaudio_input_capture") == 0) {
      delete menu;
      return nullptr;
    }
    menu->addAction(GetString("Remove"), this, &OBSBasic::on_actionRemoveSource_triggered);
    menu->addSeparator();
    // addMenu with an existing QMenu does not take ownership, so deleting this popup leaves
    // orderMenu and transformMenu in place.
    menu->addMenu(form->orderMenu);
    menu->addMenu(form->transformMenu);
    menu->addSeparator();
  }
  menu->addAction(GetString("Properties"), this, &OBSBasic::on_actionSourceProperties_triggered);
  return menu;
}

void OBSBasic::CreateSourcePopupMenu(QListWidgetItem* item, bool) {
  // Built afresh on each request and deleted once exec returns.
  QMenu* menu = BuildSourcePopupMenu(item);
  if (!menu) return;
  menu->exec(QCursor::pos());
  delete menu;
}

QMenu* OBSBasic::CreateAddSourcePopupMenu() {
  auto* menu = new QMenu(GetString("Add"), this);
  const char* type = nullptr;
  // obs_enum_input_types returns false past the last type; the scene type is skipped, and a type
  // without a display name is shown by its id.
  for (size_t i = 0; obs_enum_input_types(i, &type); i++) {
    if (strcmp(type, "scene") == 0) continue;
    const char* name = obs_source_get_display_name(type);
    auto* action = new QAction(QString::fromUtf8(name ? name : type), this);
    // The id travels in the action's data; AddSourceFromAction reads it back.
    action->setData(QString::fromUtf8(type));
    connect(action, &QAction::triggered, this, &OBSBasic::AddSourceFromAction);
    menu->addAction(action);
  }
  // An empty menu is deleted and null returned, so callers show nothing.
  if (menu->actions().isEmpty()) {
    delete menu;
    return nullptr;
  }
  return menu;
}

void OBSBasic::AddSourcePopupMenu(const QPoint& pos) {
  // Without a current scene there is nowhere to add a source, so a help message is shown instead.
  if (!GetCurrentScene()) {
    ShowTestableInformation("Basic.Main.AddSourceHelp.Title", "Basic.Main.AddSourceHelp.Text");
    return;
  }
  QMenu* menu = CreateAddSourcePopupMenu();
  if (!menu) return;
  menu->exec(pos);
  // The actions are the window's children; they go with the menu's use.
  for (QAction* action : menu->actions()) action->deleteLater();
  delete menu;
}

void OBSBasic::on_actionAddSource_triggered() { AddSourcePopupMenu(QCursor::pos()); }

void OBSBasic::AddSourceFromAction() {
  // sender() is the triggered action; called without one, nothing is added.
  auto* action = qobject_cast<QAction*>(sender());
  if (action) AddSource(action->data().toString().toUtf8().constData());
}

// The source-selection dialog, then the properties of the source it made.
void OBSBasic::AddSource(const char* type) {
  // Null or empty type ids are ignored.
  if (!type || !*type) return;
  const std::string id = type;
  OBSBasicSourceSelect dialog(this, id.c_str());
  dialog.exec();
  // A non-null createdSource after the dialog returns gets its properties window; the member is
  // then cleared.
  if (dialog.createdSource) {
    blog(LOG_INFO, "source added: '%s' (%s)", obs_source_get_name(dialog.createdSource), id.c_str());
    CreatePropertiesWindow(dialog.createdSource, false);
    dialog.createdSource = nullptr;
  }
}

void OBSBasic::QueryDeleteSelectedSource() {
  OBSSceneItem item = RowSceneItem(TopSelectedRow(form->sources));
  if (!item) return;
  obs_source_t* source = obs_sceneitem_get_source(item);
  // The question runs a modal loop: the item may have left its scene
  // meanwhile (a closed properties window takes a new source's item out).
  if (QueryRemoveSource(source) && obs_sceneitem_get_scene(item)) obs_sceneitem_remove(item);
}

void OBSBasic::on_actionRemoveSource_triggered() { QueryDeleteSelectedSource(); }

void OBSBasic::on_actionInteract_triggered() {
  OBSSceneItem item = RowSceneItem(TopSelectedRow(form->sources));
  if (!item) return;
  blog(LOG_INFO, "interaction requested for '%s'", obs_source_get_name(obs_sceneitem_get_source(item)));
  CreateInteractionWindow(obs_sceneitem_get_source(item));
}

// Goes the same way as a double-click on the top selected row, null check included.
void OBSBasic::on_actionSourceProperties_triggered() { on_sources_itemDoubleClicked(TopSelectedRow(form->sources)); }

void OBSBasic::SetSelectedItemsOrder(obs_order_movement movement) {
  OBSSceneItem item = RowSceneItem(TopSelectedRow(form->sources));
  // Only the top selected row is reordered, not every selected one.
  if (item) obs_sceneitem_set_order(item, movement);
}

void OBSBasic::on_actionSourceUp_triggered() { SetSelectedItemsOrder(OBS_ORDER_MOVE_UP); }
void OBSBasic::on_actionMoveUp_triggered() { SetSelectedItemsOrder(OBS_ORDER_MOVE_UP); }
void OBSBasic::on_actionSourceDown_triggered() { SetSelectedItemsOrder(OBS_ORDER_MOVE_DOWN); }
void OBSBasic::on_actionMoveDown_triggered() { SetSelectedItemsOrder(OBS_ORDER_MOVE_DOWN); }
void OBSBasic::on_actionMoveToTop_triggered() { SetSelectedItemsOrder(OBS_ORDER_MOVE_TOP); }
void OBSBasic::on_actionMoveToBottom_triggered() { SetSelectedItemsOrder(OBS_ORDER_MOVE_BOTTOM); }

void OBSBasic::EditSceneItemName() {
  QListWidgetItem* row = TopSelectedRow(form->sources);
  OBSSceneItem item = RowSceneItem(row);
  if (!item) return;
  // The row text is reset to the source's name and the row's widget removed so the editor works on
  // plain text; SceneItemNameEdited puts the widget back.
  row->setText(QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(item))));
  form->sources->removeItemWidget(row);
  const Qt::ItemFlags flags = row->flags();
  row->setFlags(flags | Qt::ItemIsEditable);
  form->sources->setCurrentItem(row);
  form->sources->editItem(row);
  row->setFlags(flags);
}

void OBSBasic::SceneItemNameEdited(QWidget* editor, QAbstractItemDelegate::EndEditHint) {
  // The edited row is looked up again as the top selected one.
  QListWidgetItem* row = TopSelectedRow(form->sources);
  OBSSceneItem item = RowSceneItem(row);
  auto* edit = qobject_cast<QLineEdit*>(editor);
  if (!item || !edit) return;
  const std::string text = edit->text().trimmed().toStdString();
  RenameListItem(this, form->sources, obs_sceneitem_get_source(item), text);
  // The edit took the row's widget away: it gets its visibility toggle back.
  SetupVisibilityItem(form->sources, row, item.Get());
}

void OBSBasic::OpenFilters() {
  OBSSceneItem item = RowSceneItem(TopSelectedRow(form->sources));
  if (!item) return;
  blog(LOG_INFO, "filters requested for '%s'", obs_source_get_name(obs_sceneitem_get_source(item)));
  CreateFiltersWindow(obs_sceneitem_get_source(item));
}

void OBSBasic::OpenSceneFilters() {
  OBSScene scene = GetCurrentScene();
  if (!scene) return;
  blog(LOG_INFO, "filters requested for '%s'", obs_source_get_name(obs_scene_get_source(scene)));
  CreateFiltersWindow(obs_scene_get_source(scene));
}

// ---- Transforms ------------------------------------------------------------------

void OBSBasic::ApplyToSelectedItems(bool (*change)(obs_scene_t*, obs_sceneitem_t*, void*), void* param) {
  // change sees every item of the current scene; each callback skips items that are not selected.
  OBSScene scene = GetCurrentScene();
  if (scene) obs_scene_enum_items(scene, change, param);
}

void OBSBasic::on_actionEditTransform_triggered() {
  // Closing the earlier window (deleted on close) leaves one transform window at a time; the host
  // is made once and shared by every later window.
  if (transformWindow) transformWindow->close();
  if (!transformHost) transformHost = std::make_shared<TransformWindowHost>(this);
  auto* window = new OBSBasicTransform(transformHost.get(), this);
  window->setAttribute(Qt::WA_DeleteOnClose, true);
  window->show();
  transformWindow = window;
}

void OBSBasic::on_actionResetTransform_triggered() { ApplyToSelectedItems(ResetSelected, nullptr); }

void OBSBasic::on_actionRotate90CW_triggered() {
  // The angle lives on this stack frame; obs_scene_enum_items runs the callbacks before it
  // returns, so the pointer stays valid throughout.
  float degrees = 90.0f;
  ApplyToSelectedItems(RotateSelected, &degrees);
}

void OBSBasic::on_actionRotate90CCW_triggered() {
  float degrees = -90.0f;
  ApplyToSelectedItems(RotateSelected, &degrees);
}

void OBSBasic::on_actionRotate180_triggered() {
  float degrees = 180.0f;
  ApplyToSelectedItems(RotateSelected, &degrees);
}

void OBSBasic::on_actionFlipHorizontal_triggered() {
  vec2 factor;
  // -1 on x mirrors left to right; the vertical flip below puts -1 on y.
  vec2_set(&factor, -1.0f, 1.0f);
  ApplyToSelectedItems(FlipSelected, &factor);
}

void OBSBasic::on_actionFlipVertical_triggered() {
  vec2 factor;
  vec2_set(&factor, 1.0f, -1.0f);
  ApplyToSelectedItems(FlipSelected, &factor);
}

void OBSBasic::on_actionFitToScreen_triggered() {
  obs_bounds_type type = OBS_BOUNDS_SCALE_INNER;
  ApplyToSelectedItems(BoundSelected, &type);
}

void OBSBasic::on_actionStretchToScreen_triggered() {
  obs_bounds_type type = OBS_BOUNDS_STRETCH;
  ApplyToSelectedItems(BoundSelected, &type);
}

void OBSBasic::on_actionCenterToScreen_triggered() { ApplyToSelectedItems(CenterSelected, nullptr); }

void OBSBasic::Nudge(int distance, MoveDir direction) {
  vec2 offset;
  // Canvas y grows downward, so up is negative y; any direction other than the three named ones
  // moves right.
  switch (direction) {
    case MoveDir::Up:
      vec2_set(&offset, 0.0f, float(-distance));
      break;
    case MoveDir::Down:
      vec2_set(&offset, 0.0f, float(distance));
      break;
    case MoveDir::Left:
      vec2_set(&offset, float(-distance), 0.0f);
      break;
    case MoveDir::Right:
    default:
      vec2_set(&offset, float(distance), 0.0f);
      break;
  }
  ApplyToSelectedItems(NudgeSelected, &offset);
}

// The arrow keys move the selection by one canvas pixel.
void OBSBasic::NudgeUp() { Nudge(1, MoveDir::Up); }
void OBSBasic::NudgeDown() { Nudge(1, MoveDir::Down); }
void OBSBasic::NudgeLeft() { Nudge(1, MoveDir::Left); }
void OBSBasic::NudgeRight() { Nudge(1, MoveDir::Right); }

// ---- Projectors ------------------------------------------------------------------

bool OBSBasic::OpenProjector(obs_source_t* source, int monitor) {
  // Indices outside 0..9 are refused before projectors is indexed.
  if (monitor < 0 || monitor > 9) {
    blog(LOG_WARNING, "projector refused: monitor index %d is out of range", monitor);
    return false;
  }
  // A projector already on this monitor is deleted and its slot cleared, so each monitor holds at
  // most one.
  if (projectors[monitor]) {
    delete projectors[monitor];
    projectors[monitor].clear();
  }
  auto* projector = new OBSProjector(this, source);
  // A failed Init is logged as a missing monitor; the new projector is deleted and the slot stays
  // empty.
  if (!projector->Init(monitor)) {
    blog(LOG_WARNING, "projector refused: there is no monitor %d", monitor);
    delete projector;
    return false;
  }
  projectors[monitor] = projector;
  const QRect g = projector->geometry();
  // A null source is logged as the main view.
  blog(LOG_INFO, "projector %d opened for '%s' at %d,%d %dx%d", monitor,
       source ? obs_source_get_name(source) : "(main view)", g.x(), g.y(), g.width(), g.height());
  return true;
}

int OBSBasic::SenderMonitor() const {
  QObject* action = sender();
  // The monitor index is the "monitor" property set on the scene-menu entries; with no sender, -1
  // is refused by OpenProjector, and an action without the property gives 0.
  return action ? action->property("monitor").toInt() : -1;
}

void OBSBasic::OpenSceneProjector() {
  OBSScene scene = GetCurrentScene();
  if (scene) OpenProjector(obs_scene_get_source(scene), SenderMonitor());
}

void OBSBasic::OpenSourceProjector() {
  OBSSceneItem item = RowSceneItem(TopSelectedRow(form->sources));
  if (item) OpenProjector(obs_sceneitem_get_source(item), SenderMonitor());
}

void OBSBasic::OpenPreviewProjector() { OpenProjector(nullptr, SenderMonitor()); }

// ---- Windows and folders ---------------------------------------------------------

void OBSBasic::on_action_Settings_triggered() {
  // A new window at each opening, destroyed when its modal run returns.
  auto* settings = new OBSBasicSettings(this);
  settings->exec();
  delete settings;
}

void OBSBasic::on_settingsButton_clicked() { on_action_Settings_triggered(); }

// What the settings window needs of the application.
config_t* OBSBasic::SettingsGlobalConfig() const { return App()->GlobalConfig(); }
std::string OBSBasic::CurrentLocale() const { return App()->GetLocale(); }
const char* OBSBasic::InputAudioSource() const { return App()->InputAudioSource(); }
const char* OBSBasic::OutputAudioSource() const { return App()->OutputAudioSource(); }
std::string OBSBasic::CurrentTheme() const { return App()->GetTheme(); }
// The theme name goes with an empty second argument.
bool OBSBasic::ApplyTheme(const std::string& name) { return App()->SetTheme(name, std::string()); }

void OBSBasic::on_actionAdvAudioProperties_triggered() {
  // At most one advanced audio window: a second request raises the open one.
  if (advAudioWindow) {
    advAudioWindow->raise();
    return;
  }
  auto* window = new OBSBasicAdvAudio(this);
  window->setAttribute(Qt::WA_DeleteOnClose, true);
  // The guarded pointer clears itself. No slot of this window may run from the
  // child's destroyed signal: when the main window goes first, its children
  // are deleted by the QWidget base after this object's own parts are gone.
  window->show();
  advAudioWindow = window;
}

void OBSBasic::on_advAudioProps_clicked() { on_actionAdvAudioProperties_triggered(); }
// Clears the guard once the window is destroyed.
void OBSBasic::on_advAudioProps_destroyed() { advAudioWindow.clear(); }

QString OBSBasic::RecordingFolder() const {
  const char* mode = config_get_string(profileConfig, "Output", "Mode");
  // The path comes from AdvOut when the output mode is "Advanced", otherwise from SimpleOutput; a
  // missing value gives an empty string.
  const bool advanced = mode && strcmp(mode, "Advanced") == 0;
  const char* path = advanced ? config_get_string(profileConfig, "AdvOut", "RecFilePath")
                              : config_get_string(profileConfig, "SimpleOutput", "FilePath");
  return QString::fromUtf8(path ? path : "");
}

void OBSBasic::OpenFolder(const QString& path) {
  blog(LOG_INFO, "opening folder %s", path.toUtf8().constData());
  // The path is turned into a local file URL for the desktop to open.
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void OBSBasic::on_actionShow_Recordings_triggered() { OpenFolder(RecordingFolder()); }

void OBSBasic::on_actionRemux_triggered() {
  // The UTF-8 bytes are held in a local so constData stays valid while the modal remux dialog
  // runs.
  const QByteArray path = RecordingFolder().toUtf8();
  OBSRemux remux(path.constData(), this);
  remux.exec();
}

void OBSBasic::on_actionShowLogs_triggered() {
  char path[512];
  // A positive result from GetConfigPath means the path was built; otherwise no folder is opened.
  if (GetConfigPath(path, sizeof(path), "brisko/logs") > 0) OpenFolder(QString::fromUtf8(path));
}

void OBSBasic::on_actionViewCurrentLog_triggered() {
  char path[512];
  const char* log = App()->GetCurrentLog();
  // With no current log file there is nothing to open.
  if (!log || !*log) return;
  const std::string name = std::string("brisko/logs/") + log;
  if (GetConfigPath(path, sizeof(path), name.c_str()) > 0) OpenFolder(QString::fromUtf8(path));
}

void OBSBasic::on_actionShowSettingsFolder_triggered() {
  char path[512];
  if (GetConfigPath(path, sizeof(path), "brisko") > 0) OpenFolder(QString::fromUtf8(path));
}

void OBSBasic::on_actionShowProfileFolder_triggered() {
  char path[512];
  // A non-positive result opens nothing.
  if (GetProfilePath(path, sizeof(path), "") > 0) OpenFolder(QString::fromUtf8(path));
}

void OBSBasic::on_actionAlwaysOnTop_triggered() {
  CloseDialogs();
  // Open dialogs are closed first, and the toggle runs from the event loop after this trigger
  // returns; invoking it by name needs ToggleAlwaysOnTop to be a slot or invokable.
  QMetaObject::invokeMethod(this, "ToggleAlwaysOnTop", Qt::QueuedConnection);
}

void OBSBasic::ToggleAlwaysOnTop() {
  // The new state is the opposite of the window's actual state, and the action's check mark is set
  // to match.
  const bool top = !IsAlwaysOnTop(this);
  form->actionAlwaysOnTop->setChecked(top);
  SetAlwaysOnTop(this, top);
  // The window is shown again after its top-most state has changed.
  show();
}

// Switches the preview display to the opposite of previewShown.
void OBSBasic::TogglePreview() { EnablePreviewDisplay(!previewShown); }

void OBSBasic::resizeEvent(QResizeEvent* event) {
  // The tips and the share-and-start guide point at places that move: they
  // go (the guide is not remembered as seen).
  HideLiveTips();
  HideShareAndStartGuide(false);
  // false asks for an unforced placement of the remote window.
  AdjustRemoteWindow(false);
  OBSMainWindow::resizeEvent(event);
#ifdef SORVI_LIVE_BUILD
  AdjustPreviewControls();
#endif
}
