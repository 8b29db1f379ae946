/*
 * Builds one grid row of controls for an audio source and keeps it in step with libobs in both
 * directions. The constructor reads the source's volume, flags, sync offset and mixer mask, fills
 * the widgets, links four source signals and the widgets' user signals, then appends the row to
 * the caller's grid. Changes made elsewhere reach the UI through the static handlers, which
 * forward the new value to a Source*Changed slot that updates its widget with signals blocked.
 * User edits go the other way, through the lower-case slots, which write into the source. Widgets
 * placed in the three containers belong to them, so the destructor frees only the six grid-level
 * widgets.
 */
#include "OBSAdvAudioCtrl.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace {
constexpr int64_t kNsPerMs = 1000000;
constexpr int kSyncMinMs = -20000;
constexpr int kSyncMaxMs = 20000;
}  // namespace

OBSAdvAudioCtrl::OBSAdvAudioCtrl(QGridLayout* layout, obs_source_t* source_) : source(source_) {
  const QString sourceName = QString::fromUtf8(obs_source_get_name(source));
  const float vol = obs_source_get_volume(source);
  const uint32_t flags = obs_source_get_flags(source);
  const uint32_t mixers = obs_source_get_audio_mixers(source);

  // Every widget is created without a parent; adding it to a layout below reparents it, so a
  // container or the grid's widget then owns it.
  forceMonoContainer = new QWidget();
  mixerContainer = new QWidget();
  panningContainer = new QWidget();
  labelL = new QLabel();
  labelR = new QLabel();
  nameLabel = new QLabel();
  volume = new QSpinBox();
  forceMono = new QCheckBox();
  panning = new QSlider(Qt::Horizontal);
  syncOffset = new QSpinBox();
  mixer1 = new QCheckBox();
  mixer2 = new QCheckBox();
  mixer3 = new QCheckBox();
  mixer4 = new QCheckBox();

  // Each link passes this as param to its static handler; the destructor drops all four.
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  volChangedSignal.Connect(handler, "volume", OBSSourceVolumeChanged, this);
  syncOffsetSignal.Connect(handler, "audio_sync", OBSSourceSyncChanged, this);
  flagsSignal.Connect(handler, "update_flags", OBSSourceFlagsChanged, this);
  mixersSignal.Connect(handler, "audio_mixers", OBSSourceMixersChanged, this);

  // Each container gets its own zero-margin horizontal layout so its widgets sit flush in their
  // grid cell; the panning cell is held between 100 and 170 pixels wide.
  auto* hlayout = new QHBoxLayout();
  hlayout->setContentsMargins(0, 0, 0, 0);
  forceMonoContainer->setLayout(hlayout);
  hlayout = new QHBoxLayout();
  hlayout->setContentsMargins(0, 0, 0, 0);
  mixerContainer->setLayout(hlayout);
  hlayout = new QHBoxLayout();
  hlayout->setContentsMargins(0, 0, 0, 0);
  panningContainer->setLayout(hlayout);
  panningContainer->setMinimumWidth(100);
  panningContainer->setMaximumWidth(170);

  labelL->setText("L");
  labelR->setText("R");

  nameLabel->setMinimumWidth(170);
  nameLabel->setText(sourceName);
  nameLabel->setAlignment(Qt::AlignCenter);

  // The box counts percent of unity gain: 0..2000 covers multipliers 0 to 20, and a volume of 0.75
  // shows as 75 (truncated here, rounded in SourceVolumeChanged).
  volume->setMinimum(0);
  volume->setMaximum(2000);
  volume->setValue(int(vol * 100.0f));

  forceMono->setChecked((flags & OBS_SOURCE_FLAG_FORCE_MONO) != 0);
  forceMonoContainer->layout()->addWidget(forceMono);
  forceMonoContainer->layout()->setAlignment(forceMono, Qt::AlignHCenter | Qt::AlignVCenter);

  panning->setMinimum(0);
  panning->setMaximum(100);
  panning->setTickPosition(QSlider::TicksAbove);
  panning->setEnabled(false);
  panning->setValue(50);

  // The box shows an offset beyond its range clamped; the source keeps its
  // own value until the user edits the box (signals connect further down).
  syncOffset->setMinimum(kSyncMinMs);
  syncOffset->setMaximum(kSyncMaxMs);
  // Nanoseconds become whole milliseconds by truncating division: 1,500,000 ns shows as 1, and 25
  // s (25,000,000,000 ns) gives 25000, which clamps to 20000.
  syncOffset->setValue(int(std::max<int64_t>(
      kSyncMinMs, std::min<int64_t>(kSyncMaxMs, obs_source_get_sync_offset(source) / kNsPerMs))));

  mixer1->setText("1");
  // Bit i of the mixer mask is track i+1, so a mask of 5 (0b0101) checks boxes 1 and 3.
  mixer1->setChecked(mixers & (1 << 0));
  mixer2->setText("2");
  mixer2->setChecked(mixers & (1 << 1));
  mixer3->setText("3");
  mixer3->setChecked(mixers & (1 << 2));
  mixer4->setText("4");
  mixer4->setChecked(mixers & (1 << 3));

  panningContainer->layout()->addWidget(labelL);
  panningContainer->layout()->addWidget(panning);
  panningContainer->layout()->addWidget(labelR);

  mixerContainer->layout()->addWidget(mixer1);
  mixerContainer->layout()->addWidget(mixer2);
  mixerContainer->layout()->addWidget(mixer3);
  mixerContainer->layout()->addWidget(mixer4);

  // Connected only now, after the initial values are set, so the setValue calls above do not run
  // volumeChanged or syncOffsetChanged and write back. The check boxes use clicked, which
  // setChecked never emits, so only user clicks reach the source.
  connect(volume.data(), QOverload<int>::of(&QSpinBox::valueChanged), this,
          &OBSAdvAudioCtrl::volumeChanged);
  connect(forceMono.data(), &QCheckBox::clicked, this, &OBSAdvAudioCtrl::downmixMonoChanged);
  connect(panning.data(), &QSlider::valueChanged, this, &OBSAdvAudioCtrl::panningChanged);
  connect(syncOffset.data(), QOverload<int>::of(&QSpinBox::valueChanged), this,
          &OBSAdvAudioCtrl::syncOffsetChanged);
  connect(mixer1.data(), &QCheckBox::clicked, this, &OBSAdvAudioCtrl::mixer1Changed);
  connect(mixer2.data(), &QCheckBox::clicked, this, &OBSAdvAudioCtrl::mixer2Changed);
  connect(mixer3.data(), &QCheckBox::clicked, this, &OBSAdvAudioCtrl::mixer3Changed);
  connect(mixer4.data(), &QCheckBox::clicked, this, &OBSAdvAudioCtrl::mixer4Changed);

  // rowCount() is one past the last row in use, so the controls land on a new row below the
  // existing ones. In the dialog, row 0 holds the headers and columns 0 to 5 match them.
  const int row = layout->rowCount();
  layout->addWidget(nameLabel, row, 0);
  layout->addWidget(volume, row, 1);
  layout->addWidget(forceMonoContainer, row, 2);
  layout->addWidget(panningContainer, row, 3);
  layout->addWidget(syncOffset, row, 4);
  layout->addWidget(mixerContainer, row, 5);
  layout->setAlignment(mixerContainer, Qt::AlignHCenter | Qt::AlignVCenter);
}

