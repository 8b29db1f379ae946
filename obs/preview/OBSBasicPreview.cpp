/*
 * Edits the current scene in the preview with the mouse and draws the selection over it. Press,
 * move and release events share member state: the press records the canvas point, any grabbed
 * stretch handle and whether it landed on a selection. Moves then either stretch the grabbed item
 * through a pair of item-space matrices or shift every selected item, and both snap to the canvas
 * edges unless Control is held. A release without a drag becomes a click selection. Scale, origin,
 * pixel ratio and allow-modify come from the host's PreviewState, or from ownState when no host
 * exists, and drawing reuses two line-strip buffers.
 */
#include "OBSBasicPreview.h"

#include "PreviewHost.h"
#include "PreviewRender.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <graphics/graphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// kHandleRadius is the hit distance in widget pixels around a handle; kHandleSize is half the side
// of a drawn handle square.
constexpr float kHandleRadius = 7.5f;
constexpr float kHandleSize = 5.0f;
// kSnapDistance is divided by the preview scale into canvas units; kSnapEpsilon makes a near-zero
// left or top offset count as "no snap yet".
constexpr float kSnapDistance = 10.0f;
constexpr float kSnapEpsilon = 0.0001f;
constexpr float kReversibleTolerance = 0.01f;
constexpr float kDegToRad = 0.017453292f;

// One handle: its point in the item's unit box, the handle value and the cursor shown over it.
struct HandleSpot {
  float x, y;
  ItemHandle handle;
  Qt::CursorShape cursor;
};

// The eight handles in unit-box coordinates, (0,0) being the box's top-left and (1,1) its
// bottom-right; opposite corners share a diagonal cursor.
const HandleSpot kHandles[] = {
    {0.0f, 0.0f, ItemHandle::TopLeft, Qt::SizeFDiagCursor},
    {0.5f, 0.0f, ItemHandle::TopCenter, Qt::SizeVerCursor},
    {1.0f, 0.0f, ItemHandle::TopRight, Qt::SizeBDiagCursor},
    {0.0f, 0.5f, ItemHandle::CenterLeft, Qt::SizeHorCursor},
    {1.0f, 0.5f, ItemHandle::CenterRight, Qt::SizeHorCursor},
    {0.0f, 1.0f, ItemHandle::BottomLeft, Qt::SizeBDiagCursor},
    {0.5f, 1.0f, ItemHandle::BottomCenter, Qt::SizeVerCursor},
    {1.0f, 1.0f, ItemHandle::BottomRight, Qt::SizeFDiagCursor},
};

// True when any of the given alignment bits is part of the handle, e.g. TopLeft has both the top
// and the left bit.
bool HasBit(ItemHandle handle, uint32_t bit) { return (uint32_t(handle) & bit) != 0; }

// Null when no host is installed, so every scene walk below quietly does nothing.
OBSScene CurrentScene() {
  IPreviewHost* host = PreviewHost();
  return host ? host->GetCurrentScene() : OBSScene();
}

// Base (canvas) resolution, or 0x0 while libobs has no video set up.
vec2 CanvasSize() {
  obs_video_info ovi;
  vec2 size;
  if (obs_get_video_info(&ovi))
    vec2_set(&size, float(ovi.base_width), float(ovi.base_height));
  else
    vec2_zero(&size);
  return size;
}

// Items whose source has no video output have no box to hit or draw.
bool HasVideo(obs_sceneitem_t* item) {
  obs_source_t* source = obs_sceneitem_get_source(item);
  return (obs_source_get_output_flags(source) & OBS_SOURCE_VIDEO) != 0;
}

// Maps the point (x, y, 0) through m, e.g. a unit-box corner to canvas coordinates.
vec3 Transformed(float x, float y, const matrix4& m) {
  vec3 v;
  vec3_set(&v, x, y, 0.0f);
  vec3_transform(&v, &v, &m);
  return v;
}

// p mapped into the item's unit box and back lands on itself.
bool CloseFloat(float a, float b) { return std::fabs(a - b) <= kReversibleTolerance; }

// Round-trips p through the inverse and back; a drift above kReversibleTolerance in x or y marks
// an inverse too imprecise to trust for hit testing.
bool Reversible(const vec3& p, const matrix4& transform, const matrix4& inverse) {
  vec3 unit, back;
  vec3_transform(&unit, &p, &inverse);
  vec3_transform(&back, &unit, &transform);
  return CloseFloat(p.x, back.x) && CloseFloat(p.y, back.y);
}

// Fails when matrix4_inv fails or when any of the 16 entries of the result is NaN or infinite, as
// a nearly collapsed box can produce.
bool Invert(const matrix4& transform, matrix4& inverse) {
  if (!matrix4_inv(&inverse, &transform))
    return false;
  for (const float* f = &inverse.x.x; f < &inverse.x.x + 16; ++f)
    if (!std::isfinite(*f))
      return false;
  return true;
}

