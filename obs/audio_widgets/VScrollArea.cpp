/*
 * Caps the content's maximum width at the area's new width before the base class handles the
 * resize.
 */
#include "VScrollArea.h"

#include <QResizeEvent>

VScrollArea::VScrollArea(QWidget* parent) : QScrollArea(parent) {}

void VScrollArea::resizeEvent(QResizeEvent* event) {
  if (widget())
    widget()->setMaximumWidth(event->size().width());
  QScrollArea::resizeEvent(event);
}
