// The Audio page: sample rate and channel layout (read at the next start),
// the five global audio channels bound to capture devices, and push-to-mute
// and push-to-talk for every audio source.
#include <obs.hpp>
#include <util/config-file.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QSpinBox>

#include <climits>

#include "OBSSourceLabel.h"
#include "SilentUpdateWidgets.h"
#include "WidgetsHost.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

namespace {

QString Str(const char* key) { return WidgetsText(key); }

// Source names wider than this many pixels are elided, with the full name as the tooltip.
constexpr int kSourceLabelWidth = 222;

// Ties each channel's combo (a member pointer into the generated UI) to its global audio channel
// number, its name key, and whether it takes the desktop or the microphone capture type.
struct AudioChannel {
  QComboBox* Ui_OBSBasicSettings::*combo;
  int channel;
  const char* nameKey;
  bool desktop;
};

// The channel field is the number passed to obs_get_output_source and ResetAudioDevice: 1 and 2
// are desktop devices, 3 to 5 aux devices.
const AudioChannel kAudioChannels[] = {
    {&Ui_OBSBasicSettings::desktopAudioDevice1, 1, "Basic.DesktopDevice1", true},
    {&Ui_OBSBasicSettings::desktopAudioDevice2, 2, "Basic.DesktopDevice2", true},
    {&Ui_OBSBasicSettings::auxAudioDevice1, 3, "Basic.AuxDevice1", false},
    {&Ui_OBSBasicSettings::auxAudioDevice2, 4, "Basic.AuxDevice2", false},
    {&Ui_OBSBasicSettings::auxAudioDevice3, 5, "Basic.AuxDevice3", false},
};

// libobs threads: each handler only hands the value to its control by name.
void PushToMuteChanged(void* data, calldata_t* params) {
  // Push-to-talk changes also use this handler, since both signals carry "enabled"; the silent
  // setter keeps the page from being marked changed.
  QMetaObject::invokeMethod(static_cast<QObject*>(data), "setCheckedSilently", Qt::AutoConnection,
                            Q_ARG(bool, calldata_bool(params, "enabled")));
}

void PushToDelayChanged(void* data, calldata_t* params) {
  // The delay is narrowed to int to fit the spin box.
  QMetaObject::invokeMethod(static_cast<QObject*>(data), "setValueSilently", Qt::AutoConnection,
                            Q_ARG(int, static_cast<int>(calldata_int(params, "delay"))));
}

}  // namespace

void OBSBasicSettings::LoadAudioSettings() {
  loading = true;
  config_t* config = mainWindow->Config();
  const uint64_t sampleRate = config_get_uint(config, "Audio", "SampleRate");
  const char* channelSetup = config_get_string(config, "Audio", "ChannelSetup");

  // Any sample rate other than 48000 shows as 44.1khz; if the item is not found the current
  // selection stays.
  const int rateIndex = ui->sampleRate->findText(sampleRate == 48000 ? "48khz" : "44.1khz");
  if (rateIndex >= 0) ui->sampleRate->setCurrentIndex(rateIndex);
  // Any value other than "Mono", a missing one included, selects index 1.
  ui->channelSetup->setCurrentIndex(channelSetup && strcmp(channelSetup, "Mono") == 0 ? 0 : 1);

  LoadAudioDevices();
  LoadAudioSources();
  loading = false;
}

void OBSBasicSettings::LoadAudioDevices() {
  // Each capture type's properties are fetched once for all five channels and destroyed after.
  obs_properties_t* input = obs_get_source_properties(mainWindow->InputAudioSource());
  obs_properties_t* output = obs_get_source_properties(mainWindow->OutputAudioSource());
  for (const AudioChannel& channel : kAudioChannels) {
    obs_properties_t* props = channel.desktop ? output : input;
    // A channel whose capture type gives no properties keeps its combo as it was.
    if (props) LoadListValues(ui.get()->*channel.combo, obs_properties_get(props, "device_id"), channel.channel);
  }
  obs_properties_destroy(input);
  obs_properties_destroy(output);
}

