// The translucent layer over the remote guest window's top-left corner with
// the button that swaps which party gets the big tile of the broadcast.
// Thread: UI thread only.
#pragma once

#include <QDialog>

class QPushButton;

class HoverRemoteSwitchWidget : public QDialog {
  Q_OBJECT

 public:
  explicit HoverRemoteSwitchWidget(QWidget* parent = nullptr);

  void ShowSwitchToPos(const QPoint& pos);
  void HideSwitch();
  // Refreshes the text and hides the layer 200 ms later (nothing when the
  // layer is gone by then).
  void Reset();
  void SwitchTitle();
  void NormalIcon();
  void HoverIcon();
  void DoSwitchAction();

  QPushButton* SwitchButton() const { return switchButton; }
  bool HoverIconShown() const { return hoverIconShown; }
  // Delayed hides of Reset that found their layer gone (since the start).
  static int GoneLayerHides();

 public slots:
  void on_switchBtn_clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widgetContents = nullptr;
  QPushButton* switchButton = nullptr;
  bool hoverIconShown = false;
};
