// The floating remote-guest window of a link-mic call: a small frameless
// stay-on-top dialog that shows the partner's picture from a libobs source
// into which the link-mic bridge writes the received frames.
// Thread: UI thread, except DrawPreview (libobs graphics thread; it reads
// the atomic valid flag and the source set once at construction).
#pragma once

#include <QDialog>
#include <QPointer>

#include <obs.hpp>

#include <atomic>

class OBSQTDisplay;
class QLabel;

class HoverRemoteWidget : public QDialog {
  Q_OBJECT

 public:
  explicit HoverRemoteWidget(QWidget* parent = nullptr);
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

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void InitLinkPreview();
  static void DrawPreview(void* data, uint32_t cx, uint32_t cy);

  std::atomic<bool> valid{false};
  QLabel* callingInfo = nullptr;
  QPointer<OBSQTDisplay> display;
  OBSSource remoteSource;
};
