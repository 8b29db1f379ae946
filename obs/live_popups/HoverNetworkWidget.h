// The network-quality pop-up of the live-only window: title, status picture
// and status text; hides itself when it loses activation. UI thread only.
#pragma once

#include <QDialog>

class QLabel;

class HoverNetworkWidget : public QDialog {
  Q_OBJECT

 public:
  explicit HoverNetworkWidget(QWidget* parent = nullptr);

  // status 0 good, 1 poor (both with " (<kbps>kb/s)"), 2 broken; any other
  // value clears the text and the picture.
  void SetSpeed(int status, int kbps);
  // Centred on x, 5 px above y, kept 2 px inside the right screen edge.
  void ShowAt(int x, int y);
  void ShowAtTopLeft(int x, int y);

  QLabel* TitleLabel() const { return title; }
  QLabel* StatusIcon() const { return statusIcon; }
  QLabel* StatusInfo() const { return statusInfo; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* title;
  QLabel* statusIcon;
  QLabel* statusInfo;
};
