// The conference mode's Qt application object. Its window comes from the
// factory registered with SetConferenceWindowFactory; until the conference
// windows exist, a minimal window shows the conference id.
// Thread: main thread.
#pragma once

#include <QApplication>
#include <QPointer>

#include <functional>
#include <string>

#include "ICommonApp.h"

class ConferenceApp : public QApplication, public ICommonApp {
  Q_OBJECT

 public:
  using WindowFactory = std::function<QWidget*()>;
  static void SetConferenceWindowFactory(WindowFactory factory);

  ConferenceApp(int& argc, char** argv);
  ~ConferenceApp() override;
  ConferenceApp(const ConferenceApp&) = delete;
  ConferenceApp& operator=(const ConferenceApp&) = delete;

  // Folders, global.ini and locale; failures are only logged.
  void AppInit();
  void ShowConferenceWindow();

  lookup_t* GetTextLookup() const override { return textLookup_; }
  config_t* GlobalConfig() const override { return globalConfig_; }
  const char* GetString(const char* key) const override;

 private:
  bool MakeUserDirs();
  bool InitGlobalConfig();
  bool InitLocale();

  std::string localeTag_;
  config_t* globalConfig_ = nullptr;
  lookup_t* textLookup_ = nullptr;
  QPointer<QWidget> window_;
};