// State of one hit test: the canvas point, whether to pick the item enumerated before a selected
// hit, and the best hit so far.
struct HitData {
  vec2 pos;
  bool selectBelow;
  OBSSceneItem item;
};

// Scene-walk callback: a point hits an item when, mapped into its unit box, it lies in [0,1] on
// both axes. Every hit overwrites data->item, so the last hit in enumeration order wins unless
// selectBelow stops the walk.
bool FindItemAtPos(obs_scene_t*, obs_sceneitem_t* item, void* param) {
  auto* data = static_cast<HitData*>(param);
  if (!HasVideo(item))
    return true;
  matrix4 transform, inverse;
  obs_sceneitem_get_box_transform(item, &transform);
  if (!Invert(transform, inverse))
    return true;
  vec3 pos;
  vec3_set(&pos, data->pos.x, data->pos.y, 0.0f);
  vec3 unit;
  vec3_transform(&unit, &pos, &inverse);
  if (!Reversible(pos, transform, inverse))
    return true;
  if (unit.x < 0.0f || unit.x > 1.0f || unit.y < 0.0f || unit.y > 1.0f)
    return true;

  // With selectBelow, reaching a selected item that is hit returns the previous hit (if any) and
  // stops; with none yet, the rule is dropped and later hits win as usual.
  if (data->selectBelow && obs_sceneitem_selected(item)) {
    if (data->item)
      return false;
    data->selectBelow = false;
  }
  data->item = item;
  return true;
}

}  // namespace

// Mouse tracking delivers moves without a pressed button, which the handle cursors need.
OBSBasicPreview::OBSBasicPreview(QWidget* parent, Qt::WindowFlags flags)
    : OBSQTDisplay(parent, flags, 0xF8F8F8) {
  setAttribute(Qt::WA_MouseTracking, true);

  // A main window builds its preview before libobs has video; the buffers are
  // then made by the first draw.
  obs_enter_graphics();
  if (gs_get_context())
    CreateBuffers();
  obs_leave_graphics();
}

// Unit-square outline as a closed line strip (five vertices, the last repeating the first), later
// scaled by each item's box transform.
void OBSBasicPreview::CreateBuffers() {
  gs_render_start(true);
  gs_vertex2f(0.0f, 0.0f);
  gs_vertex2f(1.0f, 0.0f);
  gs_vertex2f(1.0f, 1.0f);
  gs_vertex2f(0.0f, 1.0f);
  gs_vertex2f(0.0f, 0.0f);
  boxOutline = gs_render_save();

  // Square centred on the origin from -1 to 1, so a translate to a handle point and a scale by
  // kHandleSize draw a square of side 2 * kHandleSize around it.
  gs_render_start(true);
  gs_vertex2f(-1.0f, -1.0f);
  gs_vertex2f(1.0f, -1.0f);
  gs_vertex2f(1.0f, 1.0f);
  gs_vertex2f(-1.0f, 1.0f);
  gs_vertex2f(-1.0f, -1.0f);
  handleSquare = gs_render_save();
}

OBSBasicPreview::~OBSBasicPreview() {
  // The graphics thread stops drawing this preview before its buffers go.
  if (obs_display_t* display = GetDisplay())
    obs_display_remove_draw_callback(display, RenderPreview, this);
  obs_enter_graphics();
  gs_vertexbuffer_destroy(boxOutline);
  gs_vertexbuffer_destroy(handleSquare);
  obs_leave_graphics();
}

// The host's shared state when a host exists, otherwise this widget's own; both overloads must
// choose the same way.
PreviewState& OBSBasicPreview::State() {
  IPreviewHost* host = PreviewHost();
  return host ? host->State() : ownState;
}

const PreviewState& OBSBasicPreview::State() const {
  IPreviewHost* host = PreviewHost();
  return host ? host->State() : ownState;
}

PreviewGeometry OBSBasicPreview::Geometry() const { return State().Get(); }

void OBSBasicPreview::SetAllowModify(bool allow) { State().SetAllowModify(allow); }

bool OBSBasicPreview::IsAllowModify() const { return Geometry().allowModify; }

// Widget position to canvas units: remove the origin (device pixels) in logical pixels, then scale
// by ratio / scale. E.g. x=150, originX=100, ratio 2, scale 1: (150 - 50) * 2 = 200. A scale of
// zero or less uses factor 1.
vec2 OBSBasicPreview::GetMouseEventPos(QMouseEvent* event) const {
  const PreviewGeometry g = Geometry();
  const float pixelRatio = float(g.devicePixelRatio);
  const float scale = g.scale > 0.0f ? pixelRatio / g.scale : 1.0f;
  vec2 pos;
  vec2_set(&pos, (float(event->x()) - float(g.originX) / pixelRatio) * scale,
           (float(event->y()) - float(g.originY) / pixelRatio) * scale);
  return pos;
}

