// sorvi-live's properties window in the test's own process (the live
// harness built with SORVI_LIVE_BUILD): the dark frame, the keep-one-source
// option, preview editing and mirroring on OK, the rotation row, the close
// paths and the scene tiles' refresh after closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <graphics/matrix4.h>
#include <graphics/vec3.h>
#include <obs.hpp>

#include <chrono>
#include <cmath>
#include <set>
#include <string>

#include "LiveWindowHarness.h"
#include "OBSApp.h"
#include "OBSBasicPreview.h"
#include "OBSBasicProperties.h"
#include "PropertiesDialog.h"
#include "SourceSettings.h"
#include "obs/base/switches.h"
#include "properties-view.hpp"
#include "support/test_loop.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"

namespace {
using namespace pellum::live_test;
using namespace std::chrono_literals;

// Looks a key up in the running app's string table and decodes it from UTF-8, so label checks
// follow whatever locale is active rather than fixed English text.
QString Text(const char* key) { return QString::fromUtf8(pellum::live_test::App()->GetString(key)); }

// The full stylesheet of a rotation button whose bit is off; tests compare it verbatim, so any
// change to the view's style text has to be copied here.
const char kOffStyle[] =
    "QPushButton{border-radius: 3px;background-color: rgba(255,255,255,0.0);color: rgba(255,255,255,0.8);border: "
    "1px solid rgba(255,255,255,0.32);}QPushButton:hover{border-radius: 3px;color: #4287CD;border: 1px solid "
    "#4287CD;}QPushButton:pressed{border-radius: 3px;color: #2368AE;border: 1px solid #2368AE;}";
// The full stylesheet of a rotation button whose bit is on, compared verbatim, including its
// trailing ";".
const char kOnStyle[] =
    "QPushButton{background-color: #2877C7;border-radius: 3px;color: rgba(255, 255, 255, 0.8);}QPushButton:hover{"
    "background-color: #4287CD;border-radius: 3px;}QPushButton:disabled{background-color: "
    "#7EADDD;}QPushButton:pressed{background-color:  #2368AE;};";

// Axis-aligned bounds of a scene item in canvas coordinates.
struct Box {
  float left, top, right, bottom;
};

// Maps the four corners of the unit square through the item's box transform and keeps the least
// and greatest x and y; a mirrored item still gets left < right, e.g. corners landing at x 740 and
// x 100 give left 100, right 740.
Box BoxOf(obs_sceneitem_t* item) {
  // Brings the transform up to date, so a position or scale set just before is reflected in the
  // box.
  obs_sceneitem_force_update_transform(item);
  matrix4 box;
  obs_sceneitem_get_box_transform(item, &box);
  // Starts from the infinities so the first corner replaces all four bounds.
  Box out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const auto& c : {std::pair{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}}) {
    vec3 p;
    vec3_set(&p, c.first, c.second, 0.f);
    vec3_transform(&p, &p, &box);
    out.left = std::min(out.left, p.x);
    out.top = std::min(out.top, p.y);
    out.right = std::max(out.right, p.x);
    out.bottom = std::max(out.bottom, p.y);
  }
  return out;
}

// A closed window deletes itself later (deleteLater): delivered here.
bool Gone(const QPointer<OBSBasicProperties>& window) {
  // The test's loop does not deliver deferred deletions, so each poll sends them; the QPointer
  // reads null once Qt has deleted the window. A pointer that is already null returns true at
  // once, and a timeout returns false.
  return WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
  });
}

// Names of the current scene's list rows whose source has video output; rows without a scene item
// are skipped, and a set makes order and duplicates irrelevant.
std::set<std::string> VisualNames() {
  std::set<std::string> out;
  QListWidget* list = Form()->sources;
  for (int i = 0; i < list->count(); ++i) {
    OBSSceneItem item = SceneRowItem(list->item(i));
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (source && (obs_source_get_output_flags(source) & OBS_SOURCE_VIDEO)) out.insert(obs_source_get_name(source));
  }
  return out;
}

