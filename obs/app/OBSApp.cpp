/*
 * Implements the application object. AppInit creates the user folders, opens global.ini with its
 * defaults, loads the locale and theme and migrates old layouts. OBSInit then gives libobs its own
 * X connection, starts libobs and creates the main window, whose destruction quits the
 * application. Text lookups fall back from the locale table to the blank-key texts and then to the
 * key itself. The destructor clears the log hooks, deletes the picker and main window, then shuts
 * libobs down before closing the X connection, the locale table and the config.
 */
#include "OBSApp.h"

#include "LinkMicSettings.h"

#include <QFileInfo>
#include <QX11Info>

#include <X11/Xlib.h>

#include <obs.h>
#include <obs-nix-platform.h>
#include <util/bmem.h>
#include <util/dstr.h>
#include <util/profiler.hpp>

#include "ExportMp4Wnd.h"
#include "MissingTextKeys.h"
#include "OBSMainWindow.h"
#include "SelectLiveMode.h"
#include "crash-handler.h"
#include "log-handler.h"
#include "obs/base/switches.h"
#include "paths.h"
#include "platform.h"
#include "startup-dialogs.h"

// qobject_cast yields null when the running application is not an OBSApp.
OBSApp* App() { return qobject_cast<OBSApp*>(QCoreApplication::instance()); }

// dynamic_cast yields null when the running application does not implement ICommonApp.
ICommonApp* CommonApp() { return dynamic_cast<ICommonApp*>(QCoreApplication::instance()); }

namespace {
// libobs's graphics module installs its own X error handler and leaves it in
// place when the module is unloaded at shutdown; an error still queued on the
// display (a GL drawable of a closed window) would then call into unmapped
// code when the display is closed. This handler lives in the program.
int LogLateXError(Display*, XErrorEvent* error) {
  blog(LOG_WARNING, "X error after shutdown: code %d, request %d.%d", int(error->error_code), int(error->request_code),
       int(error->minor_code));
  // The handler only logs; the error is otherwise dropped.
  return 0;
}
}  // namespace

// Only the first hook captures this, and only to read the atomic flag; the other two look the
// application up again through App(), so they do nothing once it is gone.
OBSApp::OBSApp(int& argc, char** argv, profiler_name_store_t* store)
    : QApplication(argc, argv), profilerNames(store) {
  sleepInhibitor = os_inhibit_sleep_create("OBS Video/audio");

  LogHandlerHooks hooks;
  hooks.main_window_exists = [this] { return mainWindowAlive.load(); };
  hooks.audio_desync = [] {
    if (OBSApp* app = App()) app->NotifyAudioDesyncError();
  };
  hooks.linkmic_max_delay = [] {
    if (OBSApp* app = App()) app->NotifyLinkmicMaxDelay();
  };
  SetLogHandlerHooks(std::move(hooks));
}

OBSApp::~OBSApp() {
  // The hooks are cleared first, so the log handler no longer reaches this object while it is
  // being torn down.
  SetLogHandlerHooks(LogHandlerHooks());
  if (globalConfigFile && config_get_bool(globalConfigFile, "Video", "DisableOSXVSync") &&
      config_get_bool(globalConfigFile, "Video", "ResetOSXVSyncOnExit"))
    EnableOSXVSync(true);
  if (sleepInhibitor) {
    os_inhibit_sleep_set_active(sleepInhibitor, false);
    os_inhibit_sleep_destroy(sleepInhibitor);
    sleepInhibitor = nullptr;
  }
  delete modeSelectorRef.data();
  // The flag is cleared before the window is deleted, so log hooks stop treating it as alive.
  // Deleting a null QPointer target does nothing.
  mainWindowAlive = false;
  delete mainWindowRef.data();
  // libobs is shut down once, and only when it was started.
  if (obs_initialized()) {
    obs_shutdown();
    if (QX11Info::isPlatformX11()) XSetErrorHandler(&LogLateXError);
  }
  // Closed only after obs_shutdown, because libobs was handed this display in OBSInit.
  if (libobsDisplay) {
    XCloseDisplay(libobsDisplay);
    libobsDisplay = nullptr;
  }
  text_lookup_destroy(textLookupTable);
  textLookupTable = nullptr;
  config_close(globalConfigFile);
  globalConfigFile = nullptr;
}

