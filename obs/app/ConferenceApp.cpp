#include "ConferenceApp.h"

#include <QLabel>
#include <QVBoxLayout>

#include <util/platform.h>

#include "obs/base/switches.h"
#include "paths.h"
#include "startup-dialogs.h"

namespace {
ConferenceApp::WindowFactory& Factory() {
  static ConferenceApp::WindowFactory factory;
  return factory;
}
}  // namespace

void ConferenceApp::SetConferenceWindowFactory(WindowFactory factory) { Factory() = std::move(factory); }

ConferenceApp::ConferenceApp(int& argc, char** argv) : QApplication(argc, argv) {}

ConferenceApp::~ConferenceApp() {
  delete window_.data();
  config_close(globalConfig_);
  globalConfig_ = nullptr;
  text_lookup_destroy(textLookup_);
  textLookup_ = nullptr;
}

const char* ConferenceApp::GetString(const char* key) const {
  const char* out = nullptr;
  if (textLookup_ && key && text_lookup_getstr(textLookup_, key, &out) && out) return out;
  return key;
}

bool ConferenceApp::MakeUserDirs() {
  std::string path = GetConfigPathString("brisko/logs");
  if (path.empty()) return false;
  if (os_mkdirs(path.c_str()) == MKDIR_ERROR) {
    ShowStartupErrorBox(nullptr, "Failed to create directory %s", path.c_str());
    return false;
  }
  return true;
}

bool ConferenceApp::InitGlobalConfig() {
  std::string path = GetConfigPathString("brisko/global.ini");
  if (path.empty()) return false;
  if (config_open(&globalConfig_, path.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) return false;
  config_set_default_string(globalConfig_, "General", "Language", "zh-CN");
  config_set_default_uint(globalConfig_, "General", "MaxLogs", 100);
  return true;
}

bool ConferenceApp::InitLocale() {
  const char* lang = config_get_string(globalConfig_, "General", "Language");
  localeTag_ = lang ? lang : "zh-CN";
  std::string from_switch = switches::GetSwitchValue(switches::kLocale);
  if (!from_switch.empty()) localeTag_ = from_switch;
  std::string path;
  if (!GetDataFilePath("locale/zh-CN.ini", path)) return false;
  textLookup_ = text_lookup_create(path.c_str());
  if (!textLookup_) return false;
  if (localeTag_ != "zh-CN" && GetDataFilePath(("locale/" + localeTag_ + ".ini").c_str(), path))
    text_lookup_add(textLookup_, path.c_str());
  return true;
}

void ConferenceApp::AppInit() {
  if (!MakeUserDirs()) blog(LOG_WARNING, "MakeUserDirs failed");
  if (!InitGlobalConfig()) blog(LOG_WARNING, "InitGlobalConfig failed");
  if (!InitLocale()) blog(LOG_WARNING, "InitLocale failed");
}

void ConferenceApp::ShowConferenceWindow() {
  if (window_) return;
  QWidget* window = Factory() ? Factory()() : nullptr;
  if (!window) {
    window = new QWidget;
    window->setObjectName("CConfMainWindow");
    auto* layout = new QVBoxLayout(window);
    auto* label = new QLabel(QString::fromUtf8(GetString("Sorvi.Conference.Title")) + "\n" +
                                 QString::fromStdString(switches::GetSwitchValue(switches::kConfId)),
                             window);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window->setWindowTitle(QString::fromUtf8(GetString("Sorvi.Conference.Title")));
    window->resize(640, 400);
  }
  window->setAttribute(Qt::WA_DeleteOnClose, true);
  connect(window, &QObject::destroyed, this, &QApplication::quit);
  window_ = window;
  window->show();
}
