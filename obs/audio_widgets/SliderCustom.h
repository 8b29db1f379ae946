// A volume slider whose groove also shows the live signal level; falls back
// to an empty groove one second after the last level update. UI thread only.
#pragma once

#include <QColor>
#include <QSlider>

class QTimer;

class SliderCustom : public QSlider {
  Q_OBJECT
  Q_PROPERTY(QColor bkColor READ getBkColor WRITE setBkColor DESIGNABLE true)
  Q_PROPERTY(QColor magColor READ getMagColor WRITE setMagColor DESIGNABLE true)
  Q_PROPERTY(QColor peakColor READ getPeakColor WRITE setPeakColor DESIGNABLE true)
  Q_PROPERTY(QColor peakHoldColor READ getPeakHoldColor WRITE setPeakHoldColor DESIGNABLE true)

 public:
  explicit SliderCustom(QWidget* parent = nullptr);
  SliderCustom(Qt::Orientation orientation, QWidget* parent = nullptr);
  SliderCustom(const SliderCustom&) = delete;
  SliderCustom& operator=(const SliderCustom&) = delete;

  // paintEvent reads mag and peak as fractions of the groove width; each call repaints and
  // restarts the one-second idle timer.
  void setLevels(double nmag, double npeak, double npeakHold);

  QColor getBkColor() const { return bkColor; }
  // The colour setters do not repaint, so a change appears at the next paint; the Q_PROPERTY
  // entries let a style sheet set them.
  void setBkColor(QColor c) { bkColor = c; }
  QColor getMagColor() const { return magColor; }
  void setMagColor(QColor c) { magColor = c; }
  QColor getPeakColor() const { return peakColor; }
  void setPeakColor(QColor c) { peakColor = c; }
  QColor getPeakHoldColor() const { return peakHoldColor; }
  void setPeakHoldColor(QColor c) { peakHoldColor = c; }

  double Mag() const { return mag; }
  double Peak() const { return peak; }
  double PeakHold() const { return peakHold; }

 public slots:
  // Zeroes the three levels, repaints and stops the idle timer; the timer's timeout calls it.
  void resetState();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Init();

  // These stay 0 until setLevels is called, and return to 0 after each reset.
  double mag = 0.0;
  double peak = 0.0;
  double peakHold = 0.0;
  QColor bkColor{239, 240, 242};
  QColor magColor{32, 125, 23};
  QColor peakColor{62, 241, 43};
  QColor peakHoldColor{0, 0, 0};
  // Created in Init with the slider as parent, so it is never null once construction ends.
  QTimer* idleTimer = nullptr;
};