// Null without a scene or without any hit; see FindItemAtPos for the selectBelow rule.
OBSSceneItem OBSBasicPreview::GetItemAtPos(const vec2& pos, bool selectBelow) const {
  OBSScene scene = CurrentScene();
  if (!scene)
    return OBSSceneItem();
  HitData data;
  data.pos = pos;
  data.selectBelow = selectBelow;
  obs_scene_enum_items(scene, FindItemAtPos, &data);
  return data.item;
}

// Stops at the first selected video item whose unit box holds pos; unlike FindItemAtPos, no
// round-trip check is made.
bool OBSBasicPreview::SelectedAtPos(const vec2& pos) const {
  OBSScene scene = CurrentScene();
  if (!scene)
    return false;
  struct Data {
    vec2 pos;
    bool found;
  } data{pos, false};
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        auto* d = static_cast<Data*>(param);
        if (!obs_sceneitem_selected(item) || !HasVideo(item))
          return true;
        matrix4 transform, inverse;
        obs_sceneitem_get_box_transform(item, &transform);
        if (!Invert(transform, inverse))
          return true;
        vec3 unit;
        vec3_set(&unit, d->pos.x, d->pos.y, 0.0f);
        vec3_transform(&unit, &unit, &inverse);
        if (unit.x >= 0.0f && unit.x <= 1.0f && unit.y >= 0.0f && unit.y <= 1.0f) {
          d->found = true;
          return false;
        }
        return true;
      },
      &data);
  return data.found;
}

// The first selected item in enumeration order, or null.
OBSSceneItem OBSBasicPreview::GetSelectedItem() const {
  OBSScene scene = CurrentScene();
  if (!scene)
    return OBSSceneItem();
  OBSSceneItem result;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        if (!obs_sceneitem_selected(item))
          return true;
        *static_cast<OBSSceneItem*>(param) = item;
        return false;
      },
      &result);
  return result;
}

// Selects the item under pos (preferring the one before a selected hit) and deselects every other
// item; a click on empty canvas deselects all, because no item equals a null target.
void OBSBasicPreview::DoSelect(const vec2& pos) {
  OBSScene scene = CurrentScene();
  if (!scene)
    return;
  OBSSceneItem target = GetItemAtPos(pos, true);
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        obs_sceneitem_select(item, item == static_cast<obs_sceneitem_t*>(param));
        return true;
      },
      target.Get());
}

// Toggles only the hit item and leaves the rest of the selection as it is; a miss changes nothing.
void OBSBasicPreview::DoCtrlSelect(const vec2& pos) {
  OBSSceneItem target = GetItemAtPos(pos, false);
  if (target)
    obs_sceneitem_select(target, !obs_sceneitem_selected(target));
}

// Control at the time of the mouse event decides between toggling and single selection.
void OBSBasicPreview::ProcessClick(const vec2& pos) {
  if (eventModifiers & Qt::ControlModifier)
    DoCtrlSelect(pos);
  else
    DoSelect(pos);
}

