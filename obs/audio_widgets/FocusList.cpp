/*
 * Emits GotFocus after the list's own focus-in handling.
 */
#include "FocusList.h"

FocusList::FocusList(QWidget* parent) : QListWidget(parent) {}

void FocusList::focusInEvent(QFocusEvent* event) {
  QListWidget::focusInEvent(event);
  emit GotFocus();
}
