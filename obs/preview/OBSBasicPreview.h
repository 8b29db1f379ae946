// The main window's preview: shows the current scene and edits it with the
// mouse (select, move with snapping, stretch by eight handles, fit on double
// click, Delete asks the host); draws a red box and handles around selected
// items.
// Thread: events and editing on the UI thread; DrawSceneEditing and
// DrawSelectedItem on libobs's graphics thread (they read the host's guarded
// PreviewState snapshot and its current scene only).
#pragma once

#include "OBSQTDisplay.h"

#include <obs.hpp>

#include <graphics/matrix4.h>
#include <graphics/vec2.h>
#include <graphics/vec3.h>

#include "PreviewState.h"

enum class ItemHandle : uint32_t {
  None = 0,
  TopLeft = OBS_ALIGN_TOP | OBS_ALIGN_LEFT,
  TopCenter = OBS_ALIGN_TOP,
  TopRight = OBS_ALIGN_TOP | OBS_ALIGN_RIGHT,
  CenterLeft = OBS_ALIGN_LEFT,
  CenterRight = OBS_ALIGN_RIGHT,
  BottomLeft = OBS_ALIGN_BOTTOM | OBS_ALIGN_LEFT,
  BottomCenter = OBS_ALIGN_BOTTOM,
  BottomRight = OBS_ALIGN_BOTTOM | OBS_ALIGN_RIGHT,
};
using StretchHandle = ItemHandle;

class OBSBasicPreview : public OBSQTDisplay {
  Q_OBJECT

 public:
  explicit OBSBasicPreview(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~OBSBasicPreview() override;
  OBSBasicPreview(const OBSBasicPreview&) = delete;
  OBSBasicPreview& operator=(const OBSBasicPreview&) = delete;

  // Through the host's guarded snapshot (see PreviewState).
  void SetAllowModify(bool allow);
  bool IsAllowModify() const;

  // Graphics thread, inside the host's draw callback, with an orthographic
  // projection in device pixels whose origin is the canvas's top-left corner.
  void DrawSceneEditing();

  vec2 GetMouseEventPos(QMouseEvent* event) const;
  OBSSceneItem GetItemAtPos(const vec2& pos, bool selectBelow) const;
  bool SelectedAtPos(const vec2& pos) const;
  OBSSceneItem GetSelectedItem() const;

  ItemHandle GrabbedHandle() const { return handleKind; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Inside the graphics context.
  void CreateBuffers();
  static bool DrawSelectedItem(obs_scene_t* scene, obs_sceneitem_t* item, void* param);

  void DoSelect(const vec2& pos);
  void DoCtrlSelect(const vec2& pos);
  void ProcessClick(const vec2& pos);

  void GetStretchHandleData(const vec2& pos);
  void SnapItemMovement(vec2& offset);
  void MoveItems(const vec2& pos);
  vec3 GetScreenSnapOffset(const vec3& tl, const vec3& br) const;

  vec3 CalculateStretchPos(const vec3& tl, const vec3& br) const;
  void ClampAspect(vec3& tl, vec3& br, vec2& size, const vec2& baseSize) const;
  void SnapStretchingToScreen(vec3& tl, vec3& br);
  void StretchItem(const vec2& pos);

  PreviewGeometry Geometry() const;
  PreviewState& State();
  const PreviewState& State() const;

  OBSSceneItem handleItem;
  ItemHandle handleKind = ItemHandle::None;
  vec2 handleItemSize = {};
  matrix4 screenToItemMatrix = {};
  matrix4 itemToScreenMatrix = {};
  vec2 pressPos = {};
  vec2 movedSoFar = {};
  bool buttonDown = false;
  bool dragged = false;
  bool pressedOnSelection = false;
  // Modifiers of the mouse event being handled (control: no snapping,
  // toggle selection; shift: aspect).
  Qt::KeyboardModifiers eventModifiers;
  // Used while no host is installed; the host's PreviewState otherwise.
  PreviewState ownState;

  // Graphics thread only: the scale of the snapshot being drawn.
  float drawScale = 1.0f;
  gs_vertbuffer_t* boxOutline = nullptr;
  gs_vertbuffer_t* handleSquare = nullptr;
};
