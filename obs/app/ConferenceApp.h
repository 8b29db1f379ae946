// The conference mode's Qt application object: data folders, global.ini,
// locale texts, the one conference main window and the application's
// activation changes forwarded to it. The window comes from the factory
// registered with SetConferenceWindowFactory (the conference windows
// register theirs); without one, a minimal window shows the conference id.
// Thread: main thread.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

#include "ICommonApp.h"

// What the application needs of its conference main window.
class IConferenceMainWindow {
 public:
  virtual QWidget* Widget() = 0;
  virtual void OnAppActive() = 0;
  virtual void OnAppInactive() = 0;

 protected:
  ~IConferenceMainWindow() = default;
};

class ConferenceApp : public QApplication, public ICommonApp {
  Q_OBJECT

 public:
  // The factory creates the main window with no parent; the window shows
  // itself and owns its lifetime.
  using WindowFactory = std::function<IConferenceMainWindow*()>;
  static void SetConferenceWindowFactory(WindowFactory factory);

  ConferenceApp(int& argc, char** argv);
  ~ConferenceApp() override;
  ConferenceApp(const ConferenceApp&) = delete;
  ConferenceApp& operator=(const ConferenceApp&) = delete;

  // Folders, global.ini, locale and the activation hook; failures are
  // reported and the start goes on.
  void AppInit();
  bool InitGlobalConfig();
  bool InitGlobalConfigDefaults();
  bool InitLocale();
  void ShowConferenceWindow();

  // The value of the switch `locale`; empty when none was given.
  const std::string& GetLocale() const { return locale_; }
  IConferenceMainWindow* MainWindow() const { return window_ ? mainWindow_ : nullptr; }

  lookup_t* GetTextLookup() const override { return textLookup_; }
  config_t* GlobalConfig() const override { return globalConfig_; }
  const char* GetString(const char* key) const override;

 private:
  bool MakeUserDirs();
  void OnApplicationStateChanged(Qt::ApplicationState state);

  std::string locale_;
  lookup_t* textLookup_ = nullptr;
  config_t* globalConfig_ = nullptr;
  IConferenceMainWindow* mainWindow_ = nullptr;
  QPointer<QWidget> window_;  // the main window's widget; null once it is gone
};

// Registers the conference main window (CConfMainWindow) as the window the
// conference mode shows.
void InstallConfMainWindowFactory();
