// Preview editing with mouse events on a real libobs scene of coloured
// sources, at preview scale 0.5 and origin (20, 10).
#include "FakePreviewHost.h"
#include "OBSBasicPreview.h"
#include "PreviewRender.h"
#include "StudioObsEnv.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace studio_test;

namespace {

// These must match the layout given to the host in SetUp, since W converts with them.
constexpr float kScale = 0.5f;
constexpr int kOriginX = 20;
constexpr int kOriginY = 10;

// Widget point of a canvas point.
QPoint W(float x, float y) {
  // Rounds to whole pixels: canvas (420, 210) gives widget (230, 115); a widget step of 1 is 2
  // canvas units, so the tests move by even canvas amounts.
  return QPoint(int(std::lround(x * kScale)) + kOriginX, int(std::lround(y * kScale)) + kOriginY);
}

// sendEvent delivers synchronously, so the preview has handled the event when Send returns and the
// item can be checked right away.
void Send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button,
          Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  QMouseEvent event(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, mods);
  QCoreApplication::sendEvent(w, &event);
}
void Press(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = {}) {
  Send(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
}
void Move(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = {}) {
  // The left button stays in buttons, so the preview treats the move as a drag.
  Send(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, mods);
}
void Release(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = {}) {
  Send(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, mods);
}
void Click(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = {}) {
  Press(w, p, mods);
  Release(w, p, mods);
}

vec2 Pos(obs_sceneitem_t* item) {
  vec2 p;
  obs_sceneitem_get_pos(item, &p);
  return p;
}
vec2 Scale(obs_sceneitem_t* item) {
  vec2 s;
  obs_sceneitem_get_scale(item, &s);
  return s;
}

// Canvas 640 × 360 at scale 0.5 from (20, 10) ends at widget (340, 190), inside the 360 × 200
// widget. A spans 100–164 × 100–164, B 140–204 × 120–184 (added after A, so above it), C 400–464 ×
// 200–232.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartObs(640, 360, &error)) << error;
    scene = obs_scene_create("preview scene");
    a = Add("A green", 0xFF00FF00, 64, 64, 100, 100);
    b = Add("B blue", 0xFFFF0000, 64, 64, 140, 120);
    c = Add("C yellow", 0xFF00FFFF, 64, 32, 400, 200);
    host.SetScene(scene);
    host.State().SetLayout(kScale, kOriginX, kOriginY, 1);
    preview = std::make_unique<OBSBasicPreview>();
    preview->resize(360, 200);
    // Connected before show(), so the draw callback is added whenever the widget creates its
    // display.
    connect = QObject::connect(preview.get(), &OBSQTDisplay::DisplayCreated, [this](OBSQTDisplay* d) {
      obs_display_add_draw_callback(d->GetDisplay(), RenderPreview, preview.get());
    });
    preview->move(0, 0);
    preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
  }
  void TearDown() override {
    // The callback gets the widget pointer, so it is removed before the widget is destroyed.
    if (preview && preview->GetDisplay())
      obs_display_remove_draw_callback(preview->GetDisplay(), RenderPreview, preview.get());
    preview.reset();
    // The host's reference is cleared before the scene is removed, so GetCurrentScene cannot hand
    // it out afterwards.
    host.SetScene(nullptr);
    obs_source_remove(obs_scene_get_source(scene));
    scene = nullptr;
  }

  OBSSceneItem Add(const char* name, uint32_t abgr, int w, int h, float x, float y) {
    OBSSourceAutoRelease source = CreateColorSource(name, abgr, w, h);
    OBSSceneItem item = obs_scene_add(scene, source);
    vec2 pos;
    vec2_set(&pos, x, y);
    obs_sceneitem_set_pos(item, &pos);
    // Brings the item's transform up to date at once, so hit tests and handle positions use the
    // new position without waiting for a rendered frame.
    obs_sceneitem_force_update_transform(item);
    return item;
  }

  FakePreviewHost host;
  OBSSceneAutoRelease scene;
  OBSSceneItem a, b, c;
  std::unique_ptr<OBSBasicPreview> preview;
  QMetaObject::Connection connect;
};

