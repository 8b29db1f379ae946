#include "VolControlCustom.h"

#include "AudioWidgetsHost.h"
#include "ElideText.h"
#include "MuteCheckBox.h"
#include "SliderCustom.h"
#include "VolumeBinding.h"
#include "WidgetsHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <util/base.h>

namespace {
constexpr int kMaxNameWidth = 240;
}

VolControlCustom::VolControlCustom(OBSSource source_, const std::wstring& prefix)
    : source(std::move(source_)), namePrefix(prefix) {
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

  connect(mute, &QCheckBox::clicked, this, &VolControlCustom::SetMuted);

  binding = std::make_unique<VolumeBinding>(source, slider);
  connect(binding.get(), &VolumeBinding::FaderChanged, this, &VolControlCustom::updateText);
  connect(binding.get(), &VolumeBinding::LevelsChanged, this, &VolControlCustom::VolumeLevel);
  connect(binding.get(), &VolumeBinding::MuteChanged, this, &VolControlCustom::VolumeMuted);
  updateText();
}

VolControlCustom::~VolControlCustom() = default;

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

void VolControlCustom::VolumeLevel(float mag, float peak, float peakHold) {
  slider->setLevels(mag, peak, peakHold);
  if (IAudioWidgetsHost* host = AudioWidgetsHost())
    host->AudioVolumeCallback(sourceName, int(double(peak) * 100.0));
}

void VolControlCustom::updateText() { volLabel->setText(binding->DbText()); }
