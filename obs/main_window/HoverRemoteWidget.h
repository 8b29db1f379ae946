// The floating remote-guest window of a link-mic call: a small frameless
// stay-on-top dialog that shows the partner's picture from a libobs source
// into which the link-mic bridge writes the received frames.
// Thread: UI thread, except DrawPreview (libobs graphics thread; it reads
// the atomic valid flag, the source set once before the draw callback is
// added, and the main window's preview snapshot for the layout flag and the
// current scene).
#pragma once

#include <QDialog>
#include <QPointer>

#include <obs.hpp>

#include <atomic>
#include <string>

#include "LinkMicPanelHost.h"

class HoverRemoteSwitchWidget;
class OBSQTDisplay;
class PreviewSnapshot;
class QLabel;

class HoverRemoteWidget : public QDialog {
  Q_OBJECT

 public:
  // `snapshot` (may be null) must outlive the window: the owner destroys the
  // window before it.
  explicit HoverRemoteWidget(QWidget* parent = nullptr, const PreviewSnapshot* snapshot = nullptr);
  ~HoverRemoteWidget() override;
  HoverRemoteWidget(const HoverRemoteWidget&) = delete;
  HoverRemoteWidget& operator=(const HoverRemoteWidget&) = delete;

  void ShowLinkliveWnd();
  void CloseLinkliveWnd();
  void HideSwitchWindow();
  void SetRemoteWindowValid(bool valid);
  bool IsVaild() const { return valid.load(); }
  void SetTopWindow(bool top);
  bool IsTopWindow() const;
  obs_source_t* GetRemoteSource() const { return remoteSource; }
  // Status 1 shows the countdown text, 2 the display, 3 the rejection text
  // and closes the window, 4 the time-out text, 0 and 5 hide both; any other
  // value changes nothing.
  void UpdateLinkliveWndStatus(LinkMicStatus status, int countdown);
  void UpdateCalleeAvatar(const std::string& bytes);
  void ResetCalleeAvatar();
  void UpdateCalleeNick(const std::string& nick) { calleeNick = nick; }

  QWidget* CallingInfo() const { return callingInfo; }
  QLabel* CalleeAvatar() const { return calleeAvatar; }
  QLabel* CallingTipsLabel() const { return callingTipsLabel; }
  OBSQTDisplay* Display() const;
  HoverRemoteSwitchWidget* SwitchLayer() const { return switchLayer; }
  // Pictures drawn by the graphics thread since the start (any thread).
  uint64_t DrawnCount() const { return drawn.load(); }
  // The width of the picture drawn last (the partner's or the scene's).
  uint32_t LastDrawnWidth() const { return lastDrawnWidth.load(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void InitLinkPreview();
  static void DrawPreview(void* data, uint32_t cx, uint32_t cy);

  std::atomic<bool> valid{false};
  std::atomic<uint64_t> drawn{0};
  std::atomic<uint32_t> lastDrawnWidth{0};
  QWidget* callingInfo = nullptr;
  QLabel* calleeAvatar = nullptr;
  QLabel* callingTipsLabel = nullptr;
  std::string calleeNick;
  const PreviewSnapshot* const previewSnapshot;
  HoverRemoteSwitchWidget* switchLayer = nullptr;
  QPointer<OBSQTDisplay> display;
  OBSSource remoteSource;
};
