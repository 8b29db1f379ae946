/*
 * Proxies a base style and changes one hint, so a left or middle click jumps a slider to the
 * clicked spot.
 */
#include "SliderAbsoluteSetStyle.h"

SliderAbsoluteSetStyle::SliderAbsoluteSetStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

SliderAbsoluteSetStyle::SliderAbsoluteSetStyle(QStyle* baseStyle) : QProxyStyle(baseStyle) {}

int SliderAbsoluteSetStyle::styleHint(QStyle::StyleHint hint, const QStyleOption* option,
                                      const QWidget* widget, QStyleHintReturn* returnData) const {
  if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
    return Qt::LeftButton | Qt::MiddleButton;
  // Every other hint comes from the base style unchanged.
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}
