// The transparent layer over sorvi-live's preview: the on-air badge with the
// live duration, the centred tip line, the external push prompts, the tab
// that shows or hides the comment panel, the beautify switch and the volume
// button. Its native window takes no mouse input; the main window hands the
// clicks it receives back to OnPreviewCtrlMouseEvent. The overlay reaches the
// main window only through its signals, so a call after the main window is
// gone reaches nothing. Thread: UI thread only.
#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

#include <obs.hpp>

class HoverVolumeWidget;
class OBSEventFilter;
class QEvent;
class QHBoxLayout;
class QLabel;
class QMovie;
class QPushButton;
class QVBoxLayout;

enum PreviewControl {
  PREVIEW_TIPS = 0,
  PREVIEW_BEAUTIFY = 1,
  PREVIEW_PUSH_ICON = 2,
  PREVIEW_PUSH_TIPS = 3,
  PREVIEW_REFRESH_ICON = 4,
  PREVIEW_REFRESH_TIPS = 5,
  PREVIEW_VOLUME = 6,
};

// The overlay's form, built in code with the object names of its layout.
class Ui_LivePreviewControls {
 public:
  QVBoxLayout* verticalLayout = nullptr;
  QWidget* widgetContents = nullptr;
  QVBoxLayout* verticalLayout_2 = nullptr;
  QWidget* widget_status = nullptr;
  QWidget* widget_live_status = nullptr;
  QLabel* label_status_icon = nullptr;
  QLabel* label_status = nullptr;
  QLabel* label_time = nullptr;
  QWidget* widget_tips = nullptr;
  QLabel* label_tips_shadow = nullptr;
  QLabel* label_tips = nullptr;
  QWidget* widget_4 = nullptr;
  QWidget* widget = nullptr;
  QWidget* widget_3 = nullptr;
  QWidget* widget_2 = nullptr;
  QPushButton* hide_msg_btn = nullptr;
  QLabel* labelPushIcon = nullptr;
  QLabel* labelPushTips = nullptr;
  QLabel* labelRefreshIcon = nullptr;
  QLabel* labelRefreshTips = nullptr;
  QWidget* widget_beautify = nullptr;
  QWidget* beautify_container = nullptr;
  QLabel* label_beautify_icon = nullptr;
  QLabel* label_beautify_text = nullptr;
  QLabel* label_switch = nullptr;
  QPushButton* volumeBtn = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

class CPreviewControlsWidget : public QDialog {
  Q_OBJECT

 public:
  explicit CPreviewControlsWidget(QWidget* parent = nullptr);
  ~CPreviewControlsWidget() override;
  CPreviewControlsWidget(const CPreviewControlsWidget&) = delete;
  CPreviewControlsWidget& operator=(const CPreviewControlsWidget&) = delete;

  void SetControlVisible(int control, bool visible);
  // 1 when the element is set to show, 0 when hidden, -1 for no element.
  int ControlState(int control) const;
  void SetTopWindow(bool top);
  bool IsTopWindow();
  void OnStreamingStart();
  void OnStreamingStop();
  QLabel* GetLiveDurationLabel() const;
  void UpdateBeautifyStatus(bool on);
  void EnableBeautifyFeature(bool enable);
  void OnBeautifyButtonClicked();
  void SetHidMsgPanelBtnStatus(bool hidden);
  void OnPreviewCtrlMouseEvent(QEvent* event);
  bool IsPrepareTipsVisible() const;
  void SetPrepareTipsVisible(bool visible);
  void UpdateSource(OBSSource source);
  OBSEventFilter* CreateBeautifyEventFilter();

  Ui_LivePreviewControls* Form() const { return ui.get(); }
  HoverVolumeWidget* VolumeWidget() const { return volumeWidget; }
  // True once a beautify container has been destroyed in this process.
  static bool BeautifyFilterRetired();

 signals:
  // The main window connects these; nothing runs once it is gone.
  void BeautifyRequested();
  void ToggleMsgPanelRequested();
  void RefreshRequested();
  // The overlay became top-most: the registered dialogs go above it.
  void BecameTopWindow();

 public slots:
  void on_hide_msg_btn_clicked();
  void on_labelRefreshTips_linkActivated(const QString& link);
  void on_volumeBtn_clicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* ControlElement(int control) const;
  void UIOpenBeautify();
  void UICloseBeautify();
  void ShowVolumeAtCursor();
  // The rectangle of `element` in overlay coordinates (its position summed
  // with its containers' up to the overlay).
  QRect RectInOverlay(QWidget* element) const;

  std::unique_ptr<Ui_LivePreviewControls> ui;
  HoverVolumeWidget* volumeWidget = nullptr;
  QMovie* liveMovie = nullptr;
  OBSEventFilter* beautifyFilter = nullptr;
};