// Order of lookup: the locale table first, then the texts whose keys hold a blank, then null.
const char* OBSApp::FindText(const char* key) const {
  if (const char* out = ICommonApp::FindText(key)) return out;
  return blankKeyTexts.Find(key);
}

const char* OBSApp::GetString(const char* key) const {
  if (const char* out = FindText(key)) return out;
  // A key is noted as missing only once a locale table exists, so lookups made before InitLocale
  // are not recorded.
  if (textLookupTable) NoteMissingTextKey(key);
  return key;
}

// Stops at the first folder that fails; an empty path returns false without a message box, while a
// failed mkdir shows one.
bool OBSApp::MakeUserDirs() {
  for (const char* name : {"brisko/portrait", "brisko/basic", "brisko/logs", "brisko/download",
                           "brisko/profiler_data", "brisko/plugin_config"}) {
    std::string path = GetConfigPathString(name);
    if (path.empty()) return false;
    if (os_mkdirs(path.c_str()) == MKDIR_ERROR) {
      ShowStartupErrorBox(nullptr, "Failed to create directory %s", path.c_str());
      return false;
    }
  }
  return true;
}

bool OBSApp::MakeUserProfileDirs() {
  for (const char* name : {"brisko/basic/profiles", "brisko/basic/scenes"}) {
    std::string path = GetConfigPathString(name);
    if (path.empty()) return false;
    if (os_mkdirs(path.c_str()) == MKDIR_ERROR) {
      ShowStartupErrorBox(nullptr, "Failed to create directory %s", path.c_str());
      return false;
    }
  }
  return true;
}

// Migrates a flat brisko/basic layout. If profiles/ is missing, every file in basic/ whose name
// has a dot, except scenes.json, moves into profiles/<Untitled>/. If scenes/ is missing,
// scenes.json becomes scenes/<Untitled>.json, for example scenes/Untitled.json when the locale
// gives "Untitled". An existing folder skips that step.
void OBSApp::MoveOldLayouts() {
  const std::string basic = GetConfigPathString("brisko/basic");
  const std::string profiles = GetConfigPathString("brisko/basic/profiles");
  const std::string scenes = GetConfigPathString("brisko/basic/scenes");
  const std::string untitled = GetString("Untitled");
  if (basic.empty() || profiles.empty() || scenes.empty()) return;

  if (os_file_exists(basic.c_str()) && !os_file_exists(profiles.c_str())) {
    const std::string target = profiles + "/" + untitled;
    if (os_mkdir(profiles.c_str()) != MKDIR_ERROR && os_mkdir(target.c_str()) != MKDIR_ERROR) {
      if (os_dir_t* dir = os_opendir(basic.c_str())) {
        while (struct os_dirent* entry = os_readdir(dir)) {
          std::string name = entry->d_name;
          // Entries skipped here are subfolders and names without a dot.
          if (entry->directory || name.find('.') == std::string::npos) continue;
          if (astrcmpi(name.c_str(), "scenes.json") == 0) continue;
          os_rename((basic + "/" + name).c_str(), (target + "/" + name).c_str());
        }
        os_closedir(dir);
      }
    }
  }
  if (os_file_exists(basic.c_str()) && !os_file_exists(scenes.c_str())) {
    if (os_mkdir(scenes.c_str()) != MKDIR_ERROR)
      os_rename((basic + "/scenes.json").c_str(), (scenes + "/" + untitled + ".json").c_str());
  }
}

// The order matters. global.ini must be open before InitLocale reads Language. MoveOldLayouts
// needs the localised "Untitled". MakeUserProfileDirs runs last because migration only happens
// while the profiles and scenes folders are still missing.
void OBSApp::AppInit() {
  ProfileScope("OBSApp::AppInit");
  if (!InitApplicationBundle()) throw "Failed to initialize application bundle";
  if (!MakeUserDirs()) throw "Failed to create required user directories";
  if (!InitGlobalConfig()) throw "Failed to initialize global config";
  if (!InitLocale()) throw "Failed to load locale";
  if (!InitTheme()) throw "Failed to load theme";

  // The profile and scene-collection defaults use the same localised name as the folder
  // MoveOldLayouts creates.
  const char* untitled = GetString("Untitled");
  config_set_default_string(globalConfigFile, "Basic", "Profile", untitled);
  config_set_default_string(globalConfigFile, "Basic", "ProfileDir", untitled);
  config_set_default_string(globalConfigFile, "Basic", "SceneCollection", untitled);
  config_set_default_string(globalConfigFile, "Basic", "SceneCollectionFile", untitled);

  EnableExceptionHandle();
  if (config_get_bool(globalConfigFile, "Video", "DisableOSXVSync")) EnableOSXVSync(false);

  MoveOldLayouts();
  if (!MakeUserProfileDirs()) throw "Failed to create profile directories";
}