void OBSBasicSettings::LoadListValues(QComboBox* combo, obs_property* prop, int channel) {
  // The source already bound to this channel gives the device to select.
  OBSSourceAutoRelease source = obs_get_output_source(static_cast<uint32_t>(channel));
  std::string deviceId;
  bool bound = false;
  if (source) {
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    const char* id = obs_data_get_string(settings, "device_id");
    deviceId = id ? id : "";
    bound = true;
  }

  // "Disabled" is always the first item, with data "disabled", the value ResetAudioDevice reads as
  // clearing the channel.
  combo->clear();
  combo->addItem(Str("Disabled"), "disabled");
  const size_t count = prop ? obs_property_list_item_count(prop) : 0;
  for (size_t i = 0; i < count; ++i) {
    const char* name = obs_property_list_item_name(prop, i);
    const char* value = obs_property_list_item_string(prop, i);
    combo->addItem(QString::fromUtf8(name ? name : ""), QString::fromUtf8(value ? value : ""));
  }

  // An unbound channel stays on "Disabled", the first item added to the emptied combo.
  if (!bound) return;
  const QString id = QString::fromStdString(deviceId);
  const int index = combo->findData(id);
  if (index >= 0) {
    combo->setCurrentIndex(index);
  } else {
    // A bound device that is no longer listed is kept as a first "unknown" item, so saving keeps
    // its id instead of falling back to Disabled.
    combo->insertItem(0, Str("Basic.Settings.Audio.UnknownAudioDevice"), id);
    combo->setCurrentIndex(0);
  }
}

void OBSBasicSettings::LoadAudioSources() {
  auto* layout = new QFormLayout;
  layout->setVerticalSpacing(15);
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  // The old rows stop hearing their sources before their controls go.
  for (OBSSignal& signal : audioRowSignals) signal.Disconnect();
  audioRowSignals.clear();
  audioSourceRows.clear();
  // deleteLater is used because this can run from a queued signal of a label inside the old
  // content.
  if (QWidget* old = ui->audioSourceScrollArea->takeWidget()) old->deleteLater();

  auto* content = new QWidget;
  content->setLayout(layout);
  ui->audioSourceScrollArea->setWidget(content);

  std::vector<OBSSource> sources;
  obs_enum_sources(
      [](void* data, obs_source_t* source) {
        // Only sources with audio output that are not removed get a row.
        if ((obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) != 0 && !obs_source_removed(source))
          static_cast<std::vector<OBSSource>*>(data)->emplace_back(source);
        return true;
      },
      &sources);

  // The signal and slot strings are built once and used for every row's four controls.
  const char* const clicked = SIGNAL(clicked(bool));
  const char* const valueChanged = SIGNAL(valueChanged(int));
  const char* const audio = SLOT(AudioChanged());
  for (const OBSSource& source : sources) {
    auto* form = new QFormLayout;
    form->setVerticalSpacing(0);
    form->setHorizontalSpacing(5);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    auto* pushToMute = new SilentUpdateCheckBox(Str("Basic.Settings.Audio.EnablePushToMute"));
    pushToMute->setChecked(obs_source_push_to_mute_enabled(source));
    auto* pushToMuteDelay = new SilentUpdateSpinBox;
    pushToMuteDelay->setSuffix(QStringLiteral("\u00a0ms"));
    // The range starts at 0, so the value handed back at save never wraps when cast to an unsigned
    // delay.
    pushToMuteDelay->setRange(0, INT_MAX);
    pushToMuteDelay->setValue(static_cast<int>(obs_source_get_push_to_mute_delay(source)));
    auto* pushToTalk = new SilentUpdateCheckBox(Str("Basic.Settings.Audio.EnablePushToTalk"));
    pushToTalk->setChecked(obs_source_push_to_talk_enabled(source));
    auto* pushToTalkDelay = new SilentUpdateSpinBox;
    pushToTalkDelay->setSuffix(QStringLiteral("\u00a0ms"));
    pushToTalkDelay->setRange(0, INT_MAX);
    pushToTalkDelay->setValue(static_cast<int>(obs_source_get_push_to_talk_delay(source)));

    form->addRow(pushToMute);
    form->addRow(Str("Basic.Settings.Audio.PushToMuteDelay"), pushToMuteDelay);
    form->addRow(pushToTalk);
    form->addRow(Str("Basic.Settings.Audio.PushToTalkDelay"), pushToTalkDelay);

    HookWidget(pushToMute, clicked, audio);
    HookWidget(pushToMuteDelay, valueChanged, audio);
    HookWidget(pushToTalk, clicked, audio);
    HookWidget(pushToTalkDelay, valueChanged, audio);

    signal_handler_t* handler = obs_source_get_signal_handler(source);
    // Each connection carries its own control as data, so a change made elsewhere updates only
    // that control, silently.
    audioRowSignals.emplace_back(handler, "push_to_mute_changed", PushToMuteChanged, pushToMute);
    audioRowSignals.emplace_back(handler, "push_to_mute_delay", PushToDelayChanged, pushToMuteDelay);
    audioRowSignals.emplace_back(handler, "push_to_talk_changed", PushToMuteChanged, pushToTalk);
    audioRowSignals.emplace_back(handler, "push_to_talk_delay", PushToDelayChanged, pushToTalkDelay);

    // A weak reference keeps the rows from holding sources alive; saving skips sources that have
    // gone.
    audioSourceRows.push_back({OBSGetWeakRef(source), pushToMute, pushToMuteDelay, pushToTalk, pushToTalkDelay});

    auto* label = new OBSSourceLabel(source);
    const QString name = label->text();
    // Names are elided only when they reach the width limit.
    if (QFontMetrics(label->font()).horizontalAdvance(name) >= kSourceLabelWidth) {
      label->setText(ElideTextToWidth(label->font(), name, kSourceLabelWidth));
      label->setToolTip(name);
    }
    // Emitted on the thread that removes or destroys the source.
    connect(label, &OBSSourceLabel::Removed, this, &OBSBasicSettings::LoadAudioSources, Qt::QueuedConnection);
    // Removing or destroying any listed source rebuilds every row.
    connect(label, &OBSSourceLabel::Destroyed, this, &OBSBasicSettings::LoadAudioSources, Qt::QueuedConnection);

    layout->addRow(label, form);
  }

  // The scroll area is hidden when no source has audio.
  ui->audioSourceScrollArea->setVisible(layout->rowCount() > 0);
}

