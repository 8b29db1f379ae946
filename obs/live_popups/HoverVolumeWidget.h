// The vertical volume slider that the preview overlay shows for one audio
// source (the external push source); hides when it loses activation.
// UI thread only.
#pragma once

#include <QMainWindow>

#include <obs.hpp>

class QSlider;

class HoverVolumeWidget : public QMainWindow {
  Q_OBJECT

 public:
  explicit HoverVolumeWidget(QWidget* parent = nullptr);
  ~HoverVolumeWidget() override;

  // Binds a new cubic fader to the source (a null source changes nothing).
  void SetSource(OBSSource source);
  void ShowAt(int x, int y);

  QSlider* Slider() const { return slider; }
  obs_fader_t* Fader() const { return fader; }

 public slots:
  void VolumeValueChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QSlider* slider;
  obs_fader_t* fader = nullptr;
};
