#include "VolControlCustom.h"

#include "AudioWidgetsHost.h"
#include "ElideText.h"
#include "MuteCheckBox.h"
#include "SliderAbsoluteSetStyle.h"
#include "SliderCustom.h"
#include "WidgetsHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <util/base.h>
#include <util/platform.h>

namespace {
constexpr int kMaxNameWidth = 240;
}

VolControlCustom::VolControlCustom(OBSSource source_, const std::wstring& prefix)
    : source(std::move(source_)),
      namePrefix(prefix),
      obs_fader(obs_fader_create(OBS_FADER_CUBIC)),
      obs_volmeter(obs_volmeter_create(OBS_FADER_LOG)) {
  nameLabel = new QLabel();
  volLabel = new QLabel();
  volLabel->hide();
  mute = new MuteCheckBox();
  slider = new SliderCustom(Qt::Horizontal);

  const char* name = obs_source_get_name(source);
  sourceName = name ? name : "";

  QFont font = nameLabel->font();
  font.setPointSize(font.pointSize() - 1);
  nameLabel->setFont(font);
  volLabel->setFont(font);

  SetName(QString::fromUtf8(sourceName.c_str()));

  slider->setMinimum(0);
  slider->setMaximum(100);

  auto* textLayout = new QHBoxLayout;
  textLayout->setContentsMargins(0, 0, 0, 0);
  textLayout->addWidget(nameLabel);
  textLayout->addWidget(volLabel);
  textLayout->setAlignment(nameLabel, Qt::AlignLeft);
  textLayout->setAlignment(volLabel, Qt::AlignRight);

  const bool muted = obs_source_muted(source);
  mute->setChecked(muted);
  ChangeMuteCtrlToolTip(muted);

  auto* volLayout = new QHBoxLayout;
  volLayout->setSpacing(5);
  volLayout->addWidget(mute);
  volLayout->addWidget(slider);

  auto* botLayout = new QHBoxLayout;
  botLayout->setContentsMargins(0, 0, 0, 0);
  botLayout->setSpacing(0);
  botLayout->addLayout(volLayout);

  separatorLine = new QLabel();
  separatorLine->setFixedHeight(1);
  separatorLine->setStyleSheet("background-color:#EDEDED;");

  auto* mainLayout = new QVBoxLayout;
  mainLayout->setContentsMargins(4, 4, 4, 4);
  mainLayout->setSpacing(2);
  mainLayout->addItem(textLayout);
  mainLayout->addItem(botLayout);
  mainLayout->addWidget(separatorLine);
  setLayout(mainLayout);

  obs_fader_add_callback(obs_fader, OBSVolumeChanged, this);
  obs_volmeter_add_callback(obs_volmeter, OBSVolumeLevel, this);
  signal_handler_connect(obs_source_get_signal_handler(source), "mute", OBSVolumeMuted, this);

  connect(slider, &QSlider::valueChanged, this, &VolControlCustom::SliderChanged);
  connect(mute, &QCheckBox::clicked, this, &VolControlCustom::SetMuted);

  obs_fader_attach_source(obs_fader, source);
  obs_volmeter_attach_source(obs_volmeter, source);

  // Built from the current style's name: a proxy owns the style it wraps,
  // and the slider's current style is the application's.
  auto* style = new SliderAbsoluteSetStyle(slider->style()->objectName());
  style->setParent(slider);
  slider->setStyle(style);

  slider->blockSignals(true);
  slider->setValue(int(obs_fader_get_deflection(obs_fader) * 100.0f));
  slider->blockSignals(false);
  updateText();
}

VolControlCustom::~VolControlCustom() {
  obs_fader_remove_callback(obs_fader, OBSVolumeChanged, this);
  obs_volmeter_remove_callback(obs_volmeter, OBSVolumeLevel, this);
  signal_handler_disconnect(obs_source_get_signal_handler(source), "mute", OBSVolumeMuted, this);
  obs_fader_destroy(obs_fader);
  obs_volmeter_destroy(obs_volmeter);
}

QString VolControlCustom::GetName() const { return nameLabel->text(); }

void VolControlCustom::SetName(const QString& name) {
  const std::wstring prefixText = namePrefix + L": ";
  const QString prefix = QString::fromStdWString(prefixText);
  QString shown = name;
  if (!prefix.isEmpty() && name.indexOf(prefix) == 0)
    shown = name.mid(prefix.size());
  shown = ElideTextToWidth(shown, nameLabel->font(), kMaxNameWidth);
  nameLabel->setText(shown);
  if (shown != name)
    nameLabel->setToolTip(name);
}

void VolControlCustom::SetMuted(bool checked) {
  obs_source_set_muted(source, checked);
  ChangeMuteCtrlToolTip(checked);
}

void VolControlCustom::SetMuteCtrlChecked(bool checked) {
  mute->setChecked(checked);
  ChangeMuteCtrlToolTip(checked);
}

void VolControlCustom::ChangeMuteCtrlToolTip(bool muted) {
  mute->setToolTip(WidgetsText(muted ? "Sorvi.StopMuteTip" : "Sorvi.SetMuteTip"));
}

void VolControlCustom::OBSVolumeChanged(void* param, float) {
  QMetaObject::invokeMethod(static_cast<VolControlCustom*>(param), "VolumeChanged");
}

void VolControlCustom::OBSVolumeLevel(void* data, const float magnitude[MAX_AUDIO_CHANNELS],
                                      const float peak[MAX_AUDIO_CHANNELS], const float*) {
  auto* control = static_cast<VolControlCustom*>(data);
  // libobs reports per-channel dBFS without the mute state.
  const MeterLevels::Levels l = control->levels.Update(magnitude, peak, os_gettime_ns());
  const bool muted = obs_source_muted(control->source);
  QMetaObject::invokeMethod(control, "VolumeLevel", Q_ARG(double, double(l.magnitude)),
                            Q_ARG(double, double(l.level)), Q_ARG(double, double(l.peak)),
                            Q_ARG(bool, muted));
}

void VolControlCustom::OBSVolumeMuted(void* data, calldata_t* calldata) {
  const bool muted = calldata_bool(calldata, "muted");
  QMetaObject::invokeMethod(static_cast<VolControlCustom*>(data), "VolumeMuted",
                            Q_ARG(bool, muted));
}

void VolControlCustom::VolumeChanged() {
  slider->blockSignals(true);
  slider->setValue(int(obs_fader_get_deflection(obs_fader) * 100.0f));
  slider->blockSignals(false);
  updateText();
}

void VolControlCustom::VolumeMuted(bool muted) {
  if (mute->isChecked() != muted) {
    mute->setChecked(muted);
    ChangeMuteCtrlToolTip(muted);
  }
  if (IAudioWidgetsHost* host = AudioWidgetsHost())
    host->UpdateAudioStatus();
  blog(LOG_INFO, muted ? "VolumeMuted, stop check audio exception"
                       : "VolumeMuted, try start check audio exception");
}

void VolControlCustom::VolumeLevel(double mag, double peak, double peakHold, bool muted) {
  if (muted) {
    mag = 0.0;
    peak = 0.0;
    peakHold = 0.0;
  }
  slider->setLevels(mag, peak, peakHold);
  if (IAudioWidgetsHost* host = AudioWidgetsHost())
    host->AudioVolumeCallback(sourceName, int(peak * 100.0));
}

void VolControlCustom::SliderChanged(int vol) {
  obs_fader_set_deflection(obs_fader, float(vol) * 0.01f);
  updateText();
}

void VolControlCustom::updateText() {
  volLabel->setText(QString::number(obs_fader_get_db(obs_fader), 'f', 1).append(" dB"));
}
