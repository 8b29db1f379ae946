// The compact volume control of the floating audio mixer: the source's name
// without the scene prefix, a mute button with tool tip and a slider whose
// groove shows the level; levels and mute changes go to the main window.
// Thread: UI thread (libobs's callbacks reach it through VolumeBinding).
#pragma once

#include <QWidget>

#include <obs.hpp>

#include <memory>
#include <string>

class QLabel;
class QPushButton;
class MuteCheckBox;
class VolmeterCustom;
class SliderCustom;
class VolumeBinding;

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
  // sorvi-live's layout (built with SORVI_LIVE_BUILD): the icon-font mute
  // button, the captions and the cell meter; null in the studio's layout.
  QPushButton* MuteButton() const { return muteButton; }
  VolmeterCustom* Meter() const { return meter; }
  bool MutedShown() const { return mutedShown; }

 signals:
  void ConfigClicked();

 public slots:
  void SetMuted(bool checked);

 private slots:
  void VolumeMuted(bool muted);
  void VolumeLevel(float mag, float peak, float peakHold);
  void updateText();

 private:
  OBSSource source;
  std::string sourceName;
  std::wstring namePrefix;
  QLabel* nameLabel = nullptr;
  QLabel* volLabel = nullptr;
  QLabel* separatorLine = nullptr;
  SliderCustom* slider = nullptr;
  MuteCheckBox* mute = nullptr;
  QPushButton* muteButton = nullptr;
  VolmeterCustom* meter = nullptr;
  QLabel* volumeCaption = nullptr;
  QLabel* levelCaption = nullptr;
  bool mutedShown = false;
  std::unique_ptr<VolumeBinding> binding;
};
