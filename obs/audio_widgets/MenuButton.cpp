/*
 * Handles keys and presses itself only when a menu is attached.
 */
#include "MenuButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

MenuButton::MenuButton(QWidget* parent) : QPushButton(parent) {}

void MenuButton::keyPressEvent(QKeyEvent* event) {
  if (menu()) {
    switch (event->key()) {
      case Qt::Key_Enter:
      case Qt::Key_Return:
        emit clicked();
        return;
      case Qt::Key_Down:
        showMenu();
        return;
      default:
        break;
    }
  }
  QPushButton::keyPressEvent(event);
}

void MenuButton::mousePressEvent(QMouseEvent* event) {
  if (!menu()) {
    QPushButton::mousePressEvent(event);
    return;
  }
  // The right 15 pixels open the menu: on a width of 100, x 85 opens it and x 84 only presses the
  // button.
  if (width() - event->x() <= 15)
    showMenu();
  else
    setDown(true);
}
