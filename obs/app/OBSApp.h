// The Qt application object of the live and tools modes: per-user
// configuration, locale texts, theme, libobs lifetime, the main window and
// the live-mode picker.
// Thread: main thread, except NotifyMoniting / NotifyAudioDesyncError /
// NotifyLinkmicMaxDelay (any thread; they only check whether the main
// window exists and write a log line or post to the UI loop).
#pragma once

#include <QApplication>
#include <QPointer>

#include <atomic>
#include <string>

#include <util/profiler.h>
#include <util/platform.h>

#include "BlankKeyTexts.h"
#include "ICommonApp.h"
#include "OBSMainWindow.h"
#include "SelectLiveMode.h"

class OBSApp : public QApplication, public ICommonApp {
  Q_OBJECT

 public:
  OBSApp(int& argc, char** argv, profiler_name_store_t* store);
  ~OBSApp() override;
  OBSApp(const OBSApp&) = delete;
  OBSApp& operator=(const OBSApp&) = delete;

  // Folders, global.ini, locale, theme, crash handling; throws a message text.
  void AppInit();
  // Starts libobs and creates, initialises and shows the main window; false
  // when libobs can't start. Start-up errors of the window are thrown.
  bool OBSInit();
  void ShowLiveModeSelector(bool parented);
  void ShowMP4Wnd(const std::string& source, const std::string& target);

  bool InitGlobalConfig();
  bool InitGlobalConfigDefaults();
  bool InitLocale();
  bool InitTheme();
  bool SetTheme(std::string name, std::string path);

  config_t* GlobalConfig() const override { return globalConfigFile; }
  lookup_t* GetTextLookup() const override { return textLookupTable; }
  const char* GetString(const char* key) const override;
  const char* FindText(const char* key) const override;

  const char* GetRenderModule() const;
  std::string GetVersionString() const;
  // The live-only program (sorvi-live) calls this first thing: its own
  // version string and its global.ini defaults.
  static void SetLiveOnlyProgram(const std::string& version);
  static bool IsLiveOnlyProgram();
  const char* InputAudioSource() const { return "coreaudio_input_capture"; }
  const char* OutputAudioSource() const { return "coreaudio_output_capture"; }
  const char* GetCurrentLog() const;
  const char* GetLastLog() const;
  const std::string& GetLocale() const { return localeTag; }
  const std::string& GetTheme() const { return themeName; }
  OBSMainWindow* GetMainWindow() const { return mainWindowRef.data(); }

  void NotifyMoniting(bool success, std::string errMsg, int errCode, std::string method);
  void NotifyAudioDesyncError();
  void NotifyLinkmicMaxDelay();

  void HoldSleepInhibition();
  void ReleaseSleepInhibition();

 private:
  bool MakeUserDirs();
  bool MakeUserProfileDirs();
  void MoveOldLayouts();
  void OnStateChanged(Qt::ApplicationState state);

  std::string localeTag;
  std::string themeName;
  config_t* globalConfigFile = nullptr;
  lookup_t* textLookupTable = nullptr;
  // The texts whose keys hold a blank, from the same files as the lookup.
  BlankKeyTexts blankKeyTexts;
  QPointer<OBSMainWindow> mainWindowRef;
  profiler_name_store_t* profilerNames = nullptr;
  os_inhibit_t* sleepInhibitor = nullptr;
  // libobs's own connection to the X server (see OBSInit).
  struct _XDisplay* libobsDisplay = nullptr;
  int sleepInhibitCount = 0;
  QPointer<SelectLiveMode> modeSelectorRef;
  std::atomic<bool> mainWindowAlive{false};
};

// The running application as OBSApp (live and tools modes only), or null.
OBSApp* App();
