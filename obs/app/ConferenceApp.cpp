/*
 * Runs the conference mode's application. AppInit creates the log folder, opens global.ini with
 * defaults, loads locale texts and hooks activation changes. ShowConferenceWindow builds the one
 * main window from the registered factory or a minimal fallback, and quits the application when
 * that window is destroyed. GetString reads the text lookup and falls back to the key itself. The
 * lookup and config handles are owned here; each Init method releases the earlier handle before
 * replacing it.
 */
#include "ConferenceApp.h"

#include <QLabel>
#include <QVBoxLayout>

#include <util/platform.h>
#include <util/profiler.hpp>

#include "CConfMainWindow.h"
#include "ConfLayoutFactory.h"
#include "MissingTextKeys.h"
#include "obs/base/switches.h"
#include "paths.h"
#include "startup-dialogs.h"

namespace {
// Built on first use, so a factory can be registered whenever SetConferenceWindowFactory is
// called.
ConferenceApp::WindowFactory& Factory() {
  static ConferenceApp::WindowFactory factory;
  return factory;
}

// The window shown while no conference window is registered.
class MinimalConferenceWindow : public QWidget, public IConferenceMainWindow {
 public:
  explicit MinimalConferenceWindow(ICommonApp* app) {
    setObjectName("CConfMainWindow");
    auto* layout = new QVBoxLayout(this);
    const QString title = QString::fromUtf8(app->GetString("Sorvi.Conference.Title"));
    auto* label =
        new QLabel(title + "\n" + QString::fromStdString(switches::GetSwitchValue(switches::kConfId)), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    setWindowTitle(title);
    resize(640, 400);
    // The window deletes itself on close; its destroyed signal is what ShowConferenceWindow ties
    // to quit.
    setAttribute(Qt::WA_DeleteOnClose, true);
    show();
  }
  QWidget* Widget() override { return this; }
  void OnAppActive() override {}
  void OnAppInactive() override {}
};

// These defaults apply only where global.ini holds no value of its own.
void SetGlobalDefaults(config_t* config) {
  config_set_default_string(config, "General", "Language", "zh-CN");
  config_set_default_uint(config, "General", "MaxLogs", 100);
}
}  // namespace

void ConferenceApp::SetConferenceWindowFactory(WindowFactory factory) { Factory() = std::move(factory); }

void InstallConfMainWindowFactory() {
  // The window is created without a parent and owns its own lifetime.
  ConferenceApp::SetConferenceWindowFactory([]() -> IConferenceMainWindow* { return new CConfMainWindow(nullptr); });
}

ConferenceApp::ConferenceApp(int& argc, char** argv) : QApplication(argc, argv) {}

// Releases the config and text lookup that InitGlobalConfig and InitLocale created.
ConferenceApp::~ConferenceApp() {
  config_close(globalConfig_);
  globalConfig_ = nullptr;
  text_lookup_destroy(textLookup_);
  textLookup_ = nullptr;
}

const char* ConferenceApp::GetString(const char* key) const {
  const char* out = nullptr;
  // A null key or a missing lookup skips the lookup, and a found but null text counts as missing.
  if (textLookup_ && key && text_lookup_getstr(textLookup_, key, &out) && out) return out;
  // Missing keys are recorded only once a lookup exists, so calls before InitLocale go unrecorded.
  if (textLookup_) NoteMissingTextKey(key);
  return key;
}

bool ConferenceApp::MakeUserDirs() {
  char path[512];
  // A result of zero or less means no path was built; no dialog is shown then.
  if (GetConfigPath(path, sizeof(path), "brisko/logs") <= 0) return false;
  if (os_mkdirs(path) == MKDIR_ERROR) {
    ShowStartupErrorBox(nullptr, "Failed to create directory %s", path);
    return false;
  }
  return true;
}

bool ConferenceApp::InitGlobalConfig() {
  char path[512];
  if (GetConfigPath(path, sizeof(path), "brisko/global.ini") <= 0) return false;
  config_close(globalConfig_);
  globalConfig_ = nullptr;
  // CONFIG_OPEN_ALWAYS creates the file when it is missing, so a first run succeeds.
  const int errorcode = config_open(&globalConfig_, path, CONFIG_OPEN_ALWAYS);
  if (errorcode != CONFIG_SUCCESS) {
    ShowStartupErrorBox(nullptr, "Failed to open global.ini: %d", errorcode);
    // Any handle left by the failed open is released, leaving globalConfig_ null.
    config_close(globalConfig_);
    globalConfig_ = nullptr;
    return false;
  }
  SetGlobalDefaults(globalConfig_);
  return true;
}

bool ConferenceApp::InitGlobalConfigDefaults() {
  if (!globalConfig_) return false;
  SetGlobalDefaults(globalConfig_);
  return true;
}

bool ConferenceApp::InitLocale() {
  ProfileScope("ConferenceApp::InitLocale");
  const std::string from_switch = switches::GetSwitchValue(switches::kLocale);
  // locale_ takes only the switch value. Without the switch, GetLocale stays empty while zh-CN is
  // used.
  if (!from_switch.empty()) locale_ = from_switch;
  const std::string name = from_switch.empty() ? std::string("zh-CN") : from_switch;

  std::string defaultPath;
  // The zh-CN file is the base every locale is layered on; without it the locale setup fails.
  if (!GetDataFilePath("locale/zh-CN.ini", defaultPath)) {
    ShowStartupErrorBox(nullptr, "Failed to find locale/zh-CN.ini");
    return false;
  }
  // The previous lookup is released before it is replaced, so InitLocale can run again.
  text_lookup_destroy(textLookup_);
  textLookup_ = text_lookup_create(defaultPath.c_str());
  if (!textLookup_) {
    ShowStartupErrorBox(nullptr, "Failed to create locale from file '%s'", defaultPath.c_str());
    return false;
  }

  const std::string relative = "locale/" + name + ".ini";
  std::string path;
  // The chosen locale's file is added over the base, so its texts win and missing ones fall back
  // to zh-CN. A missing or unreadable file only logs a warning, and the call still returns true.
  if (GetDataFilePath(relative.c_str(), path)) {
    if (!text_lookup_add(textLookup_, path.c_str())) blog(LOG_WARNING, "Failed to add locale file '%s'", path.c_str());
  } else {
    blog(LOG_WARNING, "Could not find locale file '%s'", relative.c_str());
  }
  return true;
}

void ConferenceApp::OnApplicationStateChanged(Qt::ApplicationState state) {
  // MainWindow is null once the window's widget is gone, so no call reaches a deleted window.
  IConferenceMainWindow* window = MainWindow();
  if (!window) return;
  if (state == Qt::ApplicationInactive) {
    window->OnAppInactive();
  } else if (state == Qt::ApplicationActive) {
    window->OnAppActive();
  }
}

void ConferenceApp::AppInit() {
  if (!MakeUserDirs()) blog(LOG_WARNING, "MakeUserDirs failed");
  if (!InitGlobalConfig()) blog(LOG_WARNING, "InitGlobalConfig failed");
  if (!InitLocale()) blog(LOG_WARNING, "InitLocale failed");
  connect(this, &QGuiApplication::applicationStateChanged, this, &ConferenceApp::OnApplicationStateChanged);
  // The conference manager builds the grid and speaker layouts in the view
  // area the conference window hands it.
  InstallConfLayoutFactory();
}

void ConferenceApp::ShowConferenceWindow() {
  // There is only one main window; later calls do nothing while it exists.
  if (window_) return;
  // An empty factory, or one that returns null, leads to the minimal window.
  IConferenceMainWindow* window = Factory() ? Factory()() : nullptr;
  if (!window) window = new MinimalConferenceWindow(this);
  mainWindow_ = window;
  window_ = window->Widget();
  // Destroying the main window ends the application.
  connect(window_.data(), &QObject::destroyed, this, &QApplication::quit);
}
