// The Hotkeys page over real libobs: hidden yet built from every registered
// hotkey, grouped and ordered by registerer, pairs marked, rebuilt when
// hotkeys come and go (from any thread), and saved with only the front
// end's bindings written to the profile.
#include <gtest/gtest.h>
#include <obs.hpp>

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "OBSHotkeyEdit.h"
#include "OBSHotkeyLabel.h"
#include "OBSHotkeyWidget.h"
#include "OBSSourceLabel.h"
#include "SettingsTestEnv.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

using namespace settings_test;

namespace {

// Callbacks for the page tests' hotkeys, which are never fired.
void NoOp(void*, obs_hotkey_id, obs_hotkey_t*, bool) {}
bool NoOpPair(void*, obs_hotkey_pair_id, obs_hotkey_t*, bool) { return false; }

// The front end's own hotkeys as the main window registers them.
struct FrontEnd {
  // Registers the streaming pair and the transition hotkey; the destructor unregisters all three.
  FrontEnd() {
    stream = obs_hotkey_pair_register_frontend("OBSBasic.StartStreaming", "Start streaming", "OBSBasic.StopStreaming",
                                               "Stop streaming", NoOpPair, NoOpPair, nullptr, nullptr);
    transition = obs_hotkey_register_frontend("OBSBasic.Transition", "Transition", NoOp, nullptr);
  }
  ~FrontEnd() {
    obs_hotkey_pair_unregister(stream);
    obs_hotkey_unregister(transition);
  }
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;
  obs_hotkey_pair_id stream;
  obs_hotkey_id transition;
};

// First row whose widget has this name; rows without a widget are skipped.
OBSHotkeyWidget* WidgetNamed(OBSBasicSettings* window, const std::string& name) {
  for (const auto& row : window->HotkeyRows())
    if (row.widget && row.widget->name == name) return row.widget;
  return nullptr;
}

// True when any row with a widget belongs to this hotkey id.
bool HasHotkey(OBSBasicSettings* window, obs_hotkey_id id) {
  for (const auto& row : window->HotkeyRows())
    if (row.widget && row.widget->id == id) return true;
  return false;
}

// The page read top to bottom: title rows as "# <name>", hotkey rows as their label text.
std::vector<std::string> PageOutline(Ui_OBSBasicSettings* ui) {
  std::vector<std::string> outline;
  // The outline is empty unless the scroll area's inner widget is laid out as a QFormLayout.
  auto* form = qobject_cast<QFormLayout*>(ui->hotkeyPage->widget()->layout());
  if (!form) return outline;
  for (int row = 0; row < form->rowCount(); ++row) {
    QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
    QLayoutItem* span = form->itemAt(row, QFormLayout::SpanningRole);
    // Rows with a label column give the label text; rows with only a spanning QLabel give a title;
    // any other row is left out.
    if (label && label->widget()) {
      outline.push_back(qobject_cast<QLabel*>(label->widget())->text().toStdString());
    } else if (span && span->widget()) {
      if (auto* title = qobject_cast<QLabel*>(span->widget())) outline.push_back("# " + title->text().toStdString());
    }
  }
  return outline;
}

// Index of the first line equal to the text, or npos.
size_t IndexOf(const std::vector<std::string>& outline, const std::string& text) {
  for (size_t i = 0; i < outline.size(); ++i)
    if (outline[i] == text) return i;
  return std::string::npos;
}

// A bare key press with the keysym as its native key and no release, which is enough for an edit
// to record it.
void PressF(QWidget* target, Qt::Key key, quint32 keysym) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, 0, keysym, 0);
  QCoreApplication::sendEvent(target, &event);
}

}  // namespace

