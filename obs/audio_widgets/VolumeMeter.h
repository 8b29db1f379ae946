// A horizontal audio level meter (magnitude, peak, peak hold as fractions of
// the width) that empties one second after the last update. UI thread only.
#pragma once

#include <QColor>
#include <QWidget>

// A forward declaration is enough because only a pointer to QTimer is stored here.
class QTimer;

class VolumeMeter : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor bkColor READ getBkColor WRITE setBkColor DESIGNABLE true)
  Q_PROPERTY(QColor magColor READ getMagColor WRITE setMagColor DESIGNABLE true)
  Q_PROPERTY(QColor peakColor READ getPeakColor WRITE setPeakColor DESIGNABLE true)
  Q_PROPERTY(QColor peakHoldColor READ getPeakHoldColor WRITE setPeakHoldColor DESIGNABLE true)

 public:
  explicit VolumeMeter(QWidget* parent = nullptr);
  VolumeMeter(const VolumeMeter&) = delete;
  VolumeMeter& operator=(const VolumeMeter&) = delete;

  // Takes fractions of the width, which are not clamped here. Each call restarts the one-second
  // idle countdown.
  void setLevels(float nmag, float npeak, float npeakHold);

  QColor getBkColor() const { return bkColor; }
  void setBkColor(QColor c) { bkColor = c; }
  QColor getMagColor() const { return magColor; }
  void setMagColor(QColor c) { magColor = c; }
  QColor getPeakColor() const { return peakColor; }
  void setPeakColor(QColor c) { peakColor = c; }
  QColor getPeakHoldColor() const { return peakHoldColor; }
  void setPeakHoldColor(QColor c) { peakHoldColor = c; }

  // These read the current state, which is all zero and has no active timer once resetState has
  // run.
  float Mag() const { return mag; }
  float Peak() const { return peak; }
  float PeakHold() const { return peakHold; }
  bool IdleTimerActive() const;

 public slots:
  // Connected to the idle timer's timeout: it zeroes all three levels, repaints, and leaves the
  // timer stopped.
  void resetState();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float mag = 0.0f;
  float peak = 0.0f;
  float peakHold = 0.0f;
  // Default colours. The property setters only store a new colour and do not call update, so a
  // change appears at the next repaint.
  QColor bkColor{221, 221, 221};
  QColor magColor{32, 125, 23};
  QColor peakColor{62, 241, 43};
  QColor peakHoldColor{0, 0, 0};
  // A child of this widget, created in the constructor before resetState runs, so every method may
  // use it.
  QTimer* idleTimer = nullptr;
};
