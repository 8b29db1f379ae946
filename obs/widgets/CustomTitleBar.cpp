/*
 * Lays out a title label and three standard-style buttons in a highlight-coloured strip, and
 * drives the parent window from them. Close closes the parent and minimise minimises it. Maximise
 * toggles between maximised and normal and swaps the button's icon. Dragging the bar moves the
 * parent, but only while the bar's own flag says it is not maximised.
 */
#include "CustomTitleBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

CustomTitleBar::CustomTitleBar(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Highlight);

  minimizeButton = new QToolButton(this);
  maximizeButton = new QToolButton(this);
  closeButton = new QToolButton(this);

  const QPixmap closePixmap = style()->standardPixmap(QStyle::SP_TitleBarCloseButton);
  closeButton->setIcon(closePixmap);
  maximizePixmap = style()->standardPixmap(QStyle::SP_TitleBarMaxButton);
  maximizeButton->setIcon(maximizePixmap);
  const QPixmap minimizePixmap = style()->standardPixmap(QStyle::SP_TitleBarMinButton);
  minimizeButton->setIcon(minimizePixmap);
  restorePixmap = style()->standardPixmap(QStyle::SP_TitleBarNormalButton);

  minimizeButton->setMinimumHeight(20);
  closeButton->setMinimumHeight(20);
  maximizeButton->setMinimumHeight(20);

  QLabel* label = new QLabel(this);
  label->setText("Window Title");
  // The parent is dereferenced here and in the close connection, so it must not be null.
  parent->setWindowTitle("Window Title");

  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(minimizeButton);
  layout->addWidget(maximizeButton);
  layout->addWidget(closeButton);
  // A stretch at index 1, between the label and the buttons, keeps the buttons at the right edge.
  layout->insertStretch(1, 500);
  layout->setSpacing(0);

  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  maximized = false;

  connect(closeButton, &QToolButton::clicked, parent, &QWidget::close);
  connect(minimizeButton, &QToolButton::clicked, this, &CustomTitleBar::ShowSmall);
  connect(maximizeButton, &QToolButton::clicked, this, &CustomTitleBar::ShowMaxRestore);
}

void CustomTitleBar::ShowSmall() { parentWidget()->showMinimized(); }

void CustomTitleBar::ShowMaxRestore() {
  if (maximized) {
    parentWidget()->showNormal();
    maximizeButton->setIcon(maximizePixmap);
  } else {
    parentWidget()->showMaximized();
    maximizeButton->setIcon(restorePixmap);
  }
  // The flag changes only here, so it follows the window's real state only when maximising goes
  // through this button.
  maximized = !maximized;
}

void CustomTitleBar::mousePressEvent(QMouseEvent* event) {
  // Mapped to parent coordinates, this is the cursor's offset from the parent's top-left. Without
  // mouse tracking, moves arrive only while a button is held.
  clickPos = mapToParent(event->pos());
}

void CustomTitleBar::mouseMoveEvent(QMouseEvent* event) {
  if (maximized)
    return;
  // Example: a press at (50,10) with the cursor later at global (850,410) moves the parent to
  // (800,400).
  parentWidget()->move(event->globalPos() - clickPos);
}