// Registers front-end, output, scene and source hotkeys, then reads the page's rows in order.
TEST(SettingsHotkeys, TheHiddenPageListsEveryHotkeyGroupedByRegisterer) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  FrontEnd frontEnd;
  OBSDataAutoRelease micSettings = obs_data_create();
  // The fake device id lets the capture source be created, and with it the source's own hotkeys.
  obs_data_set_string(micSettings, "device_id", "fake-mic-0");
  OBSSourceAutoRelease mic = obs_source_create("coreaudio_input_capture", "Hotkey mic", micSettings, nullptr);
  OBSSceneAutoRelease scene = obs_scene_create("Hotkey scene");
  const obs_hotkey_id sceneKey =
      obs_hotkey_register_source(obs_scene_get_source(scene), "test.scene", "Scene hotkey", NoOp, nullptr);
  // Two outputs named "a" and "B", so the ordering check can expect "B" before "a".
  OBSOutputAutoRelease a = obs_output_create("ffmpeg_muxer", "a", nullptr, nullptr);
  OBSOutputAutoRelease b = obs_output_create("ffmpeg_muxer", "B", nullptr, nullptr);
  ASSERT_TRUE(mic && scene && a && b);
  // Two sources of one name.
  OBSSourceAutoRelease twin1 = obs_source_create("color_source", "Twin", nullptr, nullptr);
  OBSSourceAutoRelease twin2 = obs_source_create("color_source", "Twin", nullptr, nullptr);
  obs_hotkey_register_source(twin1, "test.twin1", "Twin one", NoOp, nullptr);
  obs_hotkey_register_source(twin2, "test.twin2", "Twin two", NoOp, nullptr);
  const obs_hotkey_id aKey = obs_hotkey_register_output(a, "test.a", "Output a hotkey", NoOp, nullptr);
  const obs_hotkey_id bKey = obs_hotkey_register_output(b, "test.B", "Output B hotkey", NoOp, nullptr);

  Host host;
  // The window is deleted by hand at the end of the test.
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  // The page is hidden, yet its rows are already built.
  EXPECT_TRUE(ui->hotkeyPage->isHidden());
  EXPECT_TRUE(WidgetNamed(window, "OBSBasic.Transition"));
  EXPECT_TRUE(HasHotkey(window, aKey));
  EXPECT_TRUE(HasHotkey(window, bKey));
  EXPECT_TRUE(HasHotkey(window, sceneKey));

  // Joined into one string so each failing check prints the whole page.
  const std::vector<std::string> outline = PageOutline(ui);
  std::string text;
  for (const auto& line : outline) text += line + "\n";
  const size_t transition = IndexOf(outline, "Transition");
  const size_t titleB = IndexOf(outline, "# B");
  const size_t titleA = IndexOf(outline, "# a");
  const size_t titleScene = IndexOf(outline, "# Hotkey scene");
  const size_t titleMic = IndexOf(outline, "# Hotkey mic");
  ASSERT_NE(titleB, std::string::npos) << text;
  ASSERT_NE(titleA, std::string::npos) << text;
  ASSERT_NE(titleScene, std::string::npos) << text;
  ASSERT_NE(titleMic, std::string::npos) << text;
  // Front end first, then outputs ("B" before "a"), scenes, sources.
  EXPECT_LT(transition, titleB) << text;
  EXPECT_LT(titleB, titleA) << text;
  EXPECT_LT(titleA, titleScene) << text;
  EXPECT_LT(titleScene, titleMic) << text;
  EXPECT_EQ(outline[titleB + 1], "Output B hotkey") << text;
  EXPECT_EQ(outline[titleA + 1], "Output a hotkey") << text;
  EXPECT_EQ(outline[titleScene + 1], "Scene hotkey") << text;
  // The source's own hotkeys (mute, unmute, push-to) sit under its title.
  EXPECT_GE(outline.size() - titleMic - 1, 2u) << text;
  // Sources of one name form one block.
  EXPECT_EQ(std::count(outline.begin(), outline.end(), "# Twin"), 1) << text;
  // The two hotkeys follow the single title in registration order.
  const size_t twin = IndexOf(outline, "# Twin");
  ASSERT_NE(twin, std::string::npos) << text;
  EXPECT_EQ(outline[twin + 1], "Twin one") << text;
  EXPECT_EQ(outline[twin + 2], "Twin two") << text;

  // Source titles follow renames.
  auto* form = qobject_cast<QFormLayout*>(ui->hotkeyPage->widget()->layout());
  int sourceTitles = 0;
  for (int row = 0; row < form->rowCount(); ++row)
    if (QLayoutItem* span = form->itemAt(row, QFormLayout::SpanningRole))
      if (qobject_cast<OBSSourceLabel*>(span->widget())) ++sourceTitles;
  EXPECT_EQ(sourceTitles, 3);

  // The pair: both labels end with " *" and name each other in the tooltip.
  OBSHotkeyWidget* start = WidgetNamed(window, "OBSBasic.StartStreaming");
  OBSHotkeyWidget* stop = WidgetNamed(window, "OBSBasic.StopStreaming");
  ASSERT_TRUE(start && stop && start->label && stop->label);
  EXPECT_EQ(start->label->text(), "Start streaming *");
  EXPECT_EQ(stop->label->text(), "Stop streaming *");
  EXPECT_EQ(start->label->toolTip(), Locale("Basic.Settings.Hotkeys.Pair").arg("Stop streaming"));
  EXPECT_EQ(stop->label->toolTip(), Locale("Basic.Settings.Hotkeys.Pair").arg("Start streaming"));
  EXPECT_EQ(start->label->pairPartner, stop->label);
  // The pair tooltip is also on the widget's edit.
  EXPECT_EQ(start->Edits()[0]->toolTip(), start->label->toolTip());
  EXPECT_FALSE(WidgetNamed(window, "OBSBasic.Transition")->label->pairPartner);
  EXPECT_EQ(WidgetNamed(window, "OBSBasic.Transition")->label->text(), "Transition");

  // A rebuild that leaves one half out marks nothing.
  QMetaObject::invokeMethod(window, "ReloadHotkeys", Q_ARG(obs_hotkey_id, stop->id));
  OBSHotkeyWidget* lone = WidgetNamed(window, "OBSBasic.StartStreaming");
  ASSERT_TRUE(lone);
  EXPECT_FALSE(WidgetNamed(window, "OBSBasic.StopStreaming"));
  // With its partner missing, start loses the star, the tooltip and the partner link.
  EXPECT_EQ(lone->label->text(), "Start streaming");
  EXPECT_TRUE(lone->label->toolTip().isEmpty());
  EXPECT_FALSE(lone->label->pairPartner);
  delete window;
}

