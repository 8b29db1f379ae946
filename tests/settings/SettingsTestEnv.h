// Shared set-up of the settings window tests: libobs with our plug-in module
// under the test's X server, the studio's en-US texts (also as the Qt
// translator of form texts), a temporary HOME with a profile, a data folder
// the test controls, and a host double that gives the window the main
// window's and the application's services over real libobs.
// Thread: the test (UI) thread.
#pragma once

#include <obs.hpp>
#include <util/config-file.h>

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ISettingsHost.h"

namespace settings_test {

// The en-US text of a studio locale key (the key itself when it has none).
QString Locale(const char* key);

// Runs the Qt loop until `done` holds or the time-out passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
void DrainEvents();

// Log lines written since the last ClearLog(), as text.
std::vector<std::string> Log();
void ClearLog();
// Index of the first log line containing `text` at or after `from`, or -1.
int FindLog(const std::string& text, int from = 0);

QByteArray ReadFile(const QString& path);

// A temporary user folder (HOME) with the profile "Test", and a data folder
// ("<root>/data/studio" with locale.ini, en-US.ini and themes) reached from the
// working directory "<root>/bin", as the studio finds them.
class Host : public QWidget, public ISettingsHost {
 public:
  struct Options {
    bool localeIni = true;  // copy locale.ini into the data folder
  };
  Host();
  explicit Host(const Options& options);
  ~Host() override;

  // ISettingsHost.
  config_t* Config() const override { return basic; }
  int ResetVideo() override;
  void SaveProject() override { ++projectSaves; }
  obs_service_t* GetService() override;
  void SetService(obs_service_t* service) override;
  void SaveService() override;
  bool StreamingActive() const override { return streaming; }
  std::string ProfileFilePath(const char* file) const override;
  void ResetOutputs() override { ++outputResets; }
  // As the main window: an unchanged device keeps its source, "disabled"
  // clears the channel, any other id gets a new capture source.
  void ResetAudioDevice(const char* sourceId, const char* deviceId, const char* deviceDesc, int channel) override;
  const char* InputAudioSource() const override { return "coreaudio_input_capture"; }
  const char* OutputAudioSource() const override { return "coreaudio_output_capture"; }
  config_t* SettingsGlobalConfig() const override { return global; }
  std::string CurrentLocale() const override { return locale; }
  std::string CurrentTheme() const override { return theme; }
  bool ApplyTheme(const std::string& name) override;

  QString Root() const { return dir.path(); }
  QString DataFolder() const { return dir.path() + "/data/studio"; }
  QString UserThemes() const { return dir.path() + "/home/.config/brisko/themes"; }
  QString BasicIni() const { return basicPath; }
  QString GlobalIni() const { return globalPath; }
  QString ServiceJson() const { return profileFolder + "/service.json"; }
  QString ProfileFolder() const { return profileFolder; }
  // Writes both files now (what the studio has on disk before the window opens).
  void SaveConfigs();

  config_t* basic = nullptr;
  config_t* global = nullptr;
  std::string locale = "en-US";
  std::string theme = "Default";
  bool streaming = false;
  int resets = 0;
  int lastResetResult = 0;
  int projectSaves = 0;
  int outputResets = 0;
  int audioDeviceResets = 0;
  // When set, the profile path of a file cannot be made.
  bool noProfilePath = false;
  std::vector<std::string> appliedThemes;
  OBSService service;
  // Runs once, right before the first service is created (of `serviceType`).
  std::function<void()> beforeFirstService;
  std::string serviceType = "rtmp_custom";

 private:
  QTemporaryDir dir;
  QString profileFolder;
  QString basicPath;
  QString globalPath;
  QString oldCwd;
  QByteArray oldHome;
};

// Answers the next modal dialog of type T: `fill` runs on it from the event
// loop as soon as it is the active modal widget.
template <typename T>
class Answer {
 public:
  explicit Answer(std::function<void(T*)> fill) : fill_(std::move(fill)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* t = qobject_cast<T*>(QApplication::activeModalWidget())) {
        timer_.stop();
        answered_ = true;
        fill_(t);
      }
    });
    timer_.start();
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  bool answered() const { return answered_; }

 private:
  std::function<void(T*)> fill_;
  QTimer timer_;
  bool answered_ = false;
};

}  // namespace settings_test