// Only the grid-level widgets are scheduled for deletion; the check boxes, slider and L/R labels
// go with their containers. QPointer reads as null for a widget already destroyed elsewhere, and
// the check skips it.
OBSAdvAudioCtrl::~OBSAdvAudioCtrl() {
  for (QWidget* widget : std::initializer_list<QWidget*>{
           nameLabel, volume, forceMonoContainer, panningContainer, syncOffset, mixerContainer})
    if (widget)
      widget->deleteLater();
  // Dropping the links stops libobs from calling the static handlers with this object.
  volChangedSignal.Disconnect();
  syncOffsetSignal.Disconnect();
  flagsSignal.Disconnect();
  mixersSignal.Disconnect();
}

// Maps a one-based track number to its box; any other number, such as 0 or 5, gives nullptr.
QCheckBox* OBSAdvAudioCtrl::TrackCheck(int track) const {
  switch (track) {
    case 1: return mixer1;
    case 2: return mixer2;
    case 3: return mixer3;
    case 4: return mixer4;
    default: return nullptr;
  }
}

// Runs on whichever thread raises the signal. invokeMethod with the default automatic connection
// calls the slot directly when that is the object's thread and otherwise posts it, with Q_ARG
// copying the value. The other three handlers work the same way.
void OBSAdvAudioCtrl::OBSSourceVolumeChanged(void* param, calldata_t* calldata) {
  const float volume = float(calldata_float(calldata, "volume"));
  QMetaObject::invokeMethod(static_cast<OBSAdvAudioCtrl*>(param), "SourceVolumeChanged",
                            Q_ARG(float, volume));
}

void OBSAdvAudioCtrl::OBSSourceSyncChanged(void* param, calldata_t* calldata) {
  const int64_t offset = calldata_int(calldata, "offset");
  QMetaObject::invokeMethod(static_cast<OBSAdvAudioCtrl*>(param), "SourceSyncChanged",
                            Q_ARG(qint64, offset));
}