// Registering and unregistering on another thread must both rebuild the page.
TEST(SettingsHotkeys, HotkeysComingAndGoingOnAWorkerRebuildThePage) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  FrontEnd frontEnd;
  Host host;
  auto* window = new OBSBasicSettings(&host);
  ASSERT_TRUE(WidgetNamed(window, "OBSBasic.Transition"));

  // An unsaved edit, dropped by the rebuild.
  OBSHotkeyWidget* transition = WidgetNamed(window, "OBSBasic.Transition");
  // An F9 press marks the widget and the window's hotkey flag as changed.
  PressF(transition->Edits()[0], Qt::Key_F9, XK_F9);
  ASSERT_TRUE(transition->Changed());
  EXPECT_TRUE(window->HotkeysChangedFlag());

  obs_hotkey_id added = OBS_INVALID_HOTKEY_ID;
  // Registered on a worker thread and joined; the page is rebuilt later, so it is polled. The
  // rebuild drops the unsaved F9 edit.
  std::thread([&] { added = obs_hotkey_register_frontend("test.late", "Late hotkey", NoOp, nullptr); }).join();
  EXPECT_TRUE(WaitUntil([&] { return HasHotkey(window, added); }));
  ASSERT_TRUE(WidgetNamed(window, "OBSBasic.Transition"));
  EXPECT_FALSE(WidgetNamed(window, "OBSBasic.Transition")->Changed());

  // Unregistering on a worker thread removes the row again and keeps the front-end rows.
  std::thread([&] { obs_hotkey_unregister(added); }).join();
  EXPECT_TRUE(WaitUntil([&] { return !HasHotkey(window, added); }));
  EXPECT_TRUE(WidgetNamed(window, "OBSBasic.Transition"));
  delete window;
}