// Each test starts from a scene with exactly the two colour sources added here, and at most one
// properties window tracked in `window`.
class LiveProperties : public ::testing::Test {
 protected:
  // Clears the visual sources, adds two 640x360 colour sources and moves the edited one to (100,
  // 50).
  void SetUp() override {
    Window()->ClearVisualSourceInCurrentScene();
    edited = AddColour("props edited", 0xFF0000FF);
    other = AddColour("props other", 0xFF00FF00);
    ASSERT_TRUE(edited && other);
    vec2 pos{100.f, 50.f};
    obs_sceneitem_set_pos(edited, &pos);
    // Deselects the other item before selecting the edited one, leaving the edited item the only
    // selected one.
    obs_sceneitem_select(other, false);
    obs_sceneitem_select(edited, true);
    // Editing is switched on, so a test can see OK turn it off.
    Window()->SetPreviewAllowModify(true);
  }
  // After the last test deletes the main window, Window() is null and no cleanup is attempted.
  void TearDown() override {
    if (!Window()) return;
    if (window) window->close();
    // Waits for the deletion before the sources are cleared; with no window open this returns at
    // once.
    Gone(window);
    Window()->ClearVisualSourceInCurrentScene();
  }
  // The local source reference is released at scope end, leaving the scene's; the returned item is
  // null if the add fails.
  OBSSceneItem AddColour(const char* name, uint32_t colour) {
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_int(settings, "width", 640);
    obs_data_set_int(settings, "height", 360);
    obs_data_set_int(settings, "color", colour);
    OBSSourceAutoRelease source = obs_source_create("color_source", name, settings, nullptr);
    return OBSSceneItem(obs_scene_add(Window()->GetCurrentScene(), source));
  }
  // Finds the new window among visible top-level widgets, falling back to the main window's
  // children when it is not top-level; with several matches the last one wins, and null is
  // returned if none is found.
  OBSBasicProperties* Open() {
    Window()->CreatePropertiesWindow(obs_sceneitem_get_source(edited), false);
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<OBSBasicProperties*>(top); found && !found->isHidden()) window = found;
    if (!window)
      for (auto* found : Window()->findChildren<OBSBasicProperties*>()) window = found;
    return window.data();
  }
  // Null when the view has no button of that object name.
  QPushButton* RotateButton(const char* name) { return window->View()->findChild<QPushButton*>(name); }
  OBSSceneItem edited, other;
  // A QPointer, so it turns null once Qt deletes the window.
  QPointer<OBSBasicProperties> window;
};

TEST_F(LiveProperties, DarkFrameWithPreviewViewAndTheRotationRowLast) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(WaitFor([this] { return window->isVisible(); }));
  EXPECT_NE(nullptr, qobject_cast<PropertiesDialog*>(window.data()));
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(nullptr, window->ButtonBox());
  EXPECT_EQ(QSize(540, 160), window->Preview()->size());
  EXPECT_EQ(0x343434u, window->Preview()->BackgroundColor());
  OBSPropertiesView* view = window->View();
  EXPECT_EQ(540, view->width());
  EXPECT_EQ(150, view->minimumHeight());
  EXPECT_EQ(240, view->maximumHeight());
  EXPECT_TRUE(view->ShowRotation());
  // The title bar: scene prefix, " - ", the type's name.
  const QString type = QString::fromUtf8(obs_source_get_display_name("color_source"));
  EXPECT_TRUE(window->Frame()->title->text().endsWith(" - " + type)) << window->Frame()->title->text().toStdString();
  // An empty prefix would be contained in any title, so the check only fails when the prefix is
  // non-empty and present.
  EXPECT_FALSE(window->Frame()->title->text().contains(Text("Basic.PropertiesWindow").section("%1", 0, 0).trimmed()) &&
               !Text("Basic.PropertiesWindow").section("%1", 0, 0).trimmed().isEmpty());
  EXPECT_EQ(Text("Basic.PropertiesWindow.CheckBoxTips"), window->Frame()->checkBox->text());
  EXPECT_TRUE(window->Frame()->checkBox->isEnabled());
  EXPECT_FALSE(window->Frame()->checkBox->isChecked());
  // Layout order: title bar, preview, view, button strip.
  EXPECT_LT(window->Frame()->titleWidget->geometry().bottom(), window->Preview()->geometry().top());
  EXPECT_LT(window->Preview()->geometry().bottom(), view->geometry().top());
  EXPECT_LT(view->geometry().bottom(), window->Frame()->buttonWidget->geometry().top());

  // The rotation row is the last row of the form.
  auto* form = qobject_cast<QFormLayout*>(view->widget()->layout());
  ASSERT_NE(nullptr, form);
  // rowCount() - 1 selects the last row; its label item must hold a QLabel.
  QLayoutItem* label = form->itemAt(form->rowCount() - 1, QFormLayout::LabelRole);
  ASSERT_NE(nullptr, label);
  auto* rowLabel = qobject_cast<QLabel*>(label->widget());
  ASSERT_NE(nullptr, rowLabel);
  EXPECT_EQ(Text("Basic.PropertiesView.ViewRoate"), rowLabel->text());
  EXPECT_EQ("font-size: 14px;color: rgba(255, 255, 255, 0.80); ", rowLabel->styleSheet());
  // The rotation buttons are 90 px wide under en-US and 60 px under any other locale.
  const int wide = switches::GetSwitchValue(switches::kLocale) == "en-US" ? 90 : 60;
  for (const char* name : {"rotateHorizontalBtn", "rotateVerticalBtn"}) {
    QPushButton* button = RotateButton(name);
    ASSERT_NE(nullptr, button) << name;
    EXPECT_EQ(QSize(wide, 28), button->size()) << name;
    EXPECT_EQ(kOffStyle, button->styleSheet()) << name;
  }
  EXPECT_EQ(Text("Basic.PropertiesView.ViewRoate.Horizontal"), RotateButton("rotateHorizontalBtn")->text());
  EXPECT_EQ(Text("Basic.PropertiesView.ViewRoate.Vertical"), RotateButton("rotateVerticalBtn")->text());
}

