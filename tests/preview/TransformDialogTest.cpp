// The transform dialog following the selected item of a real libobs scene.
#include "FakePreviewHost.h"
#include "OBSBasicTransform.h"
#include "StudioObsEnv.h"
#include "ui_OBSBasicTransform.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace studio_test;

namespace {

class TransformDialogTest : public ::testing::Test {
 protected:
  // Builds a two-item scene, a 100 × 50 source and an 80 × 40 one, so size fields and scale
  // arithmetic have known values.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartObs(640, 360, &error)) << error;
    scene = obs_scene_create("transform scene");
    OBSSourceAutoRelease s1 = CreateColorSource("T1", 0xFF0000FF, 100, 50);
    OBSSourceAutoRelease s2 = CreateColorSource("T2", 0xFF00FF00, 80, 40);
    first = obs_scene_add(scene, s1);
    second = obs_scene_add(scene, s2);
    host.SetScene(scene);
    // The scene is put on output channel 0. The scene-switch test changes this output to move the
    // dialog to another scene.
    obs_set_output_source(0, obs_scene_get_source(scene));
  }
  // Undoes SetUp in reverse order: clear the output, detach the host, then remove the scene.
  void TearDown() override {
    obs_set_output_source(0, nullptr);
    host.SetScene(nullptr);
    obs_source_remove(obs_scene_get_source(scene));
    // Lets pending events run before the fixture's scene and items are released.
    QTest::qWait(20);
  }

  // Reads an item's position directly from libobs, to check what the dialog wrote without going
  // through its fields.
  vec2 Pos(obs_sceneitem_t* item) {
    vec2 p;
    obs_sceneitem_get_pos(item, &p);
    return p;
  }

  FakePreviewHost host;
  OBSSceneAutoRelease scene;
  OBSSceneItem first, second;
};

TEST_F(TransformDialogTest, FollowsSelectionAndMovesBothWays) {
  OBSBasicTransform dialog(&host);
  // With no item selected the dialog has nothing to edit and stays disabled.
  EXPECT_FALSE(dialog.isEnabled());
  EXPECT_EQ(dialog.windowTitle(), "Basic.TransformWindow");

  obs_sceneitem_select(second, true);
  // Selection is reported asynchronously, so the test waits for the dialog to enable.
  ASSERT_TRUE(WaitUntil([&] { return dialog.isEnabled(); }));
  EXPECT_EQ(dialog.CurrentItem().Get(), second.Get());
  // At scale 1 the size fields show the source's own 80 × 40.
  EXPECT_DOUBLE_EQ(dialog.Form()->sizeX->value(), 80.0);
  EXPECT_DOUBLE_EQ(dialog.Form()->sizeY->value(), 40.0);

  // A move elsewhere refreshes the fields.
  vec2 pos;
  vec2_set(&pos, 33.0f, 44.0f);
  // The item is moved behind the dialog's back; the fields must catch up.
  obs_sceneitem_set_pos(second, &pos);
  EXPECT_TRUE(WaitUntil([&] { return dialog.Form()->positionX->value() == 33.0; }));
  EXPECT_DOUBLE_EQ(dialog.Form()->positionY->value(), 44.0);

  // Typing moves the item without a refresh loop.
  dialog.Form()->positionX->setValue(120.5);
  // Checked without waiting: setting a field writes the item synchronously.
  EXPECT_FLOAT_EQ(Pos(second).x, 120.5f);
  // Gives any refresh the write triggered time to arrive. The value staying 120.5 shows the echo
  // did not overwrite or loop.
  QTest::qWait(50);
  EXPECT_DOUBLE_EQ(dialog.Form()->positionX->value(), 120.5);

  // Size maps to scale through the source's size.
  dialog.Form()->sizeX->setValue(160.0);
  vec2 scale;
  obs_sceneitem_get_scale(second, &scale);
  // 160 typed into width ÷ 80 source width = scale 2.
  EXPECT_FLOAT_EQ(scale.x, 2.0f);

  // Rotation is clamped by the box.
  dialog.Form()->rotation->setValue(400.0);
  // The spin box's range caps 400 at 360 before anything reaches the item.
  EXPECT_FLOAT_EQ(obs_sceneitem_get_rot(second), 360.0f);

  // Deselecting with another item selected switches to it; none: disabled.
  obs_sceneitem_select(first, true);
  // Selecting a second item moves the dialog to it. Deselecting it falls back to the item still
  // selected, and with none left the dialog disables.
  EXPECT_TRUE(WaitUntil([&] { return dialog.CurrentItem().Get() == first.Get(); }));
  obs_sceneitem_select(first, false);
  EXPECT_TRUE(WaitUntil([&] { return dialog.CurrentItem().Get() == second.Get(); }));
  obs_sceneitem_select(second, false);
  EXPECT_TRUE(WaitUntil([&] { return !dialog.isEnabled(); }));
}