// OK saves both changed bindings into libobs, but only the front-end one into the profile.
TEST(SettingsHotkeys, OkWritesTheChangedFrontEndBindingOnly) {
  if (std::getenv("SETTINGS_TEST_NO_PLUGINS")) GTEST_SKIP();
  FrontEnd frontEnd;
  OBSOutputAutoRelease output = obs_output_create("ffmpeg_muxer", "saver", nullptr, nullptr);
  const obs_hotkey_id outputKey = obs_hotkey_register_output(output, "test.saver", "Output hotkey", NoOp, nullptr);
  Host host;
  auto* window = new OBSBasicSettings(&host);
  Ui_OBSBasicSettings* ui = window->Form();
  // Apply starts disabled until something changes.
  EXPECT_FALSE(ui->pushButton_apply->isEnabled());

  OBSHotkeyWidget* transition = WidgetNamed(window, "OBSBasic.Transition");
  OBSHotkeyWidget* outputWidget = nullptr;
  for (const auto& row : window->HotkeyRows())
    if (row.widget && row.widget->id == outputKey) outputWidget = row.widget;
  ASSERT_TRUE(transition && outputWidget);
  // F4 on the transition row and F3 on the output row; either change enables Apply.
  PressF(transition->Edits()[0], Qt::Key_F4, XK_F4);
  PressF(outputWidget->Edits()[0], Qt::Key_F3, XK_F3);
  EXPECT_TRUE(window->HotkeysChangedFlag());
  EXPECT_TRUE(ui->pushButton_apply->isEnabled());
  ui->pushButton_ok->click();

  // The binding is stored as a JSON string under the Hotkeys section, keyed by the hotkey's name,
  // with one entry whose key is OBS_KEY_F4.
  const char* saved = config_get_string(host.basic, "Hotkeys", "OBSBasic.Transition");
  ASSERT_NE(saved, nullptr);
  OBSDataAutoRelease data = obs_data_create_from_json(saved);
  OBSDataArrayAutoRelease bindings = obs_data_get_array(data, "bindings");
  ASSERT_EQ(obs_data_array_count(bindings), 1u);
  OBSDataAutoRelease first = obs_data_array_item(bindings, 0);
  EXPECT_STREQ(obs_data_get_string(first, "key"), "OBS_KEY_F4");
  // Also checked in the raw ini text, as the value is written there.
  EXPECT_NE(ReadFile(host.BasicIni()).indexOf("OBSBasic.Transition={\"bindings\":[{"), -1) << ReadFile(host.BasicIni()).constData();
  // Nothing else is written: not the unchanged front-end hotkeys, not the output's.
  EXPECT_FALSE(config_has_user_value(host.basic, "Hotkeys", "OBSBasic.StartStreaming"));
  EXPECT_FALSE(config_has_user_value(host.basic, "Hotkeys", "OBSBasic.StopStreaming"));
  EXPECT_FALSE(config_has_user_value(host.basic, "Hotkeys", "test.saver"));
  // Both bindings took effect in libobs.
  OBSDataArrayAutoRelease live = obs_hotkey_save(frontEnd.transition);
  EXPECT_EQ(obs_data_array_count(live), 1u);
  OBSDataArrayAutoRelease outputLive = obs_hotkey_save(outputKey);
  EXPECT_EQ(obs_data_array_count(outputLive), 1u);
  // The output hotkey is unregistered here; the front-end ones go with frontEnd's destructor.
  obs_hotkey_unregister(outputKey);
}