// (420, 210) lies only in C; (600, 20) lies in no item.
TEST_F(PreviewTest, SelectCtrlSelectAndCycleThroughStack) {
  Click(preview.get(), W(420, 210));
  EXPECT_TRUE(obs_sceneitem_selected(c));
  EXPECT_FALSE(obs_sceneitem_selected(a));

  // Empty canvas deselects all; a control-click there changes nothing.
  Click(preview.get(), W(600, 20));
  EXPECT_FALSE(obs_sceneitem_selected(c));
  Click(preview.get(), W(420, 210));
  Click(preview.get(), W(600, 20), Qt::ControlModifier);
  EXPECT_TRUE(obs_sceneitem_selected(c));

  // Control-click toggles one item, others stay.
  Click(preview.get(), W(110, 110), Qt::ControlModifier);
  EXPECT_TRUE(obs_sceneitem_selected(a));
  EXPECT_TRUE(obs_sceneitem_selected(c));
  Click(preview.get(), W(110, 110), Qt::ControlModifier);
  EXPECT_FALSE(obs_sceneitem_selected(a));

  // The overlap of A (below) and B (above): top, then lower, then top again.
  const QPoint overlap = W(150, 130);
  // (150, 130) lies in both A and B: repeated clicks step down the stack and wrap back to the top.
  Click(preview.get(), overlap);
  EXPECT_TRUE(obs_sceneitem_selected(b));
  EXPECT_FALSE(obs_sceneitem_selected(a));
  EXPECT_FALSE(obs_sceneitem_selected(c));
  Click(preview.get(), overlap);
  EXPECT_TRUE(obs_sceneitem_selected(a));
  EXPECT_FALSE(obs_sceneitem_selected(b));
  Click(preview.get(), overlap);
  EXPECT_TRUE(obs_sceneitem_selected(b));
}

TEST_F(PreviewTest, DragSelectsMovesAndSnapsUnlessControl) {
  // A press on an unselected item and a drag select it alone and move it.
  obs_sceneitem_select(a, true);
  Press(preview.get(), W(430, 210));
  Move(preview.get(), W(450, 230));
  Move(preview.get(), W(470, 250));
  Release(preview.get(), W(470, 250));
  EXPECT_TRUE(obs_sceneitem_selected(c));
  EXPECT_FALSE(obs_sceneitem_selected(a));
  // Widget step (235, 115) → (255, 135) is 20 pixels, i.e. 40 canvas units, so C moves from (400,
  // 200) to (440, 240).
  EXPECT_FLOAT_EQ(Pos(c).x, 440.0f);
  EXPECT_FLOAT_EQ(Pos(c).y, 240.0f);

  // Left edge within 10 / 0.5 = 20 canvas units of 0 snaps to 0 (presses
  // at the item's centre, away from its handles).
  Press(preview.get(), W(470, 256));
  // A widget step of −214 is −428 canvas units.
  Move(preview.get(), W(470 - 428, 256));
  Release(preview.get(), W(470 - 428, 256));
  EXPECT_FLOAT_EQ(Pos(c).x, 0.0f);  // 440 − 428 = 12 → snapped
  EXPECT_FLOAT_EQ(Pos(c).y, 240.0f);

  // Right edge near the canvas's right edge snaps there.
  Press(preview.get(), W(30, 256));
  Move(preview.get(), W(30 + 566, 256));  // right edge 64 + 566 = 630
  Release(preview.get(), W(30 + 566, 256));
  EXPECT_FLOAT_EQ(Pos(c).x, 640.0f - 64.0f);

  // With control held nothing snaps.
  Press(preview.get(), W(606, 256), Qt::ControlModifier);
  Move(preview.get(), W(606 - 566, 256), Qt::ControlModifier);
  Release(preview.get(), W(606 - 566, 256), Qt::ControlModifier);
  EXPECT_FLOAT_EQ(Pos(c).x, 10.0f);
}

