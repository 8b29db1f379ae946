/*
 * Builds one audio mixer row (name, dB text, level meter, slider, mute box and an optional config
 * button) and hands the libobs side to a VolumeBinding it owns. The binding moves the slider,
 * fills the meter and reports fader and mute changes; this class only routes those signals to its
 * labels and check box. A click on the mute box mutes the source directly, and the source's mute
 * signal comes back through the binding to VolumeMuted. The binding is made last because it needs
 * the finished slider, and updateText needs the binding.
 */
#include "VolControl.h"

#include "MuteCheckBox.h"
#include "VolumeBinding.h"
#include "VolumeMeter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariant>

VolControl::VolControl(OBSSource source_, bool showConfig) : source(std::move(source_)) {
  nameLabel = new QLabel();
  volLabel = new QLabel();
  volMeter = new VolumeMeter();
  mute = new MuteCheckBox();
  slider = new QSlider(Qt::Horizontal);

  // One point smaller than the default label font, shared by the name and dB labels.
  QFont font = nameLabel->font();
  font.setPointSize(font.pointSize() - 1);
  nameLabel->setFont(font);
  volLabel->setFont(font);

  const char* name = obs_source_get_name(source);
  // A source without a name gets an empty label rather than a null conversion.
  nameLabel->setText(name ? QString::fromUtf8(name) : QString());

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

  // Matches the source's current state; setChecked does not emit clicked, so this does not reach
  // SetMuted.
  mute->setChecked(obs_source_muted(source));

  // Without showConfig, config stays null and ConfigButton returns null.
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

  connect(mute, &QCheckBox::clicked, this, &VolControl::SetMuted);

  // The binding sets the slider's 0..100 range and style, so it must come after the slider exists.
  binding = std::make_unique<VolumeBinding>(source, slider);
  connect(binding.get(), &VolumeBinding::FaderChanged, this, &VolControl::updateText);
  connect(binding.get(), &VolumeBinding::LevelsChanged, volMeter, &VolumeMeter::setLevels);
  connect(binding.get(), &VolumeBinding::MuteChanged, this, &VolControl::VolumeMuted);
  // FaderChanged fires only on later changes, so the first dB text is set here.
  updateText();
}

VolControl::~VolControl() = default;

QString VolControl::GetName() const { return nameLabel->text(); }

void VolControl::SetName(const QString& newName) { nameLabel->setText(newName); }

void VolControl::EmitConfigClicked() { emit ConfigClicked(); }

void VolControl::VolumeMuted(bool muted) {
  // Only a differing state is set, so the echo of this row's own click changes nothing.
  if (mute->isChecked() != muted)
    mute->setChecked(muted);
}

void VolControl::SetMuted(bool checked) { obs_source_set_muted(source, checked); }

void VolControl::updateText() { volLabel->setText(binding->DbText()); }
