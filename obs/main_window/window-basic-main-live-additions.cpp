// Operations the live-only window adds to the main window that do not need
// its form: the registry of dialogs kept above the preview overlay, the
// preview's edit switch and the mirror / fit / original-size transforms of
// the selected scene items. Built into both programs. UI thread only.
#include <QListWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <graphics/matrix4.h>
#include <graphics/vec2.h>
#include <graphics/vec3.h>

#include "OBSBasicPreview.h"
#include "obs/base/switches.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {

// Top-left corner of an item's bounding box: the minimum over the four
// corners of the unit square under the item's box transform.
vec2 BoxTopLeft(obs_sceneitem_t* item) {
  // The setters leave the transform to the next video tick: bring it up to date.
  obs_sceneitem_force_update_transform(item);
  matrix4 box;
  obs_sceneitem_get_box_transform(item, &box);
  vec2 result;
  vec2_set(&result, M_INFINITE, M_INFINITE);
  for (const auto& corner : {std::pair<float, float>{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
    vec3 point;
    vec3_set(&point, corner.first, corner.second, 0.0f);
    vec3_transform(&point, &point, &box);
    result.x = std::min(result.x, point.x);
    result.y = std::min(result.y, point.y);
  }
  return result;
}

// Moves the item by old - new corner, so its bounding box keeps `before`.
void KeepTopLeft(obs_sceneitem_t* item, const vec2& before) {
  const vec2 after = BoxTopLeft(item);
  vec2 pos;
  obs_sceneitem_get_pos(item, &pos);
  pos.x += before.x - after.x;
  pos.y += before.y - after.y;
  obs_sceneitem_set_pos(item, &pos);
}

}  // namespace

void OBSBasic::AddTopLevelControl(QWidget* widget) {
  if (!widget) return;
  topLevelControls.emplace(widget, QPointer<QWidget>(widget));
}

void OBSBasic::RemoveTopLevelControl(QWidget* widget) {
  topLevelControls.erase(widget);
  // Whether or not the widget was registered.
  if (QWidget* overlay = PreviewControlsWindow()) overlay->setVisible(true);
}

bool OBSBasic::HaveTopLevelControls() const { return !topLevelControls.empty(); }

void OBSBasic::ProcessTopLevelControls() {
  // Ascending address order (the map's order); an entry whose dialog is gone
  // is skipped.
  for (auto& entry : topLevelControls) {
    if (QWidget* widget = entry.second.data()) SetAlwaysOnTop(widget, true, false);
  }
}

void OBSBasic::SetPreviewAllowModify(bool allow) {
  if (form && form->preview) form->preview->SetAllowModify(allow);
}

void OBSBasic::RoateCurrentSoure(bool horizontal, bool vertical) {
  const float fx = horizontal ? -1.0f : 1.0f;
  const float fy = vertical ? -1.0f : 1.0f;
  if (!form->scenes->currentItem()) return;
  OBSScene scene = GetCurrentScene();
  if (!scene) return;
  struct Factors {
    float x, y;
  } factors{fx, fy};
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        if (!obs_sceneitem_selected(item)) return true;
        const auto* f = static_cast<Factors*>(param);
        const vec2 before = BoxTopLeft(item);
        vec2 scale;
        obs_sceneitem_get_scale(item, &scale);
        scale.x *= f->x;
        scale.y *= f->y;
        obs_sceneitem_set_scale(item, &scale);
        KeepTopLeft(item, before);
        return true;
      },
      &factors);
}

void OBSBasic::FitSourceToScreen() { on_actionFitToScreen_triggered(); }

void OBSBasic::on_actionOriginalSize_triggered() {
  if (!form->scenes->currentItem()) return;
  OBSScene scene = GetCurrentScene();
  if (!scene) return;
  obs_video_info ovi{};
  if (!obs_get_video_info(&ovi)) return;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        if (!obs_sceneitem_selected(item)) return true;
        const auto* video = static_cast<obs_video_info*>(param);
        const float halfW = float(video->base_width) / 2.0f;
        const float halfH = float(video->base_height) / 2.0f;
        obs_transform_info info{};
        vec2_set(&info.pos, 0.0f, 0.0f);
        info.rot = 0.0f;
        vec2_set(&info.scale, 0.5f, 0.5f);
        info.alignment = OBS_ALIGN_CENTER;
        info.bounds_type = OBS_BOUNDS_SCALE_INNER;
        info.bounds_alignment = OBS_ALIGN_CENTER;
        vec2_set(&info.bounds, halfW, halfH);
        obs_sceneitem_set_info(item, &info);
        // The bounding box (halfW x halfH) centred on the canvas centre:
        // its top-left corner at a quarter of the canvas.
        vec2 target;
        vec2_set(&target, halfW - halfW / 2.0f, halfH - halfH / 2.0f);
        KeepTopLeft(item, target);
        return true;
      },
      &ovi);
}

void OBSBasic::UpdateNetworkWidget(int state, int kbps) { UpdateNetworkWidget(NetWorkStatus(state), kbps); }

bool OBSBasic::IsPublicLive() const {
  return switches::LiveType() == 2;
}

#ifndef SORVI_LIVE_BUILD
// The studio form has no network pop-up.
void OBSBasic::UpdateNetworkWidget(NetWorkStatus, int) {}
HoverNetworkWidget* OBSBasic::NetworkWidget() const { return nullptr; }
void OBSBasic::InitNetworkWidget() {}
#endif
