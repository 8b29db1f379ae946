/*
 * Maps integer slider positions onto real values spaced minStep apart.
 */
#include "DoubleSlider.h"

#include <cmath>

DoubleSlider::DoubleSlider(QWidget* parent) : QSlider(parent) {
  connect(this, &QSlider::valueChanged, this, &DoubleSlider::intValChanged);
}

void DoubleSlider::setDoubleConstraints(double newMin, double newMax, double newStep, double val) {
  minVal = newMin;
  maxVal = newMax;
  minStep = newStep;
  setMinimum(0);
  // Truncates: min 0, max 1 and step 0.3 give a maximum of 3.
  setMaximum(int((maxVal - minVal) / minStep));
  setSingleStep(1);
  setDoubleVal(val);
}

// Equals minVal + val × minStep: min -1, step 0.5 and position 3 give 0.5.
void DoubleSlider::intValChanged(int val) { emit doubleValChanged((minVal / minStep + val) * minStep); }

void DoubleSlider::setDoubleVal(double val) { setValue(int(std::lround((val - minVal) / minStep))); }
