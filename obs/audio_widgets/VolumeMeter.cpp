/*
 * Paints a horizontal level bar and empties it when updates stop. setLevels stores the three
 * fractions of the width, schedules a repaint and restarts a 1000 ms timer. If no further
 * setLevels arrives within that second, the timer fires resetState, which zeroes the levels.
 */
#include "VolumeMeter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

VolumeMeter::VolumeMeter(QWidget* parent) : QWidget(parent) {
  setMinimumSize(1, 3);
  idleTimer = new QTimer(this);
  connect(idleTimer, &QTimer::timeout, this, &VolumeMeter::resetState);
  resetState();
}

bool VolumeMeter::IdleTimerActive() const { return idleTimer->isActive(); }

void VolumeMeter::setLevels(float nmag, float npeak, float npeakHold) {
  mag = nmag;
  peak = npeak;
  peakHold = npeakHold;
  update();
  if (idleTimer->isActive())
    idleTimer->stop();
  idleTimer->start(1000);
}

void VolumeMeter::resetState() {
  setLevels(0.0f, 0.0f, 0.0f);
  // setLevels has just restarted the timer. Stopping it after that call keeps an idle meter from
  // firing resetState again every second.
  idleTimer->stop();
}

void VolumeMeter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int width = size().width();
  const int height = size().height();

  // Fractions become pixel columns by truncation: with a width of 200 and mag 0.5, the solid part
  // covers columns 0 to 99.
  const int scaledMag = int(mag * float(width));
  const int scaledPeak = int(peak * float(width));
  int scaledPeakHold = int(peakHold * float(width));

  QLinearGradient gradient(scaledMag, 0, scaledPeak, 0);
  gradient.setColorAt(0, magColor);
  gradient.setColorAt(1, peakColor);

  painter.fillRect(0, 0, scaledMag, height, magColor);
  // The +1 keeps the gradient strip at least one pixel wide when the peak and magnitude fall on
  // the same column.
  painter.fillRect(scaledMag, 0, scaledPeak - scaledMag + 1, height, QBrush(gradient));
  painter.fillRect(scaledPeak, 0, width - scaledPeak, height, bkColor);

  // A hold of exactly 1.0 maps to x = width, one past the last column. Stepping back one keeps the
  // line visible.
  if (peakHold == 1.0f)
    scaledPeakHold--;
  painter.setPen(peakHoldColor);
  painter.drawLine(scaledPeakHold, 0, scaledPeakHold, height);
}