// Finds the handle under pos (relative to the origin, in widget pixels) and prepares handleItem,
// handleKind, handleItemSize and both stretch matrices; without a hit, handleItem ends up null.
void OBSBasicPreview::GetStretchHandleData(const vec2& pos) {
  OBSScene scene = CurrentScene();
  if (!scene)
    return;
  const PreviewGeometry g = Geometry();
  // Scale turns canvas units into widget pixels, so handle points and pos share units.
  struct Data {
    vec2 pos;
    float scale;
    OBSSceneItem item;
    ItemHandle handle;
  } data{pos, g.scale / float(g.devicePixelRatio), OBSSceneItem(), ItemHandle::None};

  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        auto* d = static_cast<Data*>(param);
        if (!obs_sceneitem_selected(item))
          return true;
        matrix4 transform;
        obs_sceneitem_get_box_transform(item, &transform);
        // Within one item the nearest handle under kHandleRadius wins.
        float closest = kHandleRadius;
        ItemHandle found = ItemHandle::None;
        for (const HandleSpot& spot : kHandles) {
          vec3 p = Transformed(spot.x, spot.y, transform);
          vec3_mulf(&p, &p, d->scale);
          const float dist = std::hypot(p.x - d->pos.x, p.y - d->pos.y);
          if (dist < kHandleRadius && dist < closest) {
            closest = dist;
            found = spot.handle;
          }
        }
        // A handle hit on a selected item enumerated later replaces an earlier one.
        if (found != ItemHandle::None) {
          d->item = item;
          d->handle = found;
        }
        return true;
      },
      &data);

  handleItem = data.item;
  handleKind = data.handle;
  if (!handleItem)
    return;

  obs_source_t* source = obs_sceneitem_get_source(handleItem);
  // The size being stretched: the bounds box when bounds are set, otherwise the source size times
  // the scale, e.g. 1920 x 0.5 = 960.
  if (obs_sceneitem_get_bounds_type(handleItem) != OBS_BOUNDS_NONE) {
    obs_sceneitem_get_bounds(handleItem, &handleItemSize);
  } else {
    vec2 scale;
    obs_sceneitem_get_scale(handleItem, &scale);
    vec2_set(&handleItemSize, float(obs_source_get_width(source)) * scale.x,
             float(obs_source_get_height(source)) * scale.y);
  }

  // The box transform's translation is where the box's top-left corner lies on the canvas; the
  // stretch matrices turn about it.
  matrix4 boxTransform;
  obs_sceneitem_get_box_transform(handleItem, &boxTransform);
  vec3 itemOrigin;
  vec3_set(&itemOrigin, boxTransform.t.x, boxTransform.t.y, boxTransform.t.z);
  const float rot = obs_sceneitem_get_rot(handleItem) * kDegToRad;
  vec3 minusOrigin;
  vec3_neg(&minusOrigin, &itemOrigin);

  // itemToScreen rotates then moves to the origin; screenToItem applies the opposite steps in
  // reverse order, so each undoes the other and item space has the box's top-left at (0,0),
  // unrotated.
  matrix4_identity(&itemToScreenMatrix);
  matrix4_rotate_aa4f(&itemToScreenMatrix, &itemToScreenMatrix, 0.0f, 0.0f, 1.0f, rot);
  matrix4_translate3v(&itemToScreenMatrix, &itemToScreenMatrix, &itemOrigin);

  matrix4_identity(&screenToItemMatrix);
  matrix4_translate3v(&screenToItemMatrix, &screenToItemMatrix, &minusOrigin);
  matrix4_rotate_aa4f(&screenToItemMatrix, &screenToItemMatrix, 0.0f, 0.0f, 1.0f, -rot);
}

void OBSBasicPreview::mousePressEvent(QMouseEvent* event) {
  // Stored first because ProcessClick and the snapping code read eventModifiers rather than the
  // event.
  eventModifiers = event->modifiers();
  const int x = event->x();
  const int y = event->y();
  OBSQTDisplay::mousePressEvent(event);

  // Other buttons only reach the base class.
  if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
    return;
  if (event->button() == Qt::LeftButton) {
    buttonDown = true;
  } else {
    // A right click with nothing selected selects the item under the cursor first; an existing
    // selection is kept.
    OBSScene scene = CurrentScene();
    if (!scene)
      return;
    bool anySelected = false;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
          if (obs_sceneitem_selected(item)) {
            *static_cast<bool*>(param) = true;
            return false;
          }
          return true;
        },
        &anySelected);
    if (!anySelected)
      DoSelect(GetMouseEventPos(event));
  }

  // pressPos starts in widget pixels relative to the origin, the units GetStretchHandleData
  // compares in.
  const PreviewGeometry g = Geometry();
  const float pixelRatio = float(g.devicePixelRatio);
  vec2_set(&pressPos, float(x) - float(g.originX) / pixelRatio,
           float(y) - float(g.originY) / pixelRatio);
  GetStretchHandleData(pressPos);
  // Then divided into canvas units and rounded, the units MoveItems works in; a scale of zero or
  // less divides by 1.
  const float scale = g.scale > 0.0f ? g.scale / pixelRatio : 1.0f;
  vec2_divf(&pressPos, &pressPos, scale);
  pressPos.x = std::round(pressPos.x);
  pressPos.y = std::round(pressPos.y);
  // movedSoFar is reset so MoveItems measures this drag from pressPos.
  pressedOnSelection = SelectedAtPos(pressPos);
  vec2_zero(&movedSoFar);
}

void OBSBasicPreview::mouseReleaseEvent(QMouseEvent* event) {
  eventModifiers = event->modifiers();
  // Releases without a left press (right clicks included) leave the drag state alone.
  if (!buttonDown)
    return;
  if (!dragged)
    ProcessClick(GetMouseEventPos(event));
  // Dropping handleItem ends any stretch; a later move without a press neither stretches nor
  // moves.
  handleItem = nullptr;
  buttonDown = false;
  dragged = false;
}