TEST_F(PreviewTest, CornerStretchKeepsOrFreesAspect) {
  // C is 64 × 32 at (400, 200): its bottom-right handle is at (464, 232).
  Click(preview.get(), W(420, 210));
  ASSERT_TRUE(obs_sceneitem_selected(c));
  // W(464, 232) is widget (252, 126), on C's bottom-right handle.
  Press(preview.get(), W(464, 232));
  EXPECT_EQ(preview->GrabbedHandle(), ItemHandle::BottomRight);
  Move(preview.get(), W(528, 240));
  Release(preview.get(), W(528, 240));
  // Width 128, height follows the 2:1 aspect.
  EXPECT_NEAR(Scale(c).x, 2.0f, 1e-4);
  EXPECT_NEAR(Scale(c).y, 2.0f, 1e-4);
  EXPECT_FLOAT_EQ(Pos(c).x, 400.0f);

  // Shift frees the aspect for scale-mode items.
  Press(preview.get(), W(528, 264), Qt::ShiftModifier);
  EXPECT_EQ(preview->GrabbedHandle(), ItemHandle::BottomRight);
  Move(preview.get(), W(496, 280), Qt::ShiftModifier);
  Release(preview.get(), W(496, 280), Qt::ShiftModifier);
  // Dragging the handle to (496, 280) makes C 96 × 80 from its fixed top-left corner (400, 200).
  EXPECT_NEAR(Scale(c).x, 96.0f / 64.0f, 1e-4);
  EXPECT_NEAR(Scale(c).y, 80.0f / 32.0f, 1e-4);

  // An item with bounds: free by default, aspect kept with shift.
  obs_sceneitem_set_bounds_type(c, OBS_BOUNDS_STRETCH);
  vec2 bounds;
  vec2_set(&bounds, 64.0f, 32.0f);
  obs_sceneitem_set_bounds(c, &bounds);
  vec2 one;
  vec2_set(&one, 1.0f, 1.0f);
  obs_sceneitem_set_scale(c, &one);
  obs_sceneitem_force_update_transform(c);
  Press(preview.get(), W(464, 232));
  Move(preview.get(), W(500, 300));
  Release(preview.get(), W(500, 300));
  obs_sceneitem_get_bounds(c, &bounds);
  // Without shift the bounds follow the drag freely: (500 − 400) × (300 − 200).
  EXPECT_FLOAT_EQ(bounds.x, 100.0f);
  EXPECT_FLOAT_EQ(bounds.y, 100.0f);
  Press(preview.get(), W(500, 300), Qt::ShiftModifier);
  Move(preview.get(), W(560, 310), Qt::ShiftModifier);
  Release(preview.get(), W(560, 310), Qt::ShiftModifier);
  obs_sceneitem_get_bounds(c, &bounds);
  EXPECT_FLOAT_EQ(bounds.x, 220.0f);  // 160 wide dragged, height 110 kept to 2:1 → 220 × 110
  EXPECT_FLOAT_EQ(bounds.y, 110.0f);
}

TEST_F(PreviewTest, HoverCursorAndRightPress) {
  // A right press with nothing selected selects the item under the cursor
  // but starts no drag.
  Send(preview.get(), QEvent::MouseButtonPress, W(420, 210), Qt::RightButton, Qt::RightButton, {});
  // A right press and release at C's point select C; the following move holds no button and must
  // not move C.
  Send(preview.get(), QEvent::MouseButtonRelease, W(420, 210), Qt::RightButton, Qt::NoButton, {});
  EXPECT_TRUE(obs_sceneitem_selected(c));
  Send(preview.get(), QEvent::MouseMove, W(480, 260), Qt::NoButton, Qt::NoButton, {});
  EXPECT_FLOAT_EQ(Pos(c).x, 400.0f);

  struct Case {
    float x, y;
    Qt::CursorShape shape;
  };
  // C's corners, edge midpoints and centre: diagonal cursors at corners, vertical and horizontal
  // ones at edges, the arrow inside.
  const Case cases[] = {{400, 200, Qt::SizeFDiagCursor}, {432, 200, Qt::SizeVerCursor},
                        {464, 200, Qt::SizeBDiagCursor}, {400, 216, Qt::SizeHorCursor},
                        {464, 232, Qt::SizeFDiagCursor}, {400, 232, Qt::SizeBDiagCursor},
                        {432, 216, Qt::ArrowCursor}};
  for (const Case& k : cases) {
    Send(preview.get(), QEvent::MouseMove, W(k.x, k.y), Qt::NoButton, Qt::NoButton, {});
    EXPECT_EQ(preview->cursor().shape(), k.shape) << k.x << "," << k.y;
  }
}

