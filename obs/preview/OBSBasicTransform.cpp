/*
 * Keeps a transform dialog in step with one selected scene item and writes the edits of its
 * controls back to that item. libobs signals (channel change, item transform, remove, select,
 * deselect) arrive on libobs threads; they compare against itemPtr, an atomic copy of the current
 * item, and hand the actual switch to the UI thread through SetItem or a queued call.
 * RefreshControls fills the controls with ignoreItemChange set so the change slots don't write
 * back, and OnControlChanged writes with ignoreTransformSignal set so its own transform signal
 * doesn't trigger a refresh.
 */
#include "OBSBasicTransform.h"

#include "ObsMetaTypes.h"
#include "PreviewHost.h"
#include "WidgetsHost.h"
#include "base/happens_before.h"
#include "ui_OBSBasicTransform.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Combo-box index to alignment flags, row by row in a 3x3 grid: index 0 top-left, 4 centre, 8
// bottom-right.
const uint32_t OBSBasicTransform::kIndexToAlign[9] = {
    OBS_ALIGN_TOP | OBS_ALIGN_LEFT,    OBS_ALIGN_TOP,    OBS_ALIGN_TOP | OBS_ALIGN_RIGHT,
    OBS_ALIGN_LEFT,                    OBS_ALIGN_CENTER, OBS_ALIGN_RIGHT,
    OBS_ALIGN_BOTTOM | OBS_ALIGN_LEFT, OBS_ALIGN_BOTTOM, OBS_ALIGN_BOTTOM | OBS_ALIGN_RIGHT,
};

// Inverse lookup for the align combos; a value above 10 gives index 0.
int OBSBasicTransform::AlignToIndex(uint32_t alignment) {
  static const int table[11] = {4, 3, 5, 0, 1, 0, 2, 0, 7, 6, 8};
  return alignment <= 10 ? table[alignment] : 0;
}

OBSBasicTransform::OBSBasicTransform(IPreviewHost* mainWindow, QWidget* parent)
    : QDialog(parent), ui(new Ui_OBSBasicTransform), main(mainWindow) {
  RegisterObsMetaTypes();
  ui->setupUi(this);

  HookWidget(ui->positionX, SIGNAL(valueChanged(double)), SLOT(OnControlChanged()));
  HookWidget(ui->positionY, SIGNAL(valueChanged(double)), SLOT(OnControlChanged()));
  HookWidget(ui->rotation, SIGNAL(valueChanged(double)), SLOT(OnControlChanged()));
  HookWidget(ui->sizeX, SIGNAL(valueChanged(double)), SLOT(OnControlChanged()));
  HookWidget(ui->sizeY, SIGNAL(valueChanged(double)), SLOT(OnControlChanged()));
  HookWidget(ui->align, SIGNAL(currentIndexChanged(int)), SLOT(OnControlChanged()));
  HookWidget(ui->boundsType, SIGNAL(currentIndexChanged(int)), SLOT(OnBoundsType(int)));
  HookWidget(ui->boundsAlign, SIGNAL(currentIndexChanged(int)), SLOT(OnControlChanged()));
  HookWidget(ui->boundsWidth, SIGNAL(valueChanged(double)), SLOT(OnControlChanged()));
  HookWidget(ui->boundsHeight, SIGNAL(valueChanged(double)), SLOT(OnControlChanged()));

  InstallShortcutFilter(this);

  // Without a host, the dialog starts with no scene and no item, and SetItemQt disables it.
  OBSScene scene = main ? main->GetCurrentScene() : OBSScene();
  SetScene(scene);
  SetItem(FirstSelectedItem(scene));

  // Follows the output source of channel 0 so the dialog tracks scene switches.
  channelChangeSignal.Connect(obs_get_signal_handler(), "channel_change", OBSChannelChanged, this);
}

// Disconnects every signal before the object goes; SetScene with a null scene only disconnects.
OBSBasicTransform::~OBSBasicTransform() {
  channelChangeSignal.Disconnect();
  SetScene(OBSScene());
}

void OBSBasicTransform::HookWidget(QWidget* widget, const char* signal, const char* slot) {
  QObject::connect(widget, signal, this, slot);
}

// Stops the walk at the first selected item.
bool OBSBasicTransform::FirstSelectedItemCallback(obs_scene_t*, obs_sceneitem_t* item,
                                                  void* param) {
  if (!obs_sceneitem_selected(item))
    return true;
  *static_cast<OBSSceneItem*>(param) = item;
  return false;
}