void OBSBasicPreview::mouseDoubleClickEvent(QMouseEvent* event) {
  eventModifiers = event->modifiers();
  OBSQTDisplay::mouseDoubleClickEvent(event);
  OBSScene scene = CurrentScene();
  if (!scene)
    return;
  OBSSceneItem target = GetItemAtPos(GetMouseEventPos(event), true);
  if (!target)
    return;
  // A double click on an item resets its transform to fill the canvas: position 0,0, no rotation,
  // scale 1, top-left alignment, and scale-inner bounds of canvas size.
  const vec2 canvas = CanvasSize();
  obs_transform_info info = {};
  vec2_zero(&info.pos);
  info.rot = 0.0f;
  vec2_set(&info.scale, 1.0f, 1.0f);
  info.alignment = OBS_ALIGN_LEFT | OBS_ALIGN_TOP;
  info.bounds_type = OBS_BOUNDS_SCALE_INNER;
  info.bounds_alignment = 0;
  info.bounds = canvas;
  obs_sceneitem_set_info(target, &info);
  obs_sceneitem_force_update_transform(target);
}

void OBSBasicPreview::keyPressEvent(QKeyEvent* event) {
  // Delete is consumed even without a host, so the base class never sees it.
  if (event->key() == Qt::Key_Delete) {
    if (IPreviewHost* host = PreviewHost())
      host->QueryDeleteSelectedSource();
    return;
  }
  OBSQTDisplay::keyPressEvent(event);
}

// Offset that pulls a box within reach of a canvas edge onto it. The left/top edge takes priority;
// the right/bottom edge is tried only when no left/top snap was found. E.g. scale 0.5 gives a
// reach of 20: tl.x=12 yields -12; otherwise br.x=1905 on a 1920 canvas yields +15.
vec3 OBSBasicPreview::GetScreenSnapOffset(const vec3& tl, const vec3& br) const {
  const vec2 canvas = CanvasSize();
  const float scale = Geometry().scale;
  const float clampDist = kSnapDistance / (scale > 0.0f ? scale : 1.0f);
  vec3 offset;
  vec3_zero(&offset);
  if (std::fabs(tl.x) < clampDist)
    offset.x = -tl.x;
  if (std::fabs(offset.x) < kSnapEpsilon && std::fabs(canvas.x - br.x) < clampDist)
    offset.x = canvas.x - br.x;
  if (std::fabs(tl.y) < clampDist)
    offset.y = -tl.y;
  if (std::fabs(offset.y) < kSnapEpsilon && std::fabs(canvas.y - br.y) < clampDist)
    offset.y = canvas.y - br.y;
  return offset;
}

// Adjusts a proposed move so the union box of all selected items snaps to the canvas edges; with
// nothing selected, offset stays as given.
void OBSBasicPreview::SnapItemMovement(vec2& offset) {
  OBSScene scene = CurrentScene();
  if (!scene)
    return;
  struct Data {
    vec3 tl, br;
    bool any;
  } data;
  // Infinite start values make the first corner define the union box.
  vec3_set(&data.tl, M_INFINITE, M_INFINITE, 0.0f);
  vec3_set(&data.br, -M_INFINITE, -M_INFINITE, 0.0f);
  data.any = false;
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        auto* d = static_cast<Data*>(param);
        if (!obs_sceneitem_selected(item))
          return true;
        matrix4 transform;
        obs_sceneitem_get_box_transform(item, &transform);
        // All four corners are taken so rotated boxes are bounded too.
        for (const vec2& corner : {vec2{{{0.0f, 0.0f}}}, vec2{{{1.0f, 0.0f}}},
                                   vec2{{{0.0f, 1.0f}}}, vec2{{{1.0f, 1.0f}}}}) {
          const vec3 p = Transformed(corner.x, corner.y, transform);
          vec3_min(&d->tl, &d->tl, &p);
          vec3_max(&d->br, &d->br, &p);
        }
        d->any = true;
        return true;
      },
      &data);
  if (!data.any)
    return;
  // The union box is snapped where the move would put it, not where it is now.
  vec3 move;
  vec3_set(&move, offset.x, offset.y, 0.0f);
  vec3_add(&data.tl, &data.tl, &move);
  vec3_add(&data.br, &data.br, &move);
  const vec3 snap = GetScreenSnapOffset(data.tl, data.br);
  offset.x += snap.x;
  offset.y += snap.y;
}

