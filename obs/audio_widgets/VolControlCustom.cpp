/*
 * Builds the compact volume control in one of two layouts chosen at compile time by
 * SORVI_LIVE_BUILD: an icon-font push button tracked by mutedShown plus captions and a cell meter,
 * or a MuteCheckBox beside a slider that draws the level itself. Both keep the dB label hidden,
 * show the name through SetName and own a VolumeBinding whose fader, level and mute signals drive
 * updateText, VolumeLevel and VolumeMuted. User mute clicks go to SetMuted, which mutes the
 * source; the source's mute signal returns through VolumeMuted, which updates the control and
 * tells the host. Levels are also reported to the host by the name taken at construction.
 */
#include "VolControlCustom.h"

#include "AudioWidgetsHost.h"
#include "ElideText.h"
#include "IconFontHelper.h"
#include "VolmeterCustom.h"
#include "MuteCheckBox.h"
#include "SliderCustom.h"
#include "VolumeBinding.h"
#include "WidgetsHost.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QLabel>
#include <QVBoxLayout>

#include <util/base.h>

namespace {
// Names wider than this many pixels are elided in SetName, with the full name as tool tip.
constexpr int kMaxNameWidth = 240;
}

#ifdef SORVI_LIVE_BUILD
// sorvi-live's layout: a name row, a volume row (caption, icon-font mute
// button, slider) and a level row (caption, cell meter), then a line.
VolControlCustom::VolControlCustom(OBSSource source_, const std::wstring& prefix)
    : source(std::move(source_)), namePrefix(prefix) {
  const char* name = obs_source_get_name(source);
  // A null name becomes an empty string; this copy is what the host's volume callback receives,
  // and SetName does not change it.
  sourceName = name ? name : "";

  nameLabel = new QLabel();
  nameLabel->setStyleSheet("font-size: 14px;");
  volLabel = new QLabel();
  volLabel->setFont(nameLabel->font());
  volLabel->setStyleSheet("font-size: 14px;");
  // Hidden, but updateText still keeps its text current and DbLabel exposes it.
  volLabel->hide();
  // SetName elides with nameLabel's font, so the label must exist first.
  SetName(QString::fromUtf8(sourceName.c_str()));

  volumeCaption = new QLabel(WidgetsText("Sorvi.VolName"));
  levelCaption = new QLabel(WidgetsText("Sorvi.VolLevelName"));
  // Both captions get the same dim style and a fixed 60 px width.
  for (QLabel* caption : {volumeCaption, levelCaption}) {
    caption->setStyleSheet("font-size: 12px;color: rgba(255, 255, 255, 0.48);");
    caption->setFixedWidth(60);
  }
  meter = new VolmeterCustom();
  meter->setObjectName("vol_level_progress");

  muteButton = new QPushButton();
  muteButton->setFlat(true);
  muteButton->setStyleSheet("color:rgba(255,255,255,0.40); font-family:\"kxiconfont\";border:none;");
  muteButton->setFixedSize(20, 20);
  muteButton->setFocusPolicy(Qt::NoFocus);
  IconFontHelper::instance().SetIcon(muteButton, QChar(0xE630), 18);
  // Must follow the button's creation: it records mutedShown, sets the tool tip, the colour and
  // the icon glyph for the muted or unmuted state.
  SetMuteCtrlChecked(obs_source_muted(source));

  slider = new SliderCustom(Qt::Horizontal);
  slider->setFixedWidth(183);
  // Matches the 0..100 range VolumeBinding also sets, one step per deflection percent.
  slider->setRange(0, 100);

  auto* nameRow = new QHBoxLayout;
  nameRow->setContentsMargins(0, 0, 0, 0);
  nameRow->addItem(new QSpacerItem(2, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
  nameRow->addWidget(nameLabel, 0, Qt::AlignLeft);
  nameRow->addWidget(volLabel, 0, Qt::AlignRight);

  auto* volumeRow = new QHBoxLayout;
  volumeRow->setContentsMargins(0, 0, 0, 0);
  volumeRow->setSpacing(0);
  volumeRow->addWidget(volumeCaption);
  volumeRow->addItem(new QSpacerItem(9, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
  volumeRow->addWidget(muteButton);
  volumeRow->addItem(new QSpacerItem(5, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
  volumeRow->addWidget(slider);
  volumeRow->addItem(new QSpacerItem(8, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));

  auto* levelRow = new QHBoxLayout;
  levelRow->setContentsMargins(0, 0, 0, 0);
  levelRow->setSpacing(0);
  levelRow->addWidget(levelCaption);
  levelRow->addItem(new QSpacerItem(11, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
  levelRow->addWidget(meter);
  levelRow->addItem(new QSpacerItem(8, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));

  separatorLine = new QLabel();
  separatorLine->setFixedHeight(1);
  separatorLine->setStyleSheet("background-color:rgba(255,255,255,0.08);");

  auto* mainLayout = new QVBoxLayout;
  mainLayout->setContentsMargins(15, 11, 0, 0);
  mainLayout->setSpacing(0);
  mainLayout->addLayout(nameRow);
  mainLayout->addItem(new QSpacerItem(5, 12, QSizePolicy::Fixed, QSizePolicy::Fixed));
  mainLayout->addLayout(volumeRow);
  mainLayout->addItem(new QSpacerItem(5, 8, QSizePolicy::Fixed, QSizePolicy::Fixed));
  mainLayout->addLayout(levelRow);
  mainLayout->addItem(new QSpacerItem(1, 13, QSizePolicy::Fixed, QSizePolicy::Fixed));
  mainLayout->addWidget(separatorLine);
  setLayout(mainLayout);

  // The button is not checkable, so clicked always passes false; SetMuted ignores it and flips
  // mutedShown.
  connect(muteButton, &QPushButton::clicked, this, &VolControlCustom::SetMuted);

  // Created after the slider it drives; its level signal goes to VolumeLevel, which forwards to
  // the cell meter.
  binding = std::make_unique<VolumeBinding>(source, slider);
  connect(binding.get(), &VolumeBinding::FaderChanged, this, &VolControlCustom::updateText);
  connect(binding.get(), &VolumeBinding::LevelsChanged, this, &VolControlCustom::VolumeLevel);
  connect(binding.get(), &VolumeBinding::MuteChanged, this, &VolControlCustom::VolumeMuted);
  updateText();
}
#else
// The layout used without SORVI_LIVE_BUILD: a name row and a row with the mute box before the
// slider, then a line.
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

  // Box and tool tip start from the source's current mute state.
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

  // clicked carries the box's new checked state straight into SetMuted.
  connect(mute, &QCheckBox::clicked, this, &VolControlCustom::SetMuted);

  // The slider here also receives the levels, through VolumeLevel.
  binding = std::make_unique<VolumeBinding>(source, slider);
  connect(binding.get(), &VolumeBinding::FaderChanged, this, &VolControlCustom::updateText);
  connect(binding.get(), &VolumeBinding::LevelsChanged, this, &VolControlCustom::VolumeLevel);
  connect(binding.get(), &VolumeBinding::MuteChanged, this, &VolControlCustom::VolumeMuted);
  updateText();
}
#endif

VolControlCustom::~VolControlCustom() = default;

QString VolControlCustom::GetName() const { return nameLabel->text(); }

void VolControlCustom::SetName(const QString& name) {
  // The prefix is namePrefix followed by ": "; for namePrefix "Scene 1" and name "Scene 1: Mic"
  // the label shows "Mic".
  const std::wstring prefixText = namePrefix + L": ";
  const QString prefix = QString::fromStdWString(prefixText);
  QString shown = name;
  // Only a prefix at the very start is stripped; "Mic Scene 1: x" stays whole.
  if (!prefix.isEmpty() && name.indexOf(prefix) == 0)
    shown = name.mid(prefix.size());
  // Elided to 240 px using the label's own font, so the check matches what is drawn.
  shown = ElideTextToWidth(shown, nameLabel->font(), kMaxNameWidth);
  nameLabel->setText(shown);
  // A tool tip is set only when the shown text differs from the full name, through stripping or
  // eliding.
  if (shown != name)
    nameLabel->setToolTip(name);
}

#ifdef SORVI_LIVE_BUILD
// The button is not checkable here: each click flips the source from the
// state the button shows.
void VolControlCustom::SetMuted(bool) {
  // mutedShown is what the button shows, so a click asks for the opposite; mutedShown itself
  // changes only when the mute signal returns through VolumeMuted.
  const bool muted = !mutedShown;
  obs_source_set_muted(source, muted);
  ChangeMuteCtrlToolTip(muted);
}

// Records the shown state and restyles the button: a dimmer colour and one glyph when muted, a
// brighter colour and another when not.
void VolControlCustom::SetMuteCtrlChecked(bool muted) {
  mutedShown = muted;
  ChangeMuteCtrlToolTip(muted);
  muteButton->setStyleSheet(muted ? "color:rgba(255,255,255,0.40); font-family:\"kxiconfont\";"
                                  : "color:rgba(255,255,255,0.80); font-family:\"kxiconfont\";");
  IconFontHelper::instance().SetIcon(muteButton, QChar(muted ? 0xE630 : 0xE639), 18);
}
#else
// checked is the check box's new state after the user's click.
void VolControlCustom::SetMuted(bool checked) {
  obs_source_set_muted(source, checked);
  ChangeMuteCtrlToolTip(checked);
}

// setChecked does not emit clicked, so calling this does not mute the source again.
void VolControlCustom::SetMuteCtrlChecked(bool checked) {
  mute->setChecked(checked);
  ChangeMuteCtrlToolTip(checked);
}
#endif

void VolControlCustom::ChangeMuteCtrlToolTip(bool muted) {
  // muteButton is built only with SORVI_LIVE_BUILD; otherwise it is null and the check box gets
  // the tip.
  QWidget* button = muteButton ? static_cast<QWidget*>(muteButton) : static_cast<QWidget*>(mute);
  button->setToolTip(WidgetsText(muted ? "Sorvi.StopMuteTip" : "Sorvi.SetMuteTip"));
}

void VolControlCustom::VolumeMuted(bool muted) {
#ifdef SORVI_LIVE_BUILD
  // Only a change of state restyles the button, so the echo of this control's own click costs
  // nothing.
  if (muted != mutedShown) SetMuteCtrlChecked(muted);
#else
  if (mute->isChecked() != muted) {
    mute->setChecked(muted);
    ChangeMuteCtrlToolTip(muted);
  }
#endif
  // The host, when present, is told on every mute signal, even when the control already showed
  // that state.
  if (IAudioWidgetsHost* host = AudioWidgetsHost())
    host->UpdateAudioStatus();
  blog(LOG_INFO, muted ? "VolumeMuted, stop check audio exception"
                       : "VolumeMuted, try start check audio exception");
}

#ifdef SORVI_LIVE_BUILD
// The cell meter shows the peak (0 when muted); the slider draws no level.
void VolControlCustom::VolumeLevel(float, float peak, float) {
  // Peak is 0..1; the source's mute state is read again here, so a muted source shows nothing.
  // Example: peak 0.5 gives percent 50, n = 18 × 50 / 100 = 9, cells 0 to 9 lit, and the host
  // receives 50.
  const double value = obs_source_muted(source) ? 0.0 : double(peak);
  const double percent = value * 100.0;
  const double n = VolmeterCustom::kCells * percent / 100.0;
  // A level of 0 or below gives -1, which turns every cell dark.
  meter->UpdateLevelUI(n > 0.000001 ? int(n) : -1);
  if (IAudioWidgetsHost* host = AudioWidgetsHost())
    host->AudioVolumeCallback(sourceName, int(percent));
}
#else
void VolControlCustom::VolumeLevel(float mag, float peak, float peakHold) {
  // The slider's groove draws the three levels; the host gets the peak as a truncated percent,
  // 0.256 giving 25.
  slider->setLevels(mag, peak, peakHold);
  if (IAudioWidgetsHost* host = AudioWidgetsHost())
    host->AudioVolumeCallback(sourceName, int(double(peak) * 100.0));
}
#endif

// The label is hidden in both layouts but its text is kept current.
void VolControlCustom::updateText() { volLabel->setText(binding->DbText()); }
