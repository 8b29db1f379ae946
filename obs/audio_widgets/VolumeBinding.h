// What every volume control shares on the libobs side: a fader and a volume
// meter attached to one source, the source's mute signal, and a 0..100
// slider kept in step with the fader (with the absolute-set style).
// Thread: create, use and destroy on the UI thread; libobs's callbacks (audio
// and signal threads) only queue calls to it, copying their values.
#pragma once

#include <QObject>
#include <QString>

#include <obs.hpp>

#include "MeterLevels.h"

class QSlider;

class VolumeBinding : public QObject {
  Q_OBJECT

 public:
  // `slider` must outlive the binding.
  VolumeBinding(OBSSource source, QSlider* slider);
  ~VolumeBinding() override;
  VolumeBinding(const VolumeBinding&) = delete;
  VolumeBinding& operator=(const VolumeBinding&) = delete;

  // The fader's level, "-3.0 dB".
  QString DbText() const;

 signals:
  // The fader moved (through the slider or elsewhere); DbText changed.
  void FaderChanged();
  // Levels of the meter: magnitude, peak and held peak (0..1), all 0 while
  // the source is muted.
  void LevelsChanged(float magnitude, float peak, float peakHold);
  // The source was muted or unmuted (by anyone).
  void MuteChanged(bool muted);

 private slots:
  void OnFaderChanged();
  void OnLevels(float magnitude, float peak, float peakHold, bool muted);
  void OnMuted(bool muted);
  void OnSliderChanged(int value);

 private:
  static void OBSVolumeChanged(void* param, float db);
  static void OBSVolumeLevel(void* data, const float magnitude[MAX_AUDIO_CHANNELS],
                             const float peak[MAX_AUDIO_CHANNELS],
                             const float inputPeak[MAX_AUDIO_CHANNELS]);
  static void OBSVolumeMuted(void* data, calldata_t* calldata);
  void ShowFader();

  OBSSource source;
  QSlider* slider;
  obs_fader_t* obs_fader;
  obs_volmeter_t* obs_volmeter;
  MeterLevels levels;  // audio thread only
};