// OK with the box clear removes every other visual source, fits the edited one to the canvas and
// switches editing off.
TEST_F(LiveProperties, OkWithTheBoxClearKeepsOnlyTheEditedSourceFittedAndEditingOff) {
  ASSERT_NE(nullptr, Open());
  window->Frame()->okBtn->click();
  EXPECT_EQ((std::set<std::string>{"props edited"}), VisualNames());
  EXPECT_FALSE(Form()->preview->IsAllowModify());
  // Reads the canvas size the fit is measured against.
  obs_video_info ovi{};
  obs_get_video_info(&ovi);
  const Box box = BoxOf(edited);
  // Fitted: the whole width or the whole height of the canvas.
  EXPECT_TRUE(std::fabs(box.right - box.left - float(ovi.base_width)) < 1.f ||
              std::fabs(box.bottom - box.top - float(ovi.base_height)) < 1.f)
      << box.left << "," << box.top << " " << box.right << "," << box.bottom;
}

// With the box checked, OK removes nothing, keeps editing on and does not refit: the left edge is
// unchanged.
TEST_F(LiveProperties, OkWithTheBoxCheckedRemovesNothingAndEditingStaysOn) {
  ASSERT_NE(nullptr, Open());
  window->Frame()->checkBox->setChecked(true);
  const Box before = BoxOf(edited);
  window->Frame()->okBtn->click();
  EXPECT_EQ((std::set<std::string>{"props edited", "props other"}), VisualNames());
  EXPECT_TRUE(Form()->preview->IsAllowModify());
  EXPECT_EQ(before.left, BoxOf(edited).left);
}

TEST_F(LiveProperties, HorizontalTwiceMirrorsNothingOnceMirrorsKeepingTheTopLeft) {
  // Two clicks toggle the bit back off and one leaves it on; each pass opens a new window, because
  // the previous one was closed by OK and awaited with Gone.
  for (const int presses : {2, 1}) {
    SCOPED_TRACE(presses);
    ASSERT_NE(nullptr, Open());
    window->Frame()->checkBox->setChecked(true);
    QPushButton* horizontal = RotateButton("rotateHorizontalBtn");
    for (int i = 0; i < presses; ++i) horizontal->click();
    EXPECT_EQ(presses == 1 ? kOnStyle : kOffStyle, horizontal->styleSheet().toStdString());
    bool h = false, v = false;
    window->View()->GetRotateStatus(h, v);
    EXPECT_EQ(presses == 1, h);
    EXPECT_FALSE(v);
    const Box before = BoxOf(edited);
    vec2 scaleBefore;
    obs_sceneitem_get_scale(edited, &scaleBefore);
    window->Frame()->okBtn->click();
    ASSERT_TRUE(Gone(window));
    vec2 scale;
    obs_sceneitem_get_scale(edited, &scale);
    // Mirroring negates only scale.x, so exact equality holds.
    EXPECT_EQ(presses == 1 ? -scaleBefore.x : scaleBefore.x, scale.x);
    EXPECT_EQ(scaleBefore.y, scale.y);
    const Box after = BoxOf(edited);
    // The item's top-left stays within half a pixel, so the mirror does not shift its corner.
    EXPECT_NEAR(before.left, after.left, 0.5f);
    EXPECT_NEAR(before.top, after.top, 0.5f);
  }
}

TEST_F(LiveProperties, RotationBitsSurviveARebuildWhileTheButtonsShowOff) {
  ASSERT_NE(nullptr, Open());
  RotateButton("rotateVerticalBtn")->click();
  // Vertical alone gives 2 here, and both bits give 3 below: vertical and horizontal each own one
  // bit.
  int status = window->View()->RotateStatus();
  EXPECT_EQ(2, status);
  // Rebuilds the form; the bits survive, but the new buttons start with the off style.
  window->View()->RefreshProperties();
  EXPECT_EQ(2, window->View()->RotateStatus());
  for (const char* name : {"rotateHorizontalBtn", "rotateVerticalBtn"})
    EXPECT_EQ(kOffStyle, RotateButton(name)->styleSheet().toStdString()) << name;
  // The button's own state is off again: the next click turns its bit on.
  RotateButton("rotateVerticalBtn")->click();
  // Status stays 2: the click sets the vertical bit, which is already set, rather than clearing
  // it.
  EXPECT_EQ(2, window->View()->RotateStatus());
  RotateButton("rotateHorizontalBtn")->click();
  EXPECT_EQ(3, window->View()->RotateStatus());
}

