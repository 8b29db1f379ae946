/*
 * Paints a horizontal slider whose grey groove is filled with the current audio level, with a
 * round knob at the value. setLevels stores the levels and schedules a repaint. A one-second
 * timer, restarted on each update, calls resetState to zero the levels when updates stop.
 */
#include "SliderCustom.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

SliderCustom::SliderCustom(QWidget* parent) : QSlider(parent) { Init(); }

SliderCustom::SliderCustom(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {
  Init();
}

void SliderCustom::Init() {
  setMinimumSize(1, 3);
  idleTimer = new QTimer(this);
  connect(idleTimer, &QTimer::timeout, this, &SliderCustom::resetState);
  resetState();
}

void SliderCustom::setLevels(double nmag, double npeak, double npeakHold) {
  mag = nmag;
  peak = npeak;
  peakHold = npeakHold;
  update();
  if (idleTimer->isActive())
    idleTimer->stop();
  idleTimer->start(1000);
}

void SliderCustom::resetState() {
  mag = peak = peakHold = 0.0;
  update();
  idleTimer->stop();
}

void SliderCustom::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int width = size().width();
  const int height = size().height();
  const int half = height / 2;

  // Groove: x 5 .. W − 6, y H/2 − 2 .. H − H/2 + 1 inclusive.
  const QRect groove(5, half - 2, width - 10, (height - half + 1) - (half - 2) + 1);
  const int grooveWidth = width - 10;
  painter.fillRect(groove, Qt::gray);

  const int range = maximum() - minimum();
  // The knob's x is the value's fraction of the range times the groove width: value 50 of 0..100
  // on a 110-pixel slider gives 50. An empty range puts the knob at 0.
  const int pos =
      range > 0 ? int(double(value() - minimum()) / double(range) * double(grooveWidth)) : 0;
  int knobX = pos;
  if (pos + 10 > width)
    knobX -= 1;

  // Levels are fractions of the groove, offset by its 5-pixel start. Each is clamped so the fill
  // stops at the knob and raised to at least 5; mag 0.3 on a 110-pixel slider gives x 35.
  int magX = int(mag * grooveWidth + 5.0);
  int peakX = int(peak * grooveWidth + 5.0);
  if (magX > knobX)
    magX = knobX;
  if (peakX > knobX)
    peakX = knobX;
  if (magX <= 4)
    magX = 5;
  if (peakX <= 4)
    peakX = 5;

  QLinearGradient gradient(magX, 0, peakX, 0);
  gradient.setColorAt(0, magColor);
  gradient.setColorAt(1, peakColor);

  // Solid colour up to magX, a gradient from magX to peakX, then grey to the groove's right end.
  painter.fillRect(5, groove.y(), magX, groove.height(), magColor);
  painter.fillRect(magX, groove.y(), peakX - magX + 1, groove.height(), QBrush(gradient));
  if (peakX <= width - 11)
    painter.fillRect(peakX, groove.y(), width - 11 - peakX + 1, groove.height(), Qt::gray);

  // The pen, brush and antialiasing are restored after the knob is drawn.
  const QBrush oldBrush = painter.brush();
  const QPen oldPen = painter.pen();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(QBrush(Qt::lightGray, Qt::SolidPattern));
  painter.setPen(QPen(Qt::lightGray));
  painter.drawEllipse(QRect(knobX, half - 5, 10, 10));
  painter.setBrush(oldBrush);
  painter.setPen(oldPen);
  painter.setRenderHint(QPainter::Antialiasing, false);
}
