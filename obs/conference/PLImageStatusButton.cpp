/*
 * Implements an image button whose picture follows the pointer, plus the pointer-inside test
 * shared by the conference views. Every picture change goes through setLayerImage, which stores
 * current_ and repaints; paintEvent draws only current_. setStatusEnabled picks the normal or
 * disabled picture. Enter and leave switch to hover and normal, and a press shows pressed. While
 * the button's own flag is off, mouse events are swallowed, so the picture, cursor and clicks stay
 * unchanged.
 */
#include "PLImageStatusButton.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "ConfResources.h"

bool ConfPointerInWidget(const QWidget* widget) {
  if (!widget) return false;
  const QWidget* top = widget->window();
  // A widget whose top-level window has no native window yet, or whose native window is hidden,
  // never counts as under the pointer.
  if (!top || !top->windowHandle() || !top->windowHandle()->isVisible()) return false;
  if (!widget->isVisible()) return false;
  // An inactive application counts as outside, so the cursor falls back to the arrow.
  if (QGuiApplication::applicationState() != Qt::ApplicationActive) return false;
  return widget->rect().contains(widget->mapFromGlobal(QCursor::pos()));
}

PLImageStatusButton::PLImageStatusButton(QWidget* parent) : QAbstractButton(parent) {
  // Makes the resource names passed to setImageName loadable.
  EnsureConferenceResources();
  setFocusPolicy(Qt::NoFocus);
  setCheckable(false);
  // All pictures are still null here, so current_ stays null and nothing is painted until a
  // picture is set.
  setStatusEnabled(true);
}

void PLImageStatusButton::setImage(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed,
                                   const QPixmap& disable) {
  normal_ = normal;
  hover_ = hover;
  pressed_ = pressed;
  disable_ = disable;
  // Re-applies the flag so the new normal or disabled picture shows at once.
  setStatusEnabled(enabled_);
}

void PLImageStatusButton::setImageName(const QString& normal, const QString& hover, const QString& pressed,
                                       const QString& disable) {
  if (!normal.isEmpty()) normal_ = QPixmap(normal);
  if (!hover.isEmpty()) hover_ = QPixmap(hover);
  if (!pressed.isEmpty()) pressed_ = QPixmap(pressed);
  if (!disable.isEmpty()) disable_ = QPixmap(disable);
  setStatusEnabled(enabled_);
}

void PLImageStatusButton::setStatusEnabled(bool enabled) {
  enabled_ = enabled;
  setLayerImage(enabled ? normal_ : disable_);
}

void PLImageStatusButton::setLayerImage(const QPixmap& image) {
  // A button lacking a disabled picture therefore keeps showing its previous picture when
  // disabled.
  if (!image.isNull()) current_ = image;
  update();
}

bool PLImageStatusButton::mouseInView() const {
  // widgetAt also rules out a child or sibling covering the button at the pointer.
  return ConfPointerInWidget(this) && QApplication::widgetAt(QCursor::pos()) == this;
}

void PLImageStatusButton::CursorUpdate() { setCursor(mouseInView() ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void PLImageStatusButton::paintEvent(QPaintEvent*) {
  if (current_.isNull()) return;
  QPainter painter(this);
  // Scaled proportionally down to fit, never up; centred.
  QSize size = current_.size();
  // Worked case: a 64 x 64 picture in a 32 x 48 button scales to 32 x 32 and is drawn at (0, 8).
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(target, current_);
}

void PLImageStatusButton::enterEvent(QEvent* event) {
  // Disabled: the base is not called, and the picture and cursor stay as they are.
  if (!enabled_) return;
  QAbstractButton::enterEvent(event);
  CursorUpdate();
  setLayerImage(hover_);
}

void PLImageStatusButton::leaveEvent(QEvent* event) {
  if (!enabled_) return;
  QAbstractButton::leaveEvent(event);
  CursorUpdate();
  setLayerImage(normal_);
}

void PLImageStatusButton::mousePressEvent(QMouseEvent* event) {
  // A disabled button takes the press and does nothing with it, so it
  // reaches no view beneath either.
  if (!enabled_) {
    event->accept();
    return;
  }
  setLayerImage(pressed_);
  QAbstractButton::mousePressEvent(event);
}

void PLImageStatusButton::mouseMoveEvent(QMouseEvent* event) {
  if (!enabled_) {
    event->accept();
    return;
  }
  QAbstractButton::mouseMoveEvent(event);
}

void PLImageStatusButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!enabled_) {
    event->accept();
    return;
  }
  // The base emits clicked() only for a release inside.
  QAbstractButton::mouseReleaseEvent(event);
  // Back to the hover picture whether or not the release was inside.
  setLayerImage(hover_);
}

void PLImageStatusButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // A second press of a double click is one more press.
  mousePressEvent(event);
}
