// A proxy style under which a left or middle click moves a slider's handle
// straight to the click. UI thread only.
#pragma once

#include <QProxyStyle>

class SliderAbsoluteSetStyle : public QProxyStyle {
 public:
  explicit SliderAbsoluteSetStyle(const QString& baseStyle);
  explicit SliderAbsoluteSetStyle(QStyle* baseStyle = nullptr);
  SliderAbsoluteSetStyle(const SliderAbsoluteSetStyle&) = delete;
  SliderAbsoluteSetStyle& operator=(const SliderAbsoluteSetStyle&) = delete;

  int styleHint(QStyle::StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
};
