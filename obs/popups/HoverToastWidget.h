// A one-line notice with an icon: light red (failure) by default, light
// green after SetSuccessMode. Each ShowAt hides it again 5 s later; a hide
// that comes due after the toast was deleted does nothing.
// Thread: UI thread only.
#pragma once

#include <QMainWindow>

class QHBoxLayout;
class QLabel;
class QWidget;

class HoverToastWidget : public QMainWindow {
  Q_OBJECT

 public:
  explicit HoverToastWidget(QWidget* parent = nullptr);
  HoverToastWidget(const HoverToastWidget&) = delete;
  HoverToastWidget& operator=(const HoverToastWidget&) = delete;

  // Sets the text and makes the window (text width + 60) wide.
  void SetText(const QString& text);
  void ShowAt(int x, int y, bool raise = true);
  void SetSuccessMode();
  void SetOBSBasic(QWidget* window) { mainWindow = window; }

  QLabel* ToastLabel() const { return toastLabel; }
  // Tests: how many of the hides ShowAt scheduled have come due.
  int HidesDue() const { return hidesDue; }

 public slots:
  void OnSecondTimeOut();

 private:
  QWidget* widgetContents = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLabel* iconLabel = nullptr;
  QLabel* toastLabel = nullptr;
  QWidget* mainWindow = nullptr;
  int hidesDue = 0;
};
