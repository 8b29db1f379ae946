// The live mode's main window as the application object sees it. The full
// main window derives from this; until then MinimalMainWindow stands in.
// Thread: main thread only.
#pragma once

#include <QMainWindow>

#include <functional>
#include <string>

class OBSMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  using Factory = std::function<OBSMainWindow*()>;
  // The factory the application uses to create its main window.
  static void SetFactory(Factory factory);
  static OBSMainWindow* Create();

  explicit OBSMainWindow(QWidget* parent = nullptr) : QMainWindow(parent) {}
  ~OBSMainWindow() override = default;

  // Start-up after libobs is up; start-up errors are thrown as message texts.
  virtual void OBSInit() = 0;
  // 0 camera, 1 screen, 2 professional; 3 before a mode is chosen.
  virtual void ChangeLiveMode(int mode) = 0;
  virtual int GetLiveMode() const = 0;

  // Writes the monitoring record line (safe from any thread).
  virtual void NotifyMoniting(bool success, std::string errMsg, int errCode, std::string method);
  virtual void NotifyAudioDesyncError() {}
  virtual void NotifyLinkmicMaxDelay() {}
  virtual void SetRemoteWindowNotTop() {}
  virtual void AdjustRemoteWindow(bool /*bringToTop*/) {}
  // The application's state hook: inactive takes the floating windows off
  // the top level, active puts them back over the main window.
  virtual void OnApplicationInactive() { SetRemoteWindowNotTop(); }
  virtual void OnApplicationActive() {
    if (!isMinimized()) AdjustRemoteWindow(true);
  }
  // The share guide's close button: hides the guide everywhere; `closed`
  // records that the user closed it.
  virtual void HideShareAndStartGuide(bool /*closed*/) {}
};
