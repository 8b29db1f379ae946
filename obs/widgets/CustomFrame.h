// A frameless panel with its own title bar, resizable from its left, right
// and bottom edges. UI thread only.
#pragma once

#include <QFrame>
#include <QPoint>

class CustomTitleBar;

class CustomFrame : public QFrame {
 public:
  CustomFrame();

  CustomFrame(const CustomFrame&) = delete;
  CustomFrame& operator=(const CustomFrame&) = delete;

  CustomTitleBar* TitleBar() const { return titleBar; }
  QWidget* ContentWidget() const { return contentWidget; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  CustomTitleBar* titleBar;
  QWidget* contentWidget;
  QPoint framePressPos;
  bool leftButtonDown = false;
  bool nearLeft = false;
  bool nearRight = false;
  bool nearBottom = false;
};