bool OBSApp::InitGlobalConfig() {
  std::string path = GetConfigPathString("brisko/global.ini");
  if (path.empty()) return false;
  // Closing first lets this run again; CONFIG_OPEN_ALWAYS creates the file when it does not exist.
  config_close(globalConfigFile);
  globalConfigFile = nullptr;
  int errorcode = config_open(&globalConfigFile, path.c_str(), CONFIG_OPEN_ALWAYS);
  if (errorcode != CONFIG_SUCCESS) {
    ShowStartupErrorBox(nullptr, "Failed to open global.ini: %d", errorcode);
    return false;
  }
  return InitGlobalConfigDefaults();
}

// These are defaults only, so a value stored in global.ini overrides each of them. The tip keys
// depend on whether SetLiveOnlyProgram ran before this.
bool OBSApp::InitGlobalConfigDefaults() {
  config_set_default_string(globalConfigFile, "General", "Language", "zh-CN");
  config_set_default_uint(globalConfigFile, "General", "MaxLogs", 100);
  config_set_default_string(globalConfigFile, "Video", "Renderer", "OpenGL");
  config_set_default_bool(globalConfigFile, "BasicWindow", "PreviewEnabled", true);
  config_set_default_bool(globalConfigFile, "BasicWindow", "PreviewProgramMode", false);
  config_set_default_bool(globalConfigFile, "BasicWindow", "SceneDuplicationMode", true);
  config_set_default_bool(globalConfigFile, "BasicWindow", "SwapScenesMode", true);
  config_set_default_bool(globalConfigFile, "Video", "DisableOSXVSync", true);
  config_set_default_bool(globalConfigFile, "Video", "ResetOSXVSyncOnExit", true);
  if (IsLiveOnlyProgram()) {
    config_set_default_bool(globalConfigFile, "BasicWindow", "FirstSwitchSenceTip", true);
    config_set_default_bool(globalConfigFile, "BasicWindow", "ProfessionStartTips2", true);
  } else {
    config_set_default_bool(globalConfigFile, "BasicWindow", "ProfessionStartTips", true);
  }
  linkmic_settings::SetDefaults(globalConfigFile);
  return true;
}

// zh-CN.ini is always loaded as the base table, and at most one further file is layered on top. A
// user choice of zh-CN keeps the base only. With no user choice and zh-CN as the language, the
// first preferred system locale that has a file is added, stopping early if zh-CN comes first in
// that list. Otherwise the file of the configured or switch language is added; a missing or
// unreadable file is only logged.
bool OBSApp::InitLocale() {
  ProfileScope("OBSApp::InitLocale");
  const char* configured = config_get_string(globalConfigFile, "General", "Language");
  std::string lang = configured ? configured : "zh-CN";
  localeTag = lang;
  std::string from_switch = switches::GetSwitchValue(switches::kLocale);
  // A locale switch overrides both the configured language and the reported locale tag.
  if (!from_switch.empty()) lang = localeTag = from_switch;

  std::string defaultPath;
  if (!GetDataFilePath("locale/zh-CN.ini", defaultPath)) {
    ShowStartupErrorBox(nullptr, "Failed to find locale/zh-CN.ini");
    return false;
  }
  text_lookup_destroy(textLookupTable);
  textLookupTable = text_lookup_create(defaultPath.c_str());
  // The blank-key texts are cleared and refilled from exactly the files the lookup table reads.
  blankKeyTexts.Clear();
  blankKeyTexts.AddFile(defaultPath);
  if (!textLookupTable) {
    ShowStartupErrorBox(nullptr, "Failed to create locale from file '%s'", defaultPath.c_str());
    return false;
  }

  const bool userLocale = config_has_user_value(globalConfigFile, "General", "Language");
  const bool defaultLang = astrcmpi(lang.c_str(), "zh-CN") == 0;
  // For example, Language=zh-CN set in the file ends the search here with only the base table.
  if (userLocale && defaultLang) return true;
  if (!userLocale && defaultLang) {
    for (const std::string& locale : GetPreferredLocales()) {
      if (locale == lang) break;
      std::string path;
      if (GetDataFilePath(("locale/" + locale + ".ini").c_str(), path) &&
          text_lookup_add(textLookupTable, path.c_str())) {
        blankKeyTexts.AddFile(path);
        blog(LOG_INFO, "Using preferred locale '%s'", locale.c_str());
        // localeTag follows the preferred locale that was used, and OBSInit hands this tag to
        // obs_startup.
        localeTag = locale;
        break;
      }
    }
    return true;
  }

  std::string path;
  const std::string relative = "locale/" + lang + ".ini";
  if (GetDataFilePath(relative.c_str(), path)) {
    if (!text_lookup_add(textLookupTable, path.c_str()))
      blog(LOG_ERROR, "Failed to add locale file '%s'", path.c_str());
    else
      blankKeyTexts.AddFile(path);
  } else {
    blog(LOG_ERROR, "Could not find locale file '%s'", relative.c_str());
  }
  // The function returns true even when the chosen file is missing; texts then come from zh-CN
  // alone.
  return true;
}

