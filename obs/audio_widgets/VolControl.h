// One row of the audio mixer: name, fader level in dB, level meter, volume
// slider, mute box and an optional configuration button, bound to a libobs
// fader and volume meter.
// Thread: UI thread (libobs's callbacks reach it through VolumeBinding).
#pragma once

#include <QWidget>

#include <obs.hpp>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;
class MuteCheckBox;
class VolumeBinding;
class VolumeMeter;

class VolControl : public QWidget {
  Q_OBJECT

 public:
  VolControl(OBSSource source, bool showConfig = false);
  ~VolControl() override;
  VolControl(const VolControl&) = delete;
  VolControl& operator=(const VolControl&) = delete;

  QString GetName() const;
  void SetName(const QString& newName);
  OBSSource GetSource() const { return source; }

  // Children, for the mixer's style and for tests.
  QLabel* DbLabel() const { return volLabel; }
  VolumeMeter* Meter() const { return volMeter; }
  QSlider* Slider() const { return slider; }
  MuteCheckBox* MuteBox() const { return mute; }
  QPushButton* ConfigButton() const { return config; }

 signals:
  void ConfigClicked();

 private slots:
  void VolumeMuted(bool muted);
  void SetMuted(bool checked);
  void updateText();

 private:
  void EmitConfigClicked();

  OBSSource source;
  QLabel* nameLabel = nullptr;
  QLabel* volLabel = nullptr;
  VolumeMeter* volMeter = nullptr;
  QSlider* slider = nullptr;
  MuteCheckBox* mute = nullptr;
  QPushButton* config = nullptr;
  std::unique_ptr<VolumeBinding> binding;
};
