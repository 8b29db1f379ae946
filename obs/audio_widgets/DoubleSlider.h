// A slider over a real-valued range. UI thread only.
#pragma once

#include <QSlider>

class DoubleSlider : public QSlider {
  Q_OBJECT

 public:
  explicit DoubleSlider(QWidget* parent = nullptr);
  DoubleSlider(const DoubleSlider&) = delete;
  DoubleSlider& operator=(const DoubleSlider&) = delete;

  void setDoubleConstraints(double newMin, double newMax, double newStep, double val);

 signals:
  void doubleValChanged(double val);

 public slots:
  void intValChanged(int val);
  void setDoubleVal(double val);

 private:
  // The real value at position 0.
  double minVal = 0.0;
  // Used only to size the integer range.
  double maxVal = 0.0;
  // The real distance between neighbouring positions; 1.0 until constraints are set.
  double minStep = 1.0;
};
