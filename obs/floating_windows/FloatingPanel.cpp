/*
 * Builds a frameless, always-on-top tool window, either opaque white or translucent. A single host
 * child fills it through zero-margin layouts, and a movable panel can be dragged with the left
 * button.
 */
#include "FloatingPanel.h"

#include <QMouseEvent>
#include <QVBoxLayout>

FloatingPanel::FloatingPanel(const QSize& size, bool movable, bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      movable(movable) {
  // Showing never activates the panel, which also refuses the focus through its window flag.
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  resize(size);
  if (translucent) {
    setAttribute(Qt::WA_TranslucentBackground, true);
  } else {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  host = new QWidget(this);
  host->setAutoFillBackground(!translucent);
  if (translucent) host->setAttribute(Qt::WA_TranslucentBackground, true);
  auto* hostLayout = new QVBoxLayout(host);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  hostLayout->setSpacing(0);
  layout->addWidget(host);
}

// Raises without activateWindow, so the focus stays where it was.
void FloatingPanel::OrderFrontAsKey() {
  show();
  raise();
}

void FloatingPanel::mousePressEvent(QMouseEvent* event) {
  if (movable && event->button() == Qt::LeftButton) {
    dragging = true;
    // Pointer offset from the frame corner, so moves keep the panel under the same grip point.
    dragOffset = event->globalPos() - frameGeometry().topLeft();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragging) {
    move(event->globalPos() - dragOffset);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
  // Any button release ends a drag.
  dragging = false;
  QWidget::mouseReleaseEvent(event);
}
