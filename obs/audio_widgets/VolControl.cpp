#include "VolControl.h"

#include "MeterLevels.h"
#include "MuteCheckBox.h"
#include "SliderAbsoluteSetStyle.h"
#include "VolumeMeter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariant>

#include <util/platform.h>

#include <memory>

VolControl::VolControl(OBSSource source_, bool showConfig)
    : source(std::move(source_)),
      obs_fader(obs_fader_create(OBS_FADER_CUBIC)),
      obs_volmeter(obs_volmeter_create(OBS_FADER_LOG)) {
  nameLabel = new QLabel();
  volLabel = new QLabel();
  volMeter = new VolumeMeter();
  mute = new MuteCheckBox();
  slider = new QSlider(Qt::Horizontal);

  QFont font = nameLabel->font();
  font.setPointSize(font.pointSize() - 1);
  nameLabel->setFont(font);
  volLabel->setFont(font);

  const char* name = obs_source_get_name(source);
  nameLabel->setText(name ? QString::fromUtf8(name) : QString());
  slider->setMinimum(0);
  slider->setMaximum(100);

  auto* mainLayout = new QVBoxLayout;
  mainLayout->setContentsMargins(4, 4, 4, 4);
  mainLayout->setSpacing(2);

  auto* textLayout = new QHBoxLayout;
  textLayout->setContentsMargins(0, 0, 0, 0);
  textLayout->addWidget(nameLabel);
  textLayout->addWidget(volLabel);
  textLayout->setAlignment(nameLabel, Qt::AlignLeft);
  textLayout->setAlignment(volLabel, Qt::AlignRight);

  auto* volLayout = new QHBoxLayout;
  volLayout->setSpacing(5);
  volLayout->addWidget(slider);
  volLayout->addWidget(mute);

  auto* botLayout = new QHBoxLayout;
  botLayout->setContentsMargins(0, 0, 0, 0);
  botLayout->setSpacing(0);
  botLayout->addLayout(volLayout);

  mute->setChecked(obs_source_muted(source));

  if (showConfig) {
    config = new QPushButton(this);
    config->setProperty("themeID", QVariant(QStringLiteral("configIconSmall")));
    config->setFlat(true);
    config->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    config->setMaximumSize(22, 22);
    config->setAutoDefault(false);
    connect(config, &QPushButton::clicked, this, &VolControl::EmitConfigClicked);
    botLayout->addWidget(config);
  }

  mainLayout->addItem(textLayout);
  mainLayout->addWidget(volMeter);
  mainLayout->addItem(botLayout);
  setLayout(mainLayout);

  obs_fader_add_callback(obs_fader, OBSVolumeChanged, this);
  obs_volmeter_add_callback(obs_volmeter, OBSVolumeLevel, this);
  signal_handler_connect(obs_source_get_signal_handler(source), "mute", OBSVolumeMuted, this);

  connect(slider, &QSlider::valueChanged, this, &VolControl::SliderChanged);
  connect(mute, &QCheckBox::clicked, this, &VolControl::SetMuted);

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

VolControl::~VolControl() {
  obs_fader_remove_callback(obs_fader, OBSVolumeChanged, this);
  obs_volmeter_remove_callback(obs_volmeter, OBSVolumeLevel, this);
  signal_handler_disconnect(obs_source_get_signal_handler(source), "mute", OBSVolumeMuted, this);
  obs_fader_destroy(obs_fader);
  obs_volmeter_destroy(obs_volmeter);
}

QString VolControl::GetName() const { return nameLabel->text(); }

void VolControl::SetName(const QString& newName) { nameLabel->setText(newName); }

void VolControl::EmitConfigClicked() { emit ConfigClicked(); }

void VolControl::OBSVolumeChanged(void* param, float) {
  QMetaObject::invokeMethod(static_cast<VolControl*>(param), "VolumeChanged");
}

void VolControl::OBSVolumeLevel(void* data, const float magnitude[MAX_AUDIO_CHANNELS],
                                const float peak[MAX_AUDIO_CHANNELS], const float*) {
  auto* row = static_cast<VolControl*>(data);
  // libobs reports per-channel dBFS without the mute state.
  const MeterLevels::Levels levels = row->levels.Update(magnitude, peak, os_gettime_ns());
  const bool muted = obs_source_muted(row->source);
  QMetaObject::invokeMethod(row, "VolumeLevel", Q_ARG(float, levels.magnitude),
                            Q_ARG(float, levels.level), Q_ARG(float, levels.peak),
                            Q_ARG(bool, muted));
}

void VolControl::OBSVolumeMuted(void* data, calldata_t* calldata) {
  const bool muted = calldata_bool(calldata, "muted");
  QMetaObject::invokeMethod(static_cast<VolControl*>(data), "VolumeMuted", Q_ARG(bool, muted));
}

void VolControl::VolumeChanged() {
  slider->blockSignals(true);
  slider->setValue(int(obs_fader_get_deflection(obs_fader) * 100.0f));
  slider->blockSignals(false);
  updateText();
}

void VolControl::VolumeMuted(bool muted) {
  if (mute->isChecked() != muted)
    mute->setChecked(muted);
}

void VolControl::VolumeLevel(float mag, float peak, float peakHold, bool muted) {
  if (muted) {
    mag = 0.0f;
    peak = 0.0f;
    peakHold = 0.0f;
  }
  volMeter->setLevels(mag, peak, peakHold);
}

void VolControl::SetMuted(bool checked) { obs_source_set_muted(source, checked); }

void VolControl::SliderChanged(int vol) {
  obs_fader_set_deflection(obs_fader, float(vol) * 0.01f);
  updateText();
}

void VolControl::updateText() {
  volLabel->setText(QString::number(obs_fader_get_db(obs_fader), 'f', 1).append(" dB"));
}
