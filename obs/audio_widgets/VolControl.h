// One row of the audio mixer: name, fader level in dB, level meter, volume
// slider, mute box and an optional configuration button, bound to a libobs
// fader and volume meter.
// Thread: UI thread; the static libobs callbacks run on libobs threads and
// only invoke slots by name, copying their values.
#pragma once

#include <QWidget>

#include <obs.hpp>

#include "MeterLevels.h"

class QLabel;
class QPushButton;
class QSlider;
class MuteCheckBox;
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
  void VolumeChanged();
  void VolumeMuted(bool muted);
  void VolumeLevel(float mag, float peak, float peakHold, bool muted);
  void SetMuted(bool checked);
  void SliderChanged(int vol);
  void updateText();

 private:
  static void OBSVolumeChanged(void* param, float db);
  static void OBSVolumeLevel(void* data, const float magnitude[MAX_AUDIO_CHANNELS],
                             const float peak[MAX_AUDIO_CHANNELS],
                             const float inputPeak[MAX_AUDIO_CHANNELS]);
  static void OBSVolumeMuted(void* data, calldata_t* calldata);
  void EmitConfigClicked();

  OBSSource source;
  QLabel* nameLabel = nullptr;
  QLabel* volLabel = nullptr;
  VolumeMeter* volMeter = nullptr;
  QSlider* slider = nullptr;
  MuteCheckBox* mute = nullptr;
  QPushButton* config = nullptr;
  obs_fader_t* obs_fader = nullptr;
  obs_volmeter_t* obs_volmeter = nullptr;
  MeterLevels levels;  // audio thread only
};
