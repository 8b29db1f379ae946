/*
 * Emits clicked on a left-button release, before the line edit's own release handling runs.
 */
#include "ClickableLineEdit.h"

#include <QMouseEvent>

ClickableLineEdit::ClickableLineEdit(QWidget* parent) : QLineEdit(parent) {}

void ClickableLineEdit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    emit clicked();
  QLineEdit::mouseReleaseEvent(event);
}