OBSSceneItem OBSBasicTransform::FirstSelectedItem(obs_scene_t* scene) {
  OBSSceneItem result;
  if (scene)
    obs_scene_enum_items(scene, FirstSelectedItemCallback, &result);
  return result;
}

// The mutex keeps a reconnect from channel_change on a libobs thread from overlapping one on the
// UI thread; the old scene's signals are always dropped, even when no new scene is given.
void OBSBasicTransform::SetScene(OBSScene scene) {
  std::lock_guard<std::mutex> lock(sceneSignalsMutex);
  transformSignal.Disconnect();
  removeSignal.Disconnect();
  selectSignal.Disconnect();
  deselectSignal.Disconnect();
  if (!scene)
    return;
  signal_handler_t* handler = obs_source_get_signal_handler(obs_scene_get_source(scene));
  transformSignal.Connect(handler, "item_transform", OBSSceneItemTransform, this);
  removeSignal.Connect(handler, "item_remove", OBSSceneItemRemoved, this);
  selectSignal.Connect(handler, "item_select", OBSSceneItemSelect, this);
  deselectSignal.Connect(handler, "item_deselect", OBSSceneItemDeselect, this);
}

void OBSBasicTransform::SetItem(OBSSceneItem newItem) {
  // Compared on libobs threads before the UI thread takes it over.
  itemPtr = newItem.Get();
  // Through Qt's posted-event queue from libobs threads, hence the marks.
  QMetaObject::invokeMethod(this, base::HandedOver([this, newItem] { SetItemQt(newItem); }));
}

// UI-thread half of SetItem: keeps a reference, refreshes the controls, and disables the dialog
// while there is no item.
void OBSBasicTransform::SetItemQt(OBSSceneItem newItem) {
  item = newItem;
  itemPtr = item.Get();
  if (item)
    RefreshControls();
  setEnabled(bool(item));
}

// Only channel 0 counts; a source that is not a scene gives a null scene, which detaches the
// dialog.
void OBSBasicTransform::OBSChannelChanged(void* param, calldata_t* data) {
  auto* window = static_cast<OBSBasicTransform*>(param);
  const int channel = int(calldata_int(data, "channel"));
  if (channel != 0)
    return;
  obs_source_t* source = static_cast<obs_source_t*>(calldata_ptr(data, "source"));
  OBSScene scene = source ? obs_scene_from_source(source) : nullptr;
  window->SetScene(scene);
  window->SetItem(FirstSelectedItem(scene));
}

// Refreshes only for the shown item, and not while OnControlChanged is writing its own change.
void OBSBasicTransform::OBSSceneItemTransform(void* param, calldata_t* data) {
  auto* window = static_cast<OBSBasicTransform*>(param);
  auto* changed = static_cast<obs_sceneitem_t*>(calldata_ptr(data, "item"));
  if (changed == window->itemPtr.load() && !window->ignoreTransformSignal)
    QMetaObject::invokeMethod(window, "RefreshControls");
}

// When the shown item is removed, the first other selected item takes its place, or none.
void OBSBasicTransform::OBSSceneItemRemoved(void* param, calldata_t* data) {
  auto* window = static_cast<OBSBasicTransform*>(param);
  auto* scene = static_cast<obs_scene_t*>(calldata_ptr(data, "scene"));
  auto* removed = static_cast<obs_sceneitem_t*>(calldata_ptr(data, "item"));
  if (removed == window->itemPtr.load()) {
    // The removed item is still selected while libobs announces its removal.
    OBSSceneItem next;
    std::pair<obs_sceneitem_t*, OBSSceneItem*> context(removed, &next);
    obs_scene_enum_items(
        scene,
        [](obs_scene_t*, obs_sceneitem_t* item, void* p) {
          auto* ctx = static_cast<std::pair<obs_sceneitem_t*, OBSSceneItem*>*>(p);
          if (item == ctx->first || !obs_sceneitem_selected(item))
            return true;
          *ctx->second = item;
          return false;
        },
        &context);
    window->SetItem(next);
  }
}

// A newly selected item replaces the shown one.
void OBSBasicTransform::OBSSceneItemSelect(void* param, calldata_t* data) {
  auto* window = static_cast<OBSBasicTransform*>(param);
  auto* selected = static_cast<obs_sceneitem_t*>(calldata_ptr(data, "item"));
  if (selected != window->itemPtr.load())
    window->SetItem(OBSSceneItem(selected));
}