void OBSAdvAudioCtrl::OBSSourceFlagsChanged(void* param, calldata_t* calldata) {
  const uint32_t flags = uint32_t(calldata_int(calldata, "flags"));
  QMetaObject::invokeMethod(static_cast<OBSAdvAudioCtrl*>(param), "SourceFlagsChanged",
                            Q_ARG(uint, flags));
}

void OBSAdvAudioCtrl::OBSSourceMixersChanged(void* param, calldata_t* calldata) {
  const uint32_t mixers = uint32_t(calldata_int(calldata, "mixers"));
  QMetaObject::invokeMethod(static_cast<OBSAdvAudioCtrl*>(param), "SourceMixersChanged",
                            Q_ARG(uint, mixers));
}

// Signals are blocked so that showing the new value does not fire volumeChanged and write it
// straight back to the source. Rounding turns 0.756 into 76, not 75.
void OBSAdvAudioCtrl::SourceVolumeChanged(float value) {
  volume->blockSignals(true);
  volume->setValue(int(std::round(value * 100.0f)));
  volume->blockSignals(false);
}

void OBSAdvAudioCtrl::SourceSyncChanged(qint64 offset) {
  // Showing a change made elsewhere never writes back: an offset beyond the
  // box's range is shown clamped and the source keeps its own value.
  syncOffset->blockSignals(true);
  // Division truncates toward zero, so −2,500,000 ns shows as −2 ms.
  syncOffset->setValue(int(std::max<int64_t>(kSyncMinMs, std::min<int64_t>(kSyncMaxMs, offset / kNsPerMs))));
  syncOffset->blockSignals(false);
}

void OBSAdvAudioCtrl::SourceFlagsChanged(uint flags) {
  forceMono->blockSignals(true);
  forceMono->setChecked((flags & OBS_SOURCE_FLAG_FORCE_MONO) != 0);
  forceMono->blockSignals(false);
}

// Box i follows bit 1u << i, so a mask of 6 checks tracks 2 and 3 and clears 1 and 4; bits above 3
// are ignored.
void OBSAdvAudioCtrl::SourceMixersChanged(uint mixers) {
  QCheckBox* boxes[] = {mixer1, mixer2, mixer3, mixer4};
  for (int i = 0; i < 4; ++i) {
    boxes[i]->blockSignals(true);
    boxes[i]->setChecked((mixers & (1u << i)) != 0);
    boxes[i]->blockSignals(false);
  }
}

// Percent back to a multiplier: 150 sets 1.5, and 0 mutes.
void OBSAdvAudioCtrl::volumeChanged(int percentage) {
  obs_source_set_volume(source, float(percentage) / 100.0f);
}

// Reads the current flags so that only the force-mono bit changes, and skips the write when the
// source already has the state the box shows.
void OBSAdvAudioCtrl::downmixMonoChanged(bool checked) {
  uint32_t flags = obs_source_get_flags(source);
  const bool monoActive = (flags & OBS_SOURCE_FLAG_FORCE_MONO) != 0;
  if (monoActive == checked)
    return;
  if (checked)
    flags |= OBS_SOURCE_FLAG_FORCE_MONO;
  else
    flags &= ~uint32_t(OBS_SOURCE_FLAG_FORCE_MONO);
  obs_source_set_flags(source, flags);
}

void OBSAdvAudioCtrl::panningChanged(int) {}

// Writes only when the whole-millisecond value differs. An offset of 1,500,000 ns shown as 1
// therefore keeps its sub-millisecond part when the box reports 1 again; a new value is stored as
// whole milliseconds, so 40 becomes 40,000,000 ns.
void OBSAdvAudioCtrl::syncOffsetChanged(int milliseconds) {
  const int64_t current = obs_source_get_sync_offset(source);
  if (current / kNsPerMs != milliseconds)
    obs_source_set_sync_offset(source, int64_t(milliseconds) * kNsPerMs);
}

// Read-modify-write that touches only the given bit: mask 0b0101 with bit 4 unchecked becomes
// 0b0001, and tracks 2 and 4 stay as they were.
void OBSAdvAudioCtrl::SetMixer(uint32_t bit, bool checked) {
  uint32_t mixers = obs_source_get_audio_mixers(source);
  if (checked)
    mixers |= bit;
  else
    mixers &= ~bit;
  obs_source_set_audio_mixers(source, mixers);
}

// Track n uses bit 1 << (n−1), that is 1, 2, 4 and 8, matching the bits the constructor and
// SourceMixersChanged read.
void OBSAdvAudioCtrl::mixer1Changed(bool checked) { SetMixer(1, checked); }
void OBSAdvAudioCtrl::mixer2Changed(bool checked) { SetMixer(2, checked); }
void OBSAdvAudioCtrl::mixer3Changed(bool checked) { SetMixer(4, checked); }
void OBSAdvAudioCtrl::mixer4Changed(bool checked) { SetMixer(8, checked); }