void OBSBasicPreview::MoveItems(const vec2& pos) {
  OBSScene scene = CurrentScene();
  if (!scene)
    return;
  vec2 step;
  // Step is what remains of the drag after what was already applied, snapping included. E.g. press
  // at 100, cursor at 130, snap -5: step 25, movedSoFar 25; cursor at 131 then gives a step of 6
  // before snapping.
  vec2_sub(&step, &pos, &pressPos);
  vec2_sub(&step, &step, &movedSoFar);
  if (!(eventModifiers & Qt::ControlModifier))
    SnapItemMovement(step);
  vec2_add(&movedSoFar, &movedSoFar, &step);
  // Every selected item shifts by the same step, keeping their relative layout.
  obs_scene_enum_items(
      scene,
      [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
        if (!obs_sceneitem_selected(item))
          return true;
        vec2 p;
        obs_sceneitem_get_pos(item, &p);
        vec2_add(&p, &p, static_cast<vec2*>(param));
        obs_sceneitem_set_pos(item, &p);
        // The next step's snapping reads the box at once, not after a video tick.
        obs_sceneitem_force_update_transform(item);
        return true;
      },
      &step);
}

// Item-space point that the alignment anchors: left/right edge or the middle on x, top/bottom edge
// or the middle on y; e.g. centre alignment with tl.x=0 and br.x=200 gives 100.
vec3 OBSBasicPreview::CalculateStretchPos(const vec3& tl, const vec3& br) const {
  const uint32_t alignment = obs_sceneitem_get_alignment(handleItem);
  vec3 pos;
  vec3_zero(&pos);
  if (alignment & OBS_ALIGN_LEFT)
    pos.x = tl.x;
  else if (alignment & OBS_ALIGN_RIGHT)
    pos.x = br.x;
  else
    pos.x = tl.x + (br.x - tl.x) * 0.5f;
  if (alignment & OBS_ALIGN_TOP)
    pos.y = tl.y;
  else if (alignment & OBS_ALIGN_BOTTOM)
    pos.y = br.y;
  else
    pos.y = tl.y + (br.y - tl.y) * 0.5f;
  return pos;
}

// Fits size to the source's aspect, rounds it, and moves the grabbed edge so the opposite edge
// stays fixed.
void OBSBasicPreview::ClampAspect(vec3& tl, vec3& br, vec2& size, const vec2& baseSize) const {
  // A source without width or height has no aspect to keep.
  if (baseSize.x <= 0.0f || baseSize.y <= 0.0f)
    return;
  const float baseAspect = baseSize.x / baseSize.y;
  // A zero height counts as already matching the aspect.
  const float aspect = size.y != 0.0f ? size.x / size.y : baseAspect;
  const uint32_t handle = uint32_t(handleKind);
  const uint32_t horizontal = OBS_ALIGN_LEFT | OBS_ALIGN_RIGHT;
  const uint32_t vertical = OBS_ALIGN_TOP | OBS_ALIGN_BOTTOM;

  // Corner handle: the side that is too short grows. E.g. base 16:9 and size 100x100: aspect 1 is
  // below 1.78, so width becomes 177.8, rounded to 178. An edge handle makes the other side
  // follow.
  if ((handle & horizontal) && (handle & vertical)) {
    if (aspect < baseAspect)
      size.x = size.y * baseAspect;
    else
      size.y = size.x / baseAspect;
  } else if (handle & horizontal) {
    size.y = size.x / baseAspect;
  } else if (handle & vertical) {
    size.x = size.y * baseAspect;
  }
  size.x = std::round(size.x);
  size.y = std::round(size.y);

  // Left and top handles move tl, right and bottom handles move br, so the side opposite the
  // handle keeps its place.
  if (handle & OBS_ALIGN_LEFT)
    tl.x = br.x - size.x;
  else if (handle & OBS_ALIGN_RIGHT)
    br.x = tl.x + size.x;
  if (handle & OBS_ALIGN_TOP)
    tl.y = br.y - size.y;
  else if (handle & OBS_ALIGN_BOTTOM)
    br.y = tl.y + size.y;
}

void OBSBasicPreview::SnapStretchingToScreen(vec3& tl, vec3& br) {
  // The item-space rectangle mapped to canvas; its axis-aligned bounds are what gets snapped.
  const vec3 corners[] = {Transformed(tl.x, tl.y, itemToScreenMatrix),
                          Transformed(br.x, tl.y, itemToScreenMatrix),
                          Transformed(tl.x, br.y, itemToScreenMatrix),
                          Transformed(br.x, br.y, itemToScreenMatrix)};
  vec3 boundsMin = corners[0], boundsMax = corners[0];
  for (const vec3& c : corners) {
    vec3_min(&boundsMin, &boundsMin, &c);
    vec3_max(&boundsMax, &boundsMax, &c);
  }
  // The canvas offset is turned into item space by adding it to the canvas top-left corner,
  // mapping back, and subtracting tl, so rotation is taken into account.
  vec3 offset = GetScreenSnapOffset(boundsMin, boundsMax);
  vec3_add(&offset, &offset, &corners[0]);
  vec3_transform(&offset, &offset, &screenToItemMatrix);
  vec3_sub(&offset, &offset, &tl);

  // Only the grabbed edges take the snap; the fixed edges stay.
  if (HasBit(handleKind, OBS_ALIGN_LEFT))
    tl.x += offset.x;
  else if (HasBit(handleKind, OBS_ALIGN_RIGHT))
    br.x += offset.x;
  if (HasBit(handleKind, OBS_ALIGN_TOP))
    tl.y += offset.y;
  else if (HasBit(handleKind, OBS_ALIGN_BOTTOM))
    br.y += offset.y;
}

