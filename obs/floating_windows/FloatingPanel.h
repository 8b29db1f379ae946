// A small floating panel above every other window (the link-mic camera
// viewer and its mask): frameless tool window that does not take the focus
// when shown, optionally dragged by its background.
// Thread: UI thread only.
#pragma once

#include <QPoint>
#include <QWidget>

class FloatingPanel : public QWidget {
  Q_OBJECT

 public:
  FloatingPanel(const QSize& size, bool movable, bool translucent);
  FloatingPanel(const FloatingPanel&) = delete;
  FloatingPanel& operator=(const FloatingPanel&) = delete;

  bool IsMovable() const { return movable; }
  // The host widget that holds the hosted widget and fills the panel.
  QWidget* Host() const { return host; }
  void OrderFrontAsKey();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool movable;
  bool dragging = false;
  QPoint dragOffset;
  QWidget* host = nullptr;
};