void OBSBasicSettings::ReloadAudioSources() { LoadAudioSources(); }

void OBSBasicSettings::SaveAudioSettings() {
  config_t* config = mainWindow->Config();
  // Sample rate and channel layout are written only when their controls carry the "changed"
  // property.
  if (ui->sampleRate->property("changed").toBool())
    config_set_uint(config, "Audio", "SampleRate", ui->sampleRate->currentText() == "48khz" ? 48000 : 44100);
  if (ui->channelSetup->property("changed").toBool())
    config_set_string(config, "Audio", "ChannelSetup", ui->channelSetup->currentIndex() == 0 ? "Mono" : "Stereo");

  for (const AudioSourceRow& row : audioSourceRows) {
    OBSSourceAutoRelease source = obs_weak_source_get_source(row.source);
    // A row is skipped when its source is gone or any of its controls has been deleted.
    if (!source || !row.pushToMute || !row.pushToMuteDelay || !row.pushToTalk || !row.pushToTalkDelay) continue;
    obs_source_enable_push_to_mute(source, row.pushToMute->isChecked());
    obs_source_set_push_to_mute_delay(source, static_cast<uint64_t>(row.pushToMuteDelay->value()));
    obs_source_enable_push_to_talk(source, row.pushToTalk->isChecked());
    obs_source_set_push_to_talk_delay(source, static_cast<uint64_t>(row.pushToTalkDelay->value()));
  }

  for (const AudioChannel& channel : kAudioChannels) {
    QComboBox* combo = ui.get()->*channel.combo;
    // With nothing selected an empty id is passed.
    const QByteArray deviceId = combo->currentIndex() >= 0 ? combo->currentData().toString().toUtf8() : QByteArray();
    const QByteArray name = Str(channel.nameKey).toUtf8();
    // Every channel is passed on each save; the host keeps the source of a device that did not
    // change.
    mainWindow->ResetAudioDevice(channel.desktop ? mainWindow->OutputAudioSource() : mainWindow->InputAudioSource(),
                                 deviceId.constData(), name.constData(), channel.channel);
  }
  // Queues the save of the scene collection after the source and device changes.
  mainWindow->SaveProject();
}