// Stretch step: moves the grabbed edges of the item-space box (0,0)-(size) to the cursor,
// optionally snaps and keeps the aspect, then writes bounds or scale and a new position so the
// alignment anchor matches the new box. Needs GetStretchHandleData to have set handleItem and the
// matrices.
void OBSBasicPreview::StretchItem(const vec2& pos) {
  const Qt::KeyboardModifiers modifiers = eventModifiers;
  obs_bounds_type boundsType = obs_sceneitem_get_bounds_type(handleItem);
  vec3 tl, br, pos3;
  vec3_zero(&tl);
  vec3_set(&br, handleItemSize.x, handleItemSize.y, 0.0f);
  vec3_set(&pos3, pos.x, pos.y, 0.0f);
  vec3_transform(&pos3, &pos3, &screenToItemMatrix);

  if (HasBit(handleKind, OBS_ALIGN_LEFT))
    tl.x = pos3.x;
  else if (HasBit(handleKind, OBS_ALIGN_RIGHT))
    br.x = pos3.x;
  if (HasBit(handleKind, OBS_ALIGN_TOP))
    tl.y = pos3.y;
  else if (HasBit(handleKind, OBS_ALIGN_BOTTOM))
    br.y = pos3.y;

  // Control turns snapping off, as in MoveItems.
  if (!(modifiers & Qt::ControlModifier))
    SnapStretchingToScreen(tl, br);

  obs_source_t* source = obs_sceneitem_get_source(handleItem);
  vec2 baseSize;
  vec2_set(&baseSize, float(obs_source_get_width(source)), float(obs_source_get_height(source)));
  vec2 size;
  vec2_set(&size, br.x - tl.x, br.y - tl.y);

  // With bounds, Shift keeps the aspect; the edges are swapped into order and the size made
  // positive so the bounds never go negative.
  if (boundsType != OBS_BOUNDS_NONE) {
    if (modifiers & Qt::ShiftModifier)
      ClampAspect(tl, br, size, baseSize);
    if (tl.x > br.x)
      std::swap(tl.x, br.x);
    if (tl.y > br.y)
      std::swap(tl.y, br.y);
    vec2_abs(&size, &size);
    obs_sceneitem_set_bounds(handleItem, &size);
  } else {
    // Without bounds the aspect is kept unless Shift is held; a crossed box yields a negative
    // size, and so a negative scale.
    if (!(modifiers & Qt::ShiftModifier))
      ClampAspect(tl, br, size, baseSize);
    // A zero-sized source keeps its scale in that direction.
    vec2 scale;
    obs_sceneitem_get_scale(handleItem, &scale);
    if (baseSize.x > 0.0f)
      scale.x = size.x / baseSize.x;
    if (baseSize.y > 0.0f)
      scale.y = size.y / baseSize.y;
    obs_sceneitem_set_scale(handleItem, &scale);
  }

  // New position: the anchor point in item space mapped to canvas and rounded.
  vec3 itemPos = CalculateStretchPos(tl, br);
  vec3_transform(&itemPos, &itemPos, &itemToScreenMatrix);
  vec2 newPos;
  vec2_set(&newPos, std::round(itemPos.x), std::round(itemPos.y));
  obs_sceneitem_set_pos(handleItem, &newPos);
  obs_sceneitem_force_update_transform(handleItem);
}

