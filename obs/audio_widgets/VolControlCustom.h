// The compact volume control of the floating audio mixer: the source's name
// without the scene prefix, a mute button with tool tip and a slider whose
// groove shows the level; levels and mute changes go to the main window.
// Thread: UI thread; the static libobs callbacks run on libobs threads and
// only invoke slots by name, copying their values.
#pragma once

#include <QWidget>

#include <obs.hpp>

#include <string>

#include "MeterLevels.h"

class QLabel;
class MuteCheckBox;
class SliderCustom;

class VolControlCustom : public QWidget {
  Q_OBJECT

 public:
  VolControlCustom(OBSSource source, const std::wstring& namePrefix);
  ~VolControlCustom() override;
  VolControlCustom(const VolControlCustom&) = delete;
  VolControlCustom& operator=(const VolControlCustom&) = delete;

  QString GetName() const;
  void SetName(const QString& name);
  OBSSource GetSource() const { return source; }

  void SetMuteCtrlChecked(bool checked);
  void ChangeMuteCtrlToolTip(bool muted);
  void StartCheckVolumeException() {}

  QLabel* NameLabel() const { return nameLabel; }
  QLabel* DbLabel() const { return volLabel; }
  SliderCustom* Slider() const { return slider; }
  MuteCheckBox* MuteBox() const { return mute; }

 signals:
  void ConfigClicked();

 public slots:
  void SetMuted(bool checked);

 private slots:
  void VolumeChanged();
  void VolumeMuted(bool muted);
  void VolumeLevel(double mag, double peak, double peakHold, bool muted);
  void SliderChanged(int vol);
  void updateText();

 private:
  static void OBSVolumeChanged(void* param, float db);
  static void OBSVolumeLevel(void* data, const float magnitude[MAX_AUDIO_CHANNELS],
                             const float peak[MAX_AUDIO_CHANNELS],
                             const float inputPeak[MAX_AUDIO_CHANNELS]);
  static void OBSVolumeMuted(void* data, calldata_t* calldata);

  OBSSource source;
  std::string sourceName;
  std::wstring namePrefix;
  QLabel* nameLabel = nullptr;
  QLabel* volLabel = nullptr;
  QLabel* separatorLine = nullptr;
  SliderCustom* slider = nullptr;
  MuteCheckBox* mute = nullptr;
  obs_fader_t* obs_fader = nullptr;
  obs_volmeter_t* obs_volmeter = nullptr;
  MeterLevels levels;  // audio thread only
};
