// One row of the advanced audio window: volume, mono, panning (disabled),
// sync offset and mixer tracks of one source, kept in step with libobs.
// Thread: UI thread; the static libobs handlers run on any thread and only
// invoke the slots by name, copying their values.
#pragma once

#include <QObject>
#include <QPointer>

#include <obs.hpp>

#include <cstdint>

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

class QGridLayout;

class OBSAdvAudioCtrl : public QObject {
  Q_OBJECT

 public:
  OBSAdvAudioCtrl(QGridLayout* layout, obs_source_t* source);
  ~OBSAdvAudioCtrl() override;
  OBSAdvAudioCtrl(const OBSAdvAudioCtrl&) = delete;
  OBSAdvAudioCtrl& operator=(const OBSAdvAudioCtrl&) = delete;

  obs_source_t* GetSource() const { return source; }

  QLabel* NameLabel() const { return nameLabel; }
  QSpinBox* VolumeSpin() const { return volume; }
  QCheckBox* MonoCheck() const { return forceMono; }
  QSlider* PanSlider() const { return panning; }
  QSpinBox* SyncSpin() const { return syncOffset; }
  QCheckBox* TrackCheck(int track) const;  // 1..4

 public slots:
  void SourceVolumeChanged(float volume);
  void SourceSyncChanged(qint64 offset);
  void SourceFlagsChanged(uint flags);
  void SourceMixersChanged(uint mixers);

  void volumeChanged(int percentage);
  void downmixMonoChanged(bool checked);
  void panningChanged(int val);
  void syncOffsetChanged(int milliseconds);
  void mixer1Changed(bool checked);
  void mixer2Changed(bool checked);
  void mixer3Changed(bool checked);
  void mixer4Changed(bool checked);

 private:
  static void OBSSourceVolumeChanged(void* param, calldata_t* calldata);
  static void OBSSourceSyncChanged(void* param, calldata_t* calldata);
  static void OBSSourceFlagsChanged(void* param, calldata_t* calldata);
  static void OBSSourceMixersChanged(void* param, calldata_t* calldata);
  void SetMixer(uint32_t bit, bool checked);

  OBSSource source;
  QPointer<QWidget> forceMonoContainer;
  QPointer<QWidget> mixerContainer;
  QPointer<QWidget> panningContainer;
  QPointer<QLabel> nameLabel;
  QPointer<QSpinBox> volume;
  QPointer<QCheckBox> forceMono;
  QPointer<QSlider> panning;
  QPointer<QLabel> labelL;
  QPointer<QLabel> labelR;
  QPointer<QSpinBox> syncOffset;
  QPointer<QCheckBox> mixer1;
  QPointer<QCheckBox> mixer2;
  QPointer<QCheckBox> mixer3;
  QPointer<QCheckBox> mixer4;
  OBSSignal volChangedSignal;
  OBSSignal syncOffsetSignal;
  OBSSignal flagsSignal;
  OBSSignal mixersSignal;
};