TEST_F(PreviewTest, ZeroSizedSourceStretchesWithoutDividingByZero) {
  // A 0 × 0 source at (300, 50): the press lands on its position, where its handles collapse.
  OBSSceneItem z = Add("zero", 0xFF0000FF, 0, 0, 300, 50);
  obs_sceneitem_select(z, true);
  vec2 before = Scale(z);
  Press(preview.get(), W(300, 50));
  Move(preview.get(), W(340, 90));
  Release(preview.get(), W(340, 90));
  const vec2 after = Scale(z);
  EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y));
  // The scale must stay finite and keep its width factor when the source has no size.
  EXPECT_FLOAT_EQ(after.x, before.x);
}

TEST_F(PreviewTest, DoubleClickFitsAndDeleteAsksHost) {
  Click(preview.get(), W(420, 210));
  Send(preview.get(), QEvent::MouseButtonDblClick, W(420, 210), Qt::LeftButton, Qt::LeftButton, {});
  obs_transform_info info;
  obs_sceneitem_get_info(c, &info);
  // The double-click fits C to the whole 640 × 360 canvas from its top-left corner.
  EXPECT_EQ(info.bounds_type, OBS_BOUNDS_SCALE_INNER);
  EXPECT_FLOAT_EQ(info.bounds.x, 640.0f);
  EXPECT_FLOAT_EQ(info.bounds.y, 360.0f);
  EXPECT_FLOAT_EQ(info.pos.x, 0.0f);
  EXPECT_EQ(info.alignment, uint32_t(OBS_ALIGN_LEFT | OBS_ALIGN_TOP));

  preview->setFocus();
  // Delete only asks the host, which here just counts the question.
  QTest::keyClick(preview.get(), Qt::Key_Delete);
  EXPECT_EQ(host.deleteQuestions, 1);
}

TEST_F(PreviewTest, WithoutModifyClicksSelectButNothingMoves) {
  preview->SetAllowModify(false);
  EXPECT_FALSE(preview->IsAllowModify());
  Click(preview.get(), W(420, 210));
  EXPECT_TRUE(obs_sceneitem_selected(c));
  // With modifying off, dragging the body and the bottom-right handle change neither position nor
  // scale, and no resize cursor is shown.
  Press(preview.get(), W(420, 210));
  Move(preview.get(), W(480, 260));
  Release(preview.get(), W(480, 260));
  EXPECT_FLOAT_EQ(Pos(c).x, 400.0f);
  Press(preview.get(), W(464, 232));
  Move(preview.get(), W(528, 264));
  Release(preview.get(), W(528, 264));
  EXPECT_FLOAT_EQ(Scale(c).x, 1.0f);
  EXPECT_EQ(preview->cursor().shape(), Qt::ArrowCursor);
  preview->SetAllowModify(true);
}

TEST_F(PreviewTest, ScreenshotShowsRedBoxOnSelectedItemOnly) {
  obs_sceneitem_select(b, true);
  const QPoint origin = preview->mapToGlobal(QPoint(0, 0));
  auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  // Checks a 3 × 3 block, as rounding in W and the line width can move the box by a pixel.
  auto redNear = [&](QPoint p) {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (isRed(GrabScreenPixel(origin + p + QPoint(dx, dy))))
          return true;
    return false;
  };
  // B's left edge (canvas x 140) and the top edge of its top-left handle.
  ASSERT_TRUE(WaitUntil([&] { return redNear(W(140, 160)); }, std::chrono::seconds(5)));
  // W(140, 120) is B's top-left corner; 3 pixels left and 5 up lies on its handle's upper edge,
  // outside B's own blue.
  EXPECT_TRUE(redNear(W(140, 120) + QPoint(-3, -5)));
  // C is not selected: its edge shows its own colour.
  EXPECT_FALSE(redNear(W(400, 216)));
  // Inside C its own yellow shows, high in red and green, so the red test above is not failing for
  // lack of any drawing.
  const QColor inside = GrabScreenPixel(origin + W(430, 216));
  EXPECT_GT(inside.red(), 200);
  EXPECT_GT(inside.green(), 200);

  // Without modification no boxes are drawn.
  preview->SetAllowModify(false);
  // The boxes disappear only after a later frame is drawn, so this waits too.
  EXPECT_TRUE(WaitUntil([&] { return !redNear(W(140, 160)); }, std::chrono::seconds(5)));
}

}  // namespace
