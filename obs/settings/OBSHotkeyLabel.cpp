/*
 * Entering or leaving a label that has a pair partner sets "hotkeyPairHover" on both labels, and
 * setToolTip also hands the text to the label's hotkey widget.
 */
#include "OBSHotkeyLabel.h"

#include <QEvent>
#include <QStyle>
#include <QVariant>

#include "OBSHotkeyWidget.h"

namespace {

void SetPairHover(QLabel* label, bool highlight) {
  label->setProperty("hotkeyPairHover", highlight);
  // Unpolish then polish makes the style sheet read the changed dynamic property again.
  label->style()->unpolish(label);
  label->style()->polish(label);
  label->update();
}

}  // namespace

void OBSHotkeyLabel::highlightPair(bool highlight) {
  if (!pairPartner) return;
  SetPairHover(pairPartner, highlight);
  SetPairHover(this, highlight);
}

void OBSHotkeyLabel::enterEvent(QEvent* event) {
  if (!pairPartner) return;
  event->accept();
  highlightPair(true);
}

void OBSHotkeyLabel::leaveEvent(QEvent* event) {
  if (!pairPartner) return;
  event->accept();
  highlightPair(false);
}

void OBSHotkeyLabel::setToolTip(const QString& toolTip) {
  QLabel::setToolTip(toolTip);
  if (widget) widget->SetEditsToolTip(toolTip);
}
