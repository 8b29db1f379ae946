// A title bar with minimise, maximise/restore and close buttons that moves
// its window when dragged. UI thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QToolButton;

class CustomTitleBar : public QWidget {
  Q_OBJECT

 public:
  explicit CustomTitleBar(QWidget* parent);

  CustomTitleBar(const CustomTitleBar&) = delete;
  CustomTitleBar& operator=(const CustomTitleBar&) = delete;

  // Returns the flag toggled by ShowMaxRestore, not a query of the parent window.
  bool IsMaximized() const { return maximized; }
  QToolButton* MaximizeButton() const { return maximizeButton; }
  QToolButton* MinimizeButton() const { return minimizeButton; }
  QToolButton* CloseButton() const { return closeButton; }
  const QPixmap& RestorePixmap() const { return restorePixmap; }
  const QPixmap& MaximizePixmap() const { return maximizePixmap; }

 public slots:
  void ShowSmall();
  void ShowMaxRestore();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QToolButton* minimizeButton;
  QToolButton* maximizeButton;
  QToolButton* closeButton;
  // These pixmaps are swapped onto the maximise button: restore while maximised, maximise
  // otherwise.
  QPixmap restorePixmap;
  QPixmap maximizePixmap;
  bool maximized = false;
  // Holds the press position in parent coordinates; drags move the parent to the global cursor
  // position minus this.
  QPoint clickPos;
};
