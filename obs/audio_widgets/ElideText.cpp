/*
 * Returns text narrower than width unchanged; text exactly as wide still goes through elidedText.
 */
#include "ElideText.h"

#include <QFontMetrics>

QString ElideTextToWidth(const QString& text, const QFont& font, int width) {
  QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(text) < width)
    return text;
  return metrics.elidedText(text, Qt::ElideRight, width);
}
