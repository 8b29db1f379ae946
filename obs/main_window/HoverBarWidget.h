// The screen mode's hover bar: a thin bar at the top centre of the screen,
// hosted by the floating hover window, from which the anchor steers the live
// while the main window is minimised (status dot and text, live time, camera,
// microphone with its level, comments, share, start/stop, mode change). It
// asks the main window for every state and calls it for every action.
// Thread: UI thread only.
#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class HoverTipsWidget;
class OBSBasic;
class OBSEventFilter;
class QProgressBar;
class QPushButton;
class Ui_HoverBar;

class HoverBarWidget : public QDialog {
  Q_OBJECT

 public:
  explicit HoverBarWidget(QWidget* parent = nullptr);
  ~HoverBarWidget() override;
  HoverBarWidget(const HoverBarWidget&) = delete;
  HoverBarWidget& operator=(const HoverBarWidget&) = delete;

  void InitHoverWnd();
  void ShowTopCenter();
  void HideTopCenter();
  void UpdateStatus();
  void UpdateAudio();
  void UpdateCamera();
  void UpdateMsgPanel();
  void NtfNewMsg();
  void SetSessionTimeString(const QString& text);
  void SetHoverbarActiveTick(bool active);
  void UpdateProgressBar(int level);
  void SetShareLiveBtnText(const QString& text);
  void SetLiveBtnFontSize(int size);
  void EnableShowFace(bool enable);
  void ShowNoMicTips();
  void HideNoMicTips();
  bool IsNoMicTipsVisible() const;
  void UpdateNoMitTips();
  void ShowShareAndStartGuide();
  void HideShareAndStartGuide();
  bool IsShareAndStartGuideVisisable() const;

  // The form's widgets and the tips, for the main window and tests.
  Ui_HoverBar* Form() const { return ui.get(); }
  QProgressBar* LevelBar() const { return volProgress; }
  HoverTipsWidget* NoMicTips() const;
  HoverTipsWidget* ShareGuide() const;
  bool HasMic() const { return hasMic; }

  static const char* const kStartStyle;
  static const char* const kStopStyle;
  static const char* const kIdleStatusStyle;
  static const char* const kLiveStatusStyle;
  static const char* const kLevelBarStyle;

 public slots:
  void on_startStopBtn_clicked();
  void on_faceBtn_clicked();
  void on_micBtn_clicked();
  void on_msgBtn_clicked();
  void on_shareLive_clicked();
  void on_changeMode_clicked();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  bool ButtonEvent(QObject* watched, QEvent* event);
  void FitTexts();

  struct FormWidth {
    QPushButton* button;
    int min, max;
  };

  std::unique_ptr<Ui_HoverBar> ui;
  bool hasMic = true;
  QProgressBar* volProgress = nullptr;
  QPointer<HoverTipsWidget> barNoMicTips;
  QPointer<HoverTipsWidget> shareStartGuide;
  std::unique_ptr<OBSEventFilter> btnEventFilter;
  std::vector<FormWidth> formWidths;  // the buttons' widths in the form
  int micFormWidth = 0;
  int levelRightMargin = 0;  // the level bar's right margin at the form's width
};