// An unset or empty Theme gives "Default".
bool OBSApp::InitTheme() {
  const char* theme = config_get_string(globalConfigFile, "General", "Theme");
  return SetTheme(theme && *theme ? theme : "Default", "");
}

// With no path given, brisko/themes/<name>.qss in the user folder wins over the data file, for
// example themes/Dark.qss for name "Dark". Failing both shows an error box and returns false.
bool OBSApp::SetTheme(std::string name, std::string path) {
  themeName = name;
  if (path.empty()) {
    const std::string relative = "themes/" + name + ".qss";
    std::string user = GetConfigPathString(("brisko/" + relative).c_str());
    if (!user.empty() && os_file_exists(user.c_str())) {
      path = user;
    } else if (!GetDataFilePath(relative.c_str(), path)) {
      ShowStartupErrorBox(nullptr, "Failed to find %s.", relative.c_str());
      return false;
    }
  }
  // Qt resolves "file:///" + path from the root: the path must be absolute.
  const QString absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
  setStyleSheet("file:///" + absolute);
  return true;
}

// "Direct3D 11" maps to an empty name, which MinimalMainWindow::OBSInit treats as a failed video
// start; any other setting gives the OpenGL module.
const char* OBSApp::GetRenderModule() const {
  const char* renderer = config_get_string(globalConfigFile, "Video", "Renderer");
  if (renderer && astrcmpi(renderer, "Direct3D 11") == 0) return "";
  // The name the runtime package ships (the unversioned name is -dev only).
  return "libobs-opengl.so.1";
}

namespace {
// Set once by the live-only program's entry before the application object
// exists (SetLiveOnlyProgram); read on the UI thread afterwards.
bool g_live_only_program = false;
std::string& VersionText() {
  static std::string text = "4.5.21-886-gb21b2a13-modified (linux)";
  return text;
}
}  // namespace

// Replaces the built-in version text and sets the flag that InitGlobalConfigDefaults uses to
// choose its tip defaults.
void OBSApp::SetLiveOnlyProgram(const std::string& version) {
  g_live_only_program = true;
  VersionText() = version;
}

bool OBSApp::IsLiveOnlyProgram() { return g_live_only_program; }

std::string OBSApp::GetVersionString() const { return VersionText(); }

const char* OBSApp::GetCurrentLog() const { return GetCurrentLogName(); }
const char* OBSApp::GetLastLog() const { return GetLastLogName(); }