void OBSBasicPreview::mouseMoveEvent(QMouseEvent* event) {
  eventModifiers = event->modifiers();
  const PreviewGeometry g = Geometry();
  if (!g.allowModify)
    return;

  // Drag handling works in rounded canvas units.
  if (buttonDown) {
    vec2 pos = GetMouseEventPos(event);
    // A drag that starts neither on a selection nor on a handle first runs the click selection at
    // the press point, so the item just selected moves with this drag.
    if (!dragged && !pressedOnSelection && !handleItem) {
      ProcessClick(pressPos);
      pressedOnSelection = SelectedAtPos(pressPos);
    }
    pos.x = std::round(pos.x);
    pos.y = std::round(pos.y);
    if (handleItem)
      StretchItem(pos);
    else if (pressedOnSelection)
      MoveItems(pos);
    dragged = true;
  }

  // Cursor update: Arrow without a selection, otherwise the cursor of the first selected item's
  // handle within kHandleRadius.
  if (!CurrentScene())
    return;  // the cursor stays as it is
  OBSSceneItem item = GetSelectedItem();
  if (!item) {
    setCursor(Qt::ArrowCursor);
    return;
  }
  // Cursor hit testing is in widget pixels relative to the origin, like GetStretchHandleData.
  const int ratio = g.devicePixelRatio;
  vec2 mouse;
  vec2_set(&mouse, float(event->x() - g.originX / ratio), float(event->y() - g.originY / ratio));
  const float scale = g.scale / float(ratio);
  matrix4 transform;
  obs_sceneitem_get_box_transform(item, &transform);
  for (const HandleSpot& spot : kHandles) {
    vec3 p = Transformed(spot.x, spot.y, transform);
    vec3_mulf(&p, &p, scale);
    if (std::hypot(p.x - mouse.x, p.y - mouse.y) < kHandleRadius) {
      setCursor(spot.cursor);
      return;
    }
  }
  setCursor(Qt::ArrowCursor);
}

// Draw callback per scene item (graphics thread): handle squares and the box outline of each
// selected item, in device pixels through drawScale.
bool OBSBasicPreview::DrawSelectedItem(obs_scene_t*, obs_sceneitem_t* item, void* param) {
  auto* self = static_cast<OBSBasicPreview*>(param);
  if (!obs_sceneitem_selected(item))
    return true;
  // Sources with these two ids get no box.
  const char* id = obs_source_get_id(obs_sceneitem_get_source(item));
  if (id && (strcmp(id, "coreaudio_output_capture") == 0 || strcmp(id, "coreaudio_input_capture") == 0))
    return true;

  matrix4 boxTransform, invBoxTransform;
  obs_sceneitem_get_box_transform(item, &boxTransform);
  if (!Invert(boxTransform, invBoxTransform))
    return true;
  // Items whose unit-box corners do not survive the round trip through the box transform are not
  // drawn.
  for (const vec2& corner :
       {vec2{{{0.0f, 0.0f}}}, vec2{{{1.0f, 0.0f}}}, vec2{{{0.0f, 1.0f}}}, vec2{{{1.0f, 1.0f}}}}) {
    vec3 p = Transformed(corner.x, corner.y, boxTransform);
    vec3 back;
    vec3_transform(&back, &p, &invBoxTransform);
    if (!CloseFloat(back.x, corner.x) || !CloseFloat(back.y, corner.y))
      return true;
  }

  // Handles are placed by scaling canvas points to device pixels; the squares themselves are not
  // scaled with the preview.
  const float scale = self->drawScale;
  gs_load_vertexbuffer(self->handleSquare);
  const float spots[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
  for (const auto& s : spots) {
    vec3 p = Transformed(s[0], s[1], boxTransform);
    vec3_mulf(&p, &p, scale);
    gs_matrix_push();
    gs_matrix_translate(&p);
    gs_matrix_scale3f(kHandleSize, kHandleSize, 1.0f);
    gs_draw(GS_LINESTRIP, 0, 0);
    gs_matrix_pop();
  }

  // The outline is the unit square through the box transform, then scaled by the preview scale.
  gs_load_vertexbuffer(self->boxOutline);
  gs_matrix_push();
  gs_matrix_scale3f(scale, scale, 1.0f);
  gs_matrix_mul(&boxTransform);
  gs_draw(GS_LINESTRIP, 0, 0);
  gs_matrix_pop();
  return true;
}

void OBSBasicPreview::DrawSceneEditing() {
  const PreviewGeometry g = Geometry();
  if (!g.allowModify)
    return;
  OBSScene scene = CurrentScene();
  if (!scene)
    return;
  // drawScale is taken from the same snapshot that this draw uses, for DrawSelectedItem.
  drawScale = g.scale;
  // Buffers are made lazily when the constructor had no graphics context; if only one of them
  // exists, nothing is drawn.
  if (!boxOutline || !handleSquare) {
    if (boxOutline || handleSquare)
      return;
    CreateBuffers();
    if (!boxOutline || !handleSquare)
      return;
  }

  // One pass of the solid effect in opaque red covers every item; the vertex buffer is unloaded
  // before the pass ends.
  gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
  gs_technique_t* tech = gs_effect_get_technique(solid, "Solid");
  vec4 color;
  vec4_set(&color, 1.0f, 0.0f, 0.0f, 1.0f);
  gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &color);

  gs_technique_begin(tech);
  gs_technique_begin_pass(tech, 0);
  obs_scene_enum_items(scene, DrawSelectedItem, this);
  gs_load_vertexbuffer(nullptr);
  gs_technique_end_pass(tech);
  gs_technique_end(tech);
}