void OBSBasicTransform::OBSSceneItemDeselect(void* param, calldata_t* data) {
  auto* window = static_cast<OBSBasicTransform*>(param);
  auto* scene = static_cast<obs_scene_t*>(calldata_ptr(data, "scene"));
  auto* deselected = static_cast<obs_sceneitem_t*>(calldata_ptr(data, "item"));
  if (deselected != window->itemPtr.load())
    return;
  // libobs runs this holding the signal's lock, and raises the signal under
  // the scene's lock too (the main window selects an item it is told of
  // inside an atomic update of the scene). Looking for the next selected item
  // here would take the scene's lock under the signal's: it is looked for on
  // the UI loop instead, unless another item was taken meanwhile.
  OBSScene held(scene);
  // held keeps the scene referenced until the queued call runs; the re-check of itemPtr leaves
  // alone any item taken in the meantime.
  QMetaObject::invokeMethod(
      window,
      base::HandedOver([window, held, deselected] {
        if (window->itemPtr.load() == deselected)
          window->SetItemQt(FirstSelectedItem(held));
      }),
      Qt::QueuedConnection);
}

void OBSBasicTransform::RefreshControls() {
  if (!item)
    return;
  obs_transform_info info;
  obs_sceneitem_get_info(item, &info);
  obs_source_t* source = obs_sceneitem_get_source(item);
  const float width = float(obs_source_get_width(source));
  const float height = float(obs_source_get_height(source));

  // Set while the controls are filled so their change signals don't write back half-updated
  // values.
  ignoreItemChange = true;
  ui->positionX->setValue(info.pos.x);
  ui->positionY->setValue(info.pos.y);
  ui->rotation->setValue(info.rot);
  ui->sizeX->setValue(width * info.scale.x);
  ui->sizeY->setValue(height * info.scale.y);
  ui->align->setCurrentIndex(AlignToIndex(info.alignment));
  // The bounds combo's index is the obs_bounds_type value.
  ui->boundsType->setCurrentIndex(int(info.bounds_type));
  ui->boundsAlign->setCurrentIndex(AlignToIndex(info.bounds_alignment));
  ui->boundsWidth->setValue(info.bounds.x);
  ui->boundsHeight->setValue(info.bounds.y);
  ignoreItemChange = false;
}

void OBSBasicTransform::OnBoundsType(int index) {
  // -1 arrives while the combo is cleared.
  if (index == -1)
    return;
  const bool enable = index != int(OBS_BOUNDS_NONE);
  ui->boundsAlign->setEnabled(enable);
  ui->boundsWidth->setEnabled(enable);
  ui->boundsHeight->setEnabled(enable);

  // Only when the item has no bounds yet, and not during RefreshControls.
  if (!ignoreItemChange && item && obs_sceneitem_get_bounds_type(item) == OBS_BOUNDS_NONE) {
    obs_source_t* source = obs_sceneitem_get_source(item);
    // Leaving "none" starts from the source's own size (edits held until both are set).
    ignoreItemChange = true;
    ui->boundsWidth->setValue(double(obs_source_get_width(source)));
    ui->boundsHeight->setValue(double(obs_source_get_height(source)));
    ignoreItemChange = false;
  }
  OnControlChanged();
}

// Rebuilds the whole transform from the controls and writes it; size fields become scale, e.g. 960
// on a 1920-wide source gives 0.5.
void OBSBasicTransform::OnControlChanged() {
  if (ignoreItemChange || !item)
    return;
  obs_source_t* source = obs_sceneitem_get_source(item);
  const double width = double(obs_source_get_width(source));
  const double height = double(obs_source_get_height(source));

  obs_transform_info oldInfo;
  obs_sceneitem_get_info(item, &oldInfo);

  obs_transform_info info = {};
  vec2_set(&info.pos, float(ui->positionX->value()), float(ui->positionY->value()));
  info.rot = float(ui->rotation->value());
  // A source without width or height keeps its scale in that direction.
  info.scale.x = width > 0.0 ? float(ui->sizeX->value() / width) : oldInfo.scale.x;
  info.scale.y = height > 0.0 ? float(ui->sizeY->value() / height) : oldInfo.scale.y;
  // A combo with no current item (-1) counts as index 0.
  info.alignment = kIndexToAlign[std::max(0, ui->align->currentIndex())];
  info.bounds_type = obs_bounds_type(std::max(0, ui->boundsType->currentIndex()));
  info.bounds_alignment = kIndexToAlign[std::max(0, ui->boundsAlign->currentIndex())];
  vec2_set(&info.bounds, float(ui->boundsWidth->value()), float(ui->boundsHeight->value()));

  // Raised around the write so OBSSceneItemTransform skips the refresh for this change.
  ignoreTransformSignal = true;
  obs_sceneitem_set_info(item, &info);
  ignoreTransformSignal = false;
}