// A plugin_config path is required, and on X11 a second display connection is required too; either
// failing, or obs_startup failing, returns false before any window exists.
bool OBSApp::OBSInit() {
  ProfileScope("OBSApp::OBSInit");
  blog(LOG_WARNING, "\n\n\n\n\nSorvi start init");

  std::string pluginConfig = GetConfigPathString("brisko/plugin_config");
  if (pluginConfig.empty()) return false;
  if (QX11Info::isPlatformX11()) {
    // libobs reads and throws away every event waiting on its display each
    // time it presents a frame. On Qt's connection that swallowed Qt's own
    // events now and then (a focus change, a map, a key press), more often
    // the busier the machine. libobs therefore talks to the X server over a
    // connection of its own.
    libobsDisplay = XOpenDisplay(DisplayString(QX11Info::display()));
    if (!libobsDisplay) {
      blog(LOG_ERROR, "cannot open a second connection to the X display");
      return false;
    }
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(libobsDisplay);
  }
  // localeTag here is the configured, switch-given or preferred locale that InitLocale settled on.
  if (!obs_startup(localeTag.c_str(), pluginConfig.c_str(), profilerNames)) return false;

  // The link-mic switch turns on device timestamps before the window is created.
  if (switches::HasSwitch(switches::kLinkMic)) SetUseDeviceTimestamp(true);

  OBSMainWindow* window = OBSMainWindow::Create();
  mainWindowRef = window;
  // The flag is set before window->OBSInit, so log hooks see the window during its own set-up.
  mainWindowAlive = true;
  // Closing the window deletes it, and its destroyed signal then clears mainWindowAlive and quits
  // the application.
  window->setAttribute(Qt::WA_DeleteOnClose, true);
  connect(window, &QObject::destroyed, this, [this] { mainWindowAlive = false; });
  connect(window, &QObject::destroyed, this, &QApplication::quit);

  window->OBSInit();

  connect(this, &QGuiApplication::applicationStateChanged, this, &OBSApp::OnStateChanged);
  // The current state is applied directly, because the connection above only reacts to later
  // changes. Background hotkey presses are enabled only while the application is not active.
  obs_hotkey_enable_background_press(applicationState() != Qt::ApplicationActive);

  // With the as-fans switch the window is created and initialised but never shown.
  if (!switches::HasSwitch(switches::kAsFans)) {
    window->show();
    window->raise();
    window->activateWindow();
  }
  return true;
}

void OBSApp::OnStateChanged(Qt::ApplicationState state) {
  obs_hotkey_enable_background_press(state != Qt::ApplicationActive);
  OBSMainWindow* window = mainWindowRef.data();
  // The QPointer is null once the window has been deleted.
  if (!window) return;
  if (state == Qt::ApplicationInactive)
    window->OnApplicationInactive();
  else if (state == Qt::ApplicationActive)
    window->OnApplicationActive();
}

// An existing picker is reused, and the parented flag only matters when a new one is built. A
// parented picker is a frameless, window-modal dialog over the main window. Because the picker
// deletes itself on close, the QPointer goes null and the next call builds a new one.
void OBSApp::ShowLiveModeSelector(bool parented) {
  if (!modeSelectorRef) {
    SelectLiveMode* picker;
    if (parented) {
      picker = new SelectLiveMode(mainWindowRef.data());
      picker->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
      picker->setWindowModality(Qt::WindowModal);
    } else {
      picker = new SelectLiveMode(nullptr);
    }
    picker->setAttribute(Qt::WA_DeleteOnClose, true);
    modeSelectorRef = picker;
  }
  modeSelectorRef->BringToTop();
}

// Each call makes a new window; the source and target are set before StartExport, and deleting the
// window quits the application.
void OBSApp::ShowMP4Wnd(const std::string& source, const std::string& target) {
  auto* window = new ExportMp4Wnd(nullptr);
  window->setAttribute(Qt::WA_DeleteOnClose, true);
  window->SetMediaSrc(source);
  window->SetTargetPath(target);
  window->BringToTop();
  connect(window, &QObject::destroyed, this, &QApplication::quit);
  window->StartExport();
}

void OBSApp::NotifyMoniting(bool success, std::string errMsg, int errCode, std::string method) {
  // Only the presence of the main window is checked here: the record itself
  // is one log line, written on the calling thread.
  if (!mainWindowAlive) return;
  WriteMonitoringRecord(success, errMsg, errCode, method);
}

void OBSApp::NotifyAudioDesyncError() {
  // Nothing happens when the main window is gone.
  if (OBSMainWindow* window = mainWindowRef.data()) window->NotifyAudioDesyncError();
}

void OBSApp::NotifyLinkmicMaxDelay() {
  if (OBSMainWindow* window = mainWindowRef.data()) window->NotifyLinkmicMaxDelay();
}

// Holds are counted: only the 0→1 step activates the inhibitor and only the 1→0 step deactivates
// it, so two holds need two releases. A release at 0 is ignored.
void OBSApp::HoldSleepInhibition() {
  if (!sleepInhibitor) return;
  if (sleepInhibitCount++ == 0) os_inhibit_sleep_set_active(sleepInhibitor, true);
}

void OBSApp::ReleaseSleepInhibition() {
  if (!sleepInhibitor || sleepInhibitCount <= 0) return;
  if (--sleepInhibitCount == 0) os_inhibit_sleep_set_active(sleepInhibitor, false);
}