TEST_F(LiveProperties, CloseButtonsRestoreTheSettingsEscapeKeepsThem) {
  // The close button and Cancel restore the settings from opening time, while Escape keeps the
  // change.
  for (const char* how : {"pushbt_main_close_mac", "cancelBtn", "escape"}) {
    SCOPED_TRACE(how);
    ASSERT_NE(nullptr, Open());
    ASSERT_TRUE(WaitFor([this] { return window->isVisible(); }));
    obs_source_t* source = obs_sceneitem_get_source(edited);
    OBSDataAutoRelease before = obs_source_get_settings(source);
    const long long colourAtOpen = obs_data_get_int(before, "color");
    OBSDataAutoRelease change = obs_data_create();
    obs_data_set_int(change, "color", 0xFF123456);
    // Applied on the graphics thread, where the colour source reads its settings.
    UpdateSourceSettings(source, change);
    // Counted before the close, so a refresh caused by it can be seen.
    const int updatesBefore = Window()->ScenePreviewUpdates();
    if (std::string(how) == "escape") {
      QTest::keyClick(window.data(), Qt::Key_Escape);
    } else {
      auto* button = window->findChild<QPushButton*>(how);
      ASSERT_NE(nullptr, button);
      button->click();
    }
    ASSERT_TRUE(Gone(window));
    OBSDataAutoRelease after = obs_source_get_settings(source);
    // Escape keeps the changed colour; the other two paths bring back the colour read at open.
    EXPECT_EQ(std::string(how) == "escape" ? 0xFF123456 : colourAtOpen, obs_data_get_int(after, "color"));
    // The scene tiles are refreshed after the close.
    ASSERT_TRUE(WaitFor([&] { return Window()->ScenePreviewUpdates() > updatesBefore; }));
    // Restores the original colour so the next pass starts from the same settings.
    OBSDataAutoRelease reset = obs_data_create();
    obs_data_set_int(reset, "color", colourAtOpen);
    UpdateSourceSettings(source, reset);
  }
}

// The box is checked so OK removes nothing; only the refresh timing is measured.
TEST_F(LiveProperties, TheTilesAreRefreshedAboutFiftyMillisecondsAfterTheClose) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(WaitFor([this] { return window->isVisible(); }));
  window->Frame()->checkBox->setChecked(true);
  const auto closed = std::chrono::steady_clock::now();
  window->Frame()->okBtn->click();
  // The destruction's refresh comes at once (queued), the close's 50 ms
  // later (the task pool's UI delay). A delayed task never runs early, but
  // on a busy machine the queued one may run late too: both are waited for,
  // and one of them must have come no sooner than the delay. The closed
  // window deletes itself later (deleteLater); the test's loop is no event
  // loop of Qt's, so it hands the deferred deletion over as the
  // application's loop would.
  auto runsAfter = [&](std::chrono::milliseconds from) {
    // Counts recorded refresh times at or after `closed + from`.
    int n = 0;
    for (const auto& run : Window()->ScenePreviewRuns()) n += run >= closed + from ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // 45 ms rather than 50 leaves slack, since `closed` is taken just before the click.
    return window.isNull() && runsAfter(0ms) >= 2 && runsAfter(45ms) >= 1;
  })) << runsAfter(0ms) << " refreshes since the close, " << runsAfter(45ms) << " of them 45 ms or more after it"
      << (window.isNull() ? "" : "; the window was not deleted");
}

// Last: the main window goes while the properties window is open (its
// child): no call reaches the half-destroyed window (ASan).
TEST_F(LiveProperties, ZMainWindowDestroyedWhileTheWindowIsOpen) {
  ASSERT_NE(nullptr, Open());
  ASSERT_TRUE(WaitFor([this] { return window->isVisible(); }));
  // Deleting the main window also deletes its child properties window, so the QPointer is null at
  // once without deferred deletion.
  delete Window();
  EXPECT_TRUE(window.isNull());
  pellum::test::RunLoopFor(100ms);  // the delayed and queued refreshes find no window
  // Window() is null from here on, so TearDown skips its cleanup.
  EXPECT_EQ(nullptr, Window());
  // Drops the fixture's scene item handles now rather than when the fixture is destroyed.
  edited = nullptr;
  other = nullptr;
}

}  // namespace