TEST_F(TransformDialogTest, AlignmentAndBoundsConversions) {
  obs_sceneitem_select(first, true);
  // Alignment is set before the dialog exists, so the first load must cope with a value that has
  // no matching entry.
  obs_sceneitem_set_alignment(first, 7);  // an invalid combination
  OBSBasicTransform dialog(&host);
  ASSERT_TRUE(WaitUntil([&] { return dialog.isEnabled(); }));
  // An alignment with no entry is shown as index 0.
  EXPECT_EQ(dialog.Form()->align->currentIndex(), 0);

  struct Case {
    int index;
    uint32_t alignment;
  };
  // Index 0 last: it is already shown, so choosing it first would change nothing.
  const Case cases[] = {{1, 4}, {2, 6}, {3, 1}, {4, 0}, {5, 2}, {6, 9}, {7, 8}, {8, 10}, {0, 5}};
  for (const Case& c : cases) {
    dialog.Form()->align->setCurrentIndex(c.index);
    EXPECT_EQ(obs_sceneitem_get_alignment(first), c.alignment) << c.index;
    EXPECT_EQ(OBSBasicTransform::AlignToIndex(c.alignment), c.index);
  }
  // Any value outside the table maps back to index 0, like the alignment 7 loaded above.
  EXPECT_EQ(OBSBasicTransform::AlignToIndex(11), 0);

  // Leaving "none" starts the bounds from the source's size.
  EXPECT_FALSE(dialog.Form()->boundsWidth->isEnabled());
  dialog.Form()->boundsType->setCurrentIndex(int(OBS_BOUNDS_STRETCH));
  EXPECT_TRUE(dialog.Form()->boundsWidth->isEnabled());
  EXPECT_TRUE(dialog.Form()->boundsAlign->isEnabled());
  EXPECT_EQ(obs_sceneitem_get_bounds_type(first), OBS_BOUNDS_STRETCH);
  vec2 bounds;
  obs_sceneitem_get_bounds(first, &bounds);
  // Switching from none to stretch fills the bounds from the 100 × 50 source size, not from zero.
  EXPECT_FLOAT_EQ(bounds.x, 100.0f);
  EXPECT_FLOAT_EQ(bounds.y, 50.0f);
  dialog.Form()->boundsType->setCurrentIndex(int(OBS_BOUNDS_NONE));
  EXPECT_FALSE(dialog.Form()->boundsWidth->isEnabled());
  EXPECT_FALSE(dialog.Form()->boundsAlign->isEnabled());
}

TEST_F(TransformDialogTest, SceneSwitchRetargetsAndZeroSizeKeepsScale) {
  obs_sceneitem_select(first, true);
  OBSBasicTransform dialog(&host);
  ASSERT_TRUE(WaitUntil([&] { return dialog.CurrentItem().Get() == first.Get(); }));

  OBSSceneAutoRelease other = obs_scene_create("other scene");
  OBSSourceAutoRelease zero = CreateColorSource("Z", 0xFF0000FF, 0, 0);
  OBSSceneItem zeroItem = obs_scene_add(other, zero);
  // The item is selected in the other scene before that scene goes on the output, so the dialog
  // has something to land on once it switches.
  obs_sceneitem_select(zeroItem, true);
  // Changing output channel 0 is what moves the dialog to the other scene.
  obs_set_output_source(0, obs_scene_get_source(other));
  EXPECT_TRUE(WaitUntil([&] { return dialog.CurrentItem().Get() == zeroItem.Get(); }));

  // A zero-sized source keeps its scale when the size fields change.
  dialog.Form()->sizeX->setValue(50.0);
  vec2 scale;
  obs_sceneitem_get_scale(zeroItem, &scale);
  // With a zero-sized source, scale cannot be derived as size ÷ source size. Scale x stays 1, and
  // y must not become inf or nan.
  EXPECT_FLOAT_EQ(scale.x, 1.0f);
  EXPECT_TRUE(std::isfinite(scale.y));

  OBSSceneAutoRelease empty = obs_scene_create("empty scene");
  obs_set_output_source(0, obs_scene_get_source(empty));
  // A scene with nothing selected disables the dialog.
  EXPECT_TRUE(WaitUntil([&] { return !dialog.isEnabled(); }));
  // The output is cleared before removing scenes, so neither removed scene is still being output.
  obs_set_output_source(0, nullptr);
  obs_source_remove(obs_scene_get_source(other));
  obs_source_remove(obs_scene_get_source(empty));
}

}  // namespace
