// The application object in a process of its own (it is the Qt application):
// locale, theme, configuration defaults, old layout moves and the shortcut
// filter, over a data folder and a per-user folder made for the test.
#include "startup-dialogs.h"
#include "startup_box_log.h"
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <obs.h>
#include <obs-hotkey.h>
#include <util/profiler.h>

#include "OBSApp.h"
#include "OBSEventFilter.h"
#include "SelectLiveMode.h"
#include "platform.h"
#include "base/command_line.h"
#include "studio_process.h"
#include "skip_rules.h"
#include "X11Stacking.h"
#include "x11_window_state.h"

namespace {
namespace fs = std::filesystem;

// Root of the temporary tree that main makes; every path the tests use is built under it.
std::string g_root;
// The one application object, set while RUN_ALL_TESTS runs. The tests share it and its global
// config, so a test that changes a setting removes the change afterwards.
OBSApp* g_app = nullptr;

// The per-user folder, under the XDG_CONFIG_HOME that main points at g_root/xdg.
std::string Brisko() { return g_root + "/xdg/brisko"; }

TEST(OBSAppTest, ZhCnTextsByDefaultAndKeysWithoutTextComeBackAsGiven) {
  // With no Language set, the locale defaults to zh-CN.
  config_remove_value(g_app->GlobalConfig(), "General", "Language");
  ASSERT_TRUE(g_app->InitLocale());
  EXPECT_EQ("zh-CN", g_app->GetLocale());
  EXPECT_STREQ("中文甲", g_app->GetString("Only.Chinese"));
  EXPECT_STREQ("中文乙", g_app->GetString("Both"));
  const char* key = "No.Such.Key";
  // EXPECT_EQ compares pointers here, so a missing key must come back as the very pointer that was
  // passed in.
  EXPECT_EQ(key, g_app->GetString(key));  // the same pointer
}

TEST(OBSAppTest, ConfiguredLanguageOverridesButFallsBackToZhCn) {
  config_set_string(g_app->GlobalConfig(), "General", "Language", "en-US");
  ASSERT_TRUE(g_app->InitLocale());
  EXPECT_EQ("en-US", g_app->GetLocale());
  EXPECT_STREQ("English B", g_app->GetString("Both"));
  // Keys missing from en-US.ini still come from zh-CN.ini, which MakeDataFolder gives the only
  // Only.Chinese entry.
  EXPECT_STREQ("中文甲", g_app->GetString("Only.Chinese"));
  config_set_string(g_app->GlobalConfig(), "General", "Language", "xx-XX");  // no such file: zh-CN texts
  ASSERT_TRUE(g_app->InitLocale());
  EXPECT_STREQ("中文乙", g_app->GetString("Both"));
  // Removed so that later tests start from the default locale.
  config_remove_value(g_app->GlobalConfig(), "General", "Language");
}

TEST(OBSAppTest, LocaleSwitchOverridesForThisRunOnly) {
  // The switch overrides the config for this run only; the check below shows that nothing was
  // written.
  CommandLine::ForCurrentProcess()->AppendSwitchASCII("locale", "en-US");
  ASSERT_TRUE(g_app->InitLocale());
  EXPECT_EQ("en-US", g_app->GetLocale());
  EXPECT_STREQ("English B", g_app->GetString("Both"));
  EXPECT_FALSE(config_has_user_value(g_app->GlobalConfig(), "General", "Language"));
  CommandLine::ForCurrentProcess()->AppendSwitchASCII("locale", "");  // empty: no override
  ASSERT_TRUE(g_app->InitLocale());
  EXPECT_EQ("zh-CN", g_app->GetLocale());
}

TEST(OBSAppTest, ThemesPreferThePerUserFileAndReportAMissingOne) {
  // Dark.qss now exists in both folders, and the per-user copy must win.
  fs::create_directories(Brisko() + "/themes");
  std::ofstream(Brisko() + "/themes/Dark.qss") << "QWidget { color: red; }";
  ASSERT_TRUE(g_app->SetTheme("Dark", ""));
  EXPECT_EQ("Dark", g_app->GetTheme());
  // The style sheet names the chosen file, so its path shows at the end.
  EXPECT_TRUE(g_app->styleSheet().endsWith(QString::fromStdString(Brisko() + "/themes/Dark.qss")))
      << g_app->styleSheet().toStdString();
  ASSERT_TRUE(g_app->SetTheme("Default", ""));
  // There is no per-user Default.qss, so the data folder's copy is used, given as a file URL.
  EXPECT_TRUE(g_app->styleSheet().endsWith("/data/studio/themes/Default.qss")) << g_app->styleSheet().toStdString();
  EXPECT_TRUE(g_app->styleSheet().startsWith("file:///"));
  EXPECT_FALSE(g_app->SetTheme("Nope", ""));
  // The failure goes through the startup dialog hook that main installs, which writes it to
  // dialogs.log.
  EXPECT_NE(std::string::npos, ReadFile(g_root + "/dialogs.log").find("Failed to find themes/Nope.qss."));
}

TEST(OBSAppTest, GlobalConfigDefaultsAndRenderModule) {
  config_t* global = g_app->GlobalConfig();
  // These values come from defaults; the has_user_value check below shows that none were stored as
  // user values.
  EXPECT_EQ(100u, config_get_uint(global, "General", "MaxLogs"));
  EXPECT_STREQ("OpenGL", config_get_string(global, "Video", "Renderer"));
  EXPECT_TRUE(config_get_bool(global, "BasicWindow", "PreviewEnabled"));
  EXPECT_FALSE(config_get_bool(global, "BasicWindow", "PreviewProgramMode"));
  // The default profile name is the current locale's Untitled text.
  EXPECT_STREQ(g_app->GetString("Untitled"), config_get_string(global, "Basic", "Profile"));
  EXPECT_FALSE(config_has_user_value(global, "General", "MaxLogs"));  // defaults are not written
  EXPECT_STREQ("libobs-opengl.so.1", g_app->GetRenderModule());
  config_set_string(global, "Video", "Renderer", "direct3d 11");
  // The direct3d 11 name gives an empty module name.
  EXPECT_STREQ("", g_app->GetRenderModule());
  config_remove_value(global, "Video", "Renderer");
  // The first AppInit, run in main, created these folders.
  for (const char* dir : {"portrait", "basic", "logs", "download", "profiler_data", "plugin_config",
                          "basic/profiles", "basic/scenes"})
    EXPECT_TRUE(fs::is_directory(Brisko() + "/" + dir)) << dir;
}

TEST(OBSAppTest, OldFlatLayoutMovesIntoProfilesAndScenes) {
  // Starts from a basic folder that holds only old flat files.
  fs::remove_all(Brisko() + "/basic");
  fs::create_directories(Brisko() + "/basic");
  std::ofstream(Brisko() + "/basic/basic.ini") << "[General]\nName=Old\n";
  std::ofstream(Brisko() + "/basic/service.json") << "{}";
  std::ofstream(Brisko() + "/basic/Scenes.JSON") << "{\"old\":1}";
  std::ofstream(Brisko() + "/basic/noext") << "x";
  // AppInit runs a second time on the same app so that it moves the flat files.
  g_app->AppInit();
  const std::string untitled = g_app->GetString("Untitled");
  // Files with an extension move into the profile folder named by the Untitled text.
  EXPECT_TRUE(fs::exists(Brisko() + "/basic/profiles/" + untitled + "/basic.ini"));
  EXPECT_TRUE(fs::exists(Brisko() + "/basic/profiles/" + untitled + "/service.json"));
  EXPECT_TRUE(fs::exists(Brisko() + "/basic/noext"));      // no "." in the name: stays
  EXPECT_TRUE(fs::exists(Brisko() + "/basic/Scenes.JSON"));  // "scenes.json" in any case: not a profile file
  EXPECT_FALSE(fs::exists(Brisko() + "/basic/basic.ini"));
}

// Counts one hotkey's calls in each direction.
struct HotkeyLog {
  int pressed = 0;
  int released = 0;
};

// Hotkey callback that increments pressed or released, chosen by the pressed flag.
void OnHotkey(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
  auto* log = static_cast<HotkeyLog*>(data);
  (pressed ? log->pressed : log->released)++;
}

TEST(ShortcutFilterTest, ForwardsHotkeyInputToLibobs) {
  HotkeyLog middle, ret;
  obs_hotkey_id middle_id = obs_hotkey_register_frontend("test.middle", "middle", OnHotkey, &middle);
  obs_key_combination_t combo{};
  combo.key = OBS_KEY_MOUSE3;
  // Binds the middle mouse button so that forwarding shows up in middle.pressed.
  obs_hotkey_load_bindings(middle_id, &combo, 1);
  obs_hotkey_id ret_id = obs_hotkey_register_frontend("test.return", "return", OnHotkey, &ret);
  combo.key = obs_key_from_virtual_key(0xFF0D);  // X11 Return
  obs_hotkey_load_bindings(ret_id, &combo, 1);

  // The filter is called directly rather than installed, so each return value shows whether it
  // would consume the event.
  std::unique_ptr<OBSEventFilter> filter(CreateShortcutFilter());
  QWidget widget;
  QDialog dialog;
  const QPointF at(1, 1);
  QMouseEvent middlePress(QEvent::MouseButtonPress, at, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
  QMouseEvent middleRelease(QEvent::MouseButtonRelease, at, Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
  QMouseEvent leftPress(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent rightPress(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  // Middle-button press and release are consumed; left and right presses pass through.
  EXPECT_TRUE(filter->eventFilter(&widget, &middlePress));
  EXPECT_TRUE(filter->eventFilter(&widget, &middleRelease));
  EXPECT_FALSE(filter->eventFilter(&widget, &leftPress));
  EXPECT_FALSE(filter->eventFilter(&widget, &rightPress));
  EXPECT_EQ(1, middle.pressed);  // releases are libobs's business (its hotkey thread)

  // The native virtual key matches the Return binding above.
  QKeyEvent returnPress(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, 0xFF0D, 0);
  QKeyEvent returnRelease(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, 36, 0xFF0D, 0);
  EXPECT_FALSE(filter->eventFilter(&dialog, &returnPress));  // the dialog keeps its default button
  // On a dialog the release is still consumed.
  EXPECT_TRUE(filter->eventFilter(&dialog, &returnRelease));
  // On a plain widget the press is consumed and reaches the hotkey, so ret.pressed becomes 1.
  EXPECT_TRUE(filter->eventFilter(&widget, &returnPress));
  EXPECT_EQ(1, ret.pressed);
  QEvent other(QEvent::Enter);
  // An event that is neither a key nor a mouse event passes through.
  EXPECT_FALSE(filter->eventFilter(&widget, &other));

  EXPECT_EQ(OBS_KEY_CAPSLOCK, obs_key_from_virtual_key(0xFFE5));  // the key the filter uses for Caps Lock
  // Unregistered so the hotkeys do not outlive their HotkeyLog locals.
  obs_hotkey_unregister(middle_id);
  obs_hotkey_unregister(ret_id);
}

// Two stay-on-top windows: asking one for the raised level puts it above the
// other and asks the window manager for the above state; without the raised
// level nothing changes.
TEST(PlatformTest, RaisedLevelGoesAboveOtherStayOnTopWindows) {
  QWidget lower, upper;
  // Both windows are shown as stay-on-top so that X stacks them.
  for (QWidget* w : {&lower, &upper}) {
    w->resize(200, 100);
    SetAlwaysOnTop(w, true);
    w->show();
  }
  upper.raise();
  // A window's place in the X stacking order; since upper was raised last and must come later, a
  // larger index means higher.
  const auto index = [](QWidget* w) {
    const std::vector<unsigned long> order = x11_test::StackingOrder();
    return std::find(order.begin(), order.end(), static_cast<unsigned long>(w->winId())) - order.begin();
  };
  ASSERT_LT(index(&lower), index(&upper));

  // Records window-manager state requests from this point on.
  WmStateRequests requests;
  // Asking again without the raised level neither moves lower nor sends an above request.
  SetAlwaysOnTop(&lower, true);
  EXPECT_LT(index(&lower), index(&upper));
  EXPECT_EQ(0, requests.AboveAdded(lower.winId()));

  // With the raised level, lower goes over upper, and one above request is sent for lower alone.
  SetAlwaysOnTop(&lower, true, true);
  EXPECT_TRUE(IsAlwaysOnTop(&lower));
  EXPECT_GT(index(&lower), index(&upper));
  EXPECT_EQ(1, requests.AboveAdded(lower.winId()));
  EXPECT_EQ(0, requests.AboveAdded(upper.winId()));

  // Clearing the flag ignores the raised level.
  SetAlwaysOnTop(&upper, false, true);
  EXPECT_FALSE(IsAlwaysOnTop(&upper));
  EXPECT_GT(index(&lower), index(&upper));
  EXPECT_EQ(0, requests.AboveAdded(upper.winId()));
}

TEST(PlatformTest, ScreensStackingAndProcessorFacts) {
  // Seeded with an entry of 9s, so a size of 1 afterwards shows that GetMonitors replaces the
  // contents instead of appending to them.
  std::vector<MonitorInfo> monitors{{9, 9, 9, 9}};
  GetMonitors(monitors);
  ASSERT_EQ(1u, monitors.size());  // the test's X server: one 1440x900 screen
  EXPECT_EQ(0, monitors[0].x);
  EXPECT_EQ(0, monitors[0].y);
  EXPECT_EQ(1440, monitors[0].cx);
  EXPECT_EQ(900, monitors[0].cy);

  QWidget window;
  window.show();
  EXPECT_FALSE(IsAlwaysOnTop(&window));
  SetAlwaysOnTop(&window, true);
  EXPECT_TRUE(IsAlwaysOnTop(&window));
  EXPECT_TRUE(window.isVisible());
  SetAlwaysOnTop(&window, false);
  EXPECT_FALSE(IsAlwaysOnTop(&window));
  QWidget lower;
  lower.show();
  SetWindowAboveAnotner(&window, &lower);  // no crash, no error
  HideWindowTitle(&window);
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);

  int physical = -1, logical = -1;
  // Returns 0 on success; the logical count must match the configured processors, and the physical
  // count must not exceed it.
  EXPECT_EQ(0, GetCPUCoreNumbersInternal(physical, logical));
  EXPECT_GE(physical, 1);
  EXPECT_EQ(sysconf(_SC_NPROCESSORS_CONF), logical);
  EXPECT_LE(physical, logical);
  EXPECT_EQ(500, GetAvailabeMemoryInternal());
  EXPECT_GE(GetCPUFrequencyInternal(), 0.0);
  EXPECT_TRUE(IsDiscreteGraphicsInternal());
  EXPECT_EQ(0, GetMenubarHeight());
  EXPECT_EQ(0, DisableDarkMode());
  EXPECT_FALSE(GetDefaultVideoSavePath().empty());
}

TEST(SelectLiveModeTest, ThreeChoicesAndTheGuestCannotPickProfessional) {
  {
    SelectLiveMode picker;
    EXPECT_EQ(QSize(530, 230), picker.size());
    for (const char* name : {"cameraMode", "screenMode", "professionMode"}) {
      auto* button = picker.findChild<QPushButton*>(name);
      ASSERT_NE(nullptr, button) << name;
      EXPECT_FALSE(button->isHidden()) << name;
      EXPECT_FALSE(button->isChecked()) << name;  // no main window: nothing preselected
    }
  }
  // The switch stays on the process's command line from here on.
  CommandLine::ForCurrentProcess()->AppendSwitch("as-fans");
  SelectLiveMode guest;
  EXPECT_TRUE(guest.findChild<QPushButton*>("professionMode")->isHidden());
  EXPECT_FALSE(guest.findChild<QPushButton*>("cameraMode")->isHidden());
}

// Builds the data folder the app reads: the locale list, the two locales' texts the locale tests
// rely on, and two themes.
void MakeDataFolder() {
  const std::string data = g_root + "/data/studio";
  fs::create_directories(data + "/locale");
  fs::create_directories(data + "/themes");
  std::ofstream(data + "/locale.ini") << "[zh-CN]\nName=中文\n[en-US]\nName=English\n";
  // Only zh-CN.ini has Only.Chinese, which lets the fallback tests see zh-CN texts under en-US.
  std::ofstream(data + "/locale/zh-CN.ini") << "Untitled=\"未命名\"\nOnly.Chinese=\"中文甲\"\nBoth=\"中文乙\"\n";
  std::ofstream(data + "/locale/en-US.ini") << "Untitled=\"Untitled\"\nBoth=\"English B\"\n";
  std::ofstream(data + "/themes/Default.qss") << "QWidget { }";
  std::ofstream(data + "/themes/Dark.qss") << "QWidget { color: blue; }";
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Skip rules are installed before any test runs, and the final status passes through
  // StatusAfterSkipRules.
  pellum::test::InstallSkipRules();
  char tmpl[] = "/tmp/sorvi-app-XXXXXX";
  // mkdtemp fills in the XXXXXX in place and returns the buffer, so g_root copies the path of the
  // folder it made.
  g_root = mkdtemp(tmpl);
  fs::create_directories(g_root + "/bin");
  MakeDataFolder();
  // The working directory sits next to the data folder made above, and the theme test expects the
  // data folder's files to be found from here.
  fs::current_path(g_root + "/bin");
  // Per-user files go under g_root/xdg, which Brisko() reads.
  setenv("XDG_CONFIG_HOME", (g_root + "/xdg").c_str(), 1);
  // Startup boxes are written to dialogs.log instead of being shown, and the theme test reads that
  // file.
  setenv("SORVI_DIALOG_LOG", (g_root + "/dialogs.log").c_str(), 1);
  SetStartupDialogHook(&LogStartupBoxToFile);
  // Set up before the app; tests later append switches to this same command line.
  CommandLine::Init(argc, argv);

  // The name store is shared by the app and libobs and is freed only after the app's block ends.
  profiler_name_store_t* store = profiler_name_store_create();
  int ret = 1;
  {
    OBSApp app(argc, argv, store);
    g_app = &app;
    // This first AppInit runs before libobs starts and leaves the config defaults and folders that
    // the tests check.
    app.AppInit();
    // If libobs fails to start, main returns 2 without running any tests.
    if (!obs_startup("en-US", nullptr, store)) return 2;
    ret = RUN_ALL_TESTS();
    // Cleared before the app is destroyed at the end of the block.
    g_app = nullptr;
  }
  profiler_name_store_free(store);
  // Removes the whole temporary tree, data and per-user files included.
  fs::remove_all(g_root);
  return pellum::test::StatusAfterSkipRules(ret);
}
