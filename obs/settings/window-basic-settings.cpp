/*
 * Builds and runs the studio's settings dialog. The constructor fills the option lists and hooks
 * every control to a change slot for its page. It then loads the stored values while `loading` is
 * set, so those slots ignore the signals this causes, and clears `loading` at the end. Each change
 * slot sets its page flag, marks the sending control through a "changed" property and enables
 * Apply. Saving writes only the marked controls of flagged pages into the host's configs, then
 * writes basic.ini owner-only, global.ini and the project. OK, Apply, Return and a confirmed close
 * save; Cancel and Escape reapply the saved theme and drop the flags.
 */
#include "window-basic-settings.hpp"

#ifdef SORVI_LIVE_BUILD
#include "MsgBoxDialog.h"
#endif

#include <obs.hpp>
#include <util/config-file.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSpinBox>
#include <QStringList>

#include "AACBitrates.h"
#include "FFUtil.h"
#include "OBSEventFilter.h"
#include "ObsMetaTypes.h"
#include "OwnerOnlyConfig.h"
#include "StudioImages.h"
#include "WidgetsHost.h"
#include "platform.h"
#include "properties-view.hpp"
#include "ui_OBSBasicSettings.h"


// The window's pictures are the studio's generated images.
static void InitSettingsResources() { InitStudioImages(); }

namespace {

// Short alias so the page code can fetch translated texts by key.
QString Str(const char* key) { return WidgetsText(key); }

// Name of the dynamic Qt property that HookWidget sets to false and the change slots set to true;
// the Save helpers write a control only when it reads true.
const char* const kChangedProperty = "changed";

// libobs reports a config with nothing in it as a failed save (it writes no
// bytes); such a file is already on disk as it should be, so it is skipped.
void WarnFailedSave(config_t* config, const char* name) {
  // A null config is skipped as well, so a host without that config causes no error.
  if (!config || config_num_sections(config) == 0) return;
  // config_save_safe writes to a file with the "tmp" extension and then puts it in place of the
  // real file; the null argument means no backup copy is kept.
  if (config_save_safe(config, "tmp", nullptr) != CONFIG_SUCCESS)
    blog(LOG_ERROR, "Settings: failed to save %s", name);
}

}  // namespace

OBSBasicSettings::OBSBasicSettings(QWidget* parent)
    : QDialog(parent), mainWindow(dynamic_cast<ISettingsHost*>(parent)), ui(new Ui_OBSBasicSettings) {
  // Runs before setupUi so the images exist when the form is built.
  InitSettingsResources();
  // Steps 1 and 2: the form and its texts (through the application's translator).
  ui->setupUi(this);

  // Step 3.
  setWindowFlags((windowFlags() & ~Qt::WindowMaximizeButtonHint) | Qt::CustomizeWindowHint);
  // This spare close button stays hidden; its slot only forwards to Cancel.
  ui->pushButton_close->hide();

  // Step 4: the five AAC boxes list the bit rates our AAC encoders offer.
  const AACBitrateMap& bitrates = GetAACEncoderBitrateMap();
  // With an empty map the five boxes keep the items the form gave them.
  if (!bitrates.empty()) {
    for (QComboBox* box : {ui->simpleOutputABitrate, ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
                           ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate}) {
      // The selection is kept by text, so a rate that is still offered stays chosen after the
      // refill. Otherwise the first added item stays current.
      const QString current = box->currentText();
      box->clear();
      for (const auto& [rate, encoder] : bitrates) {
        box->addItem(QString::number(rate));
        const char* name = obs_encoder_get_display_name(encoder);
        // The tooltip shows the encoder's display name, falling back to its id when libobs returns
        // no name.
        box->setItemData(box->count() - 1, QString::fromUtf8(name ? name : encoder), Qt::ToolTipRole);
      }
      const int index = box->findText(current);
      if (index >= 0) box->setCurrentIndex(index);
    }
  }

  // Step 5.
  ui->listWidget->setAttribute(Qt::WA_MacShowFocusRect, false);
  // Gives the audio source scroll area all spare height on the Audio page; with any other layout
  // type the cast fails and nothing changes.
  if (auto* layout = qobject_cast<QBoxLayout*>(ui->audioPage->layout()))
    layout->setStretchFactor(ui->audioSourceScrollArea, 1);

  // Step 6: every control marks its page when the user changes it.
  const char* const cIC = SIGNAL(currentIndexChanged(int));
  const char* const textChanged = SIGNAL(textChanged(const QString&));
  const char* const editTextChanged = SIGNAL(editTextChanged(const QString&));
  const char* const clicked = SIGNAL(clicked(bool));
  const char* const valueChanged = SIGNAL(valueChanged(int));
  const char* const general = SLOT(GeneralChanged());
  const char* const stream1 = SLOT(Stream1Changed());
  const char* const outputs = SLOT(OutputsChanged());
  const char* const audioRestart = SLOT(AudioChangedRestart());
  const char* const audio = SLOT(AudioChanged());
  const char* const videoRes = SLOT(VideoChangedResolution());
  const char* const video = SLOT(VideoChanged());
  const char* const advancedRestart = SLOT(AdvancedChangedRestart());
  const char* const advanced = SLOT(AdvancedChanged());

  // Each call connects the control to its page's slot and starts its "changed" property at false.
  // The Restart slots also show the restart notice.
  HookWidget(ui->language, cIC, general);
  HookWidget(ui->theme, cIC, general);
  HookWidget(ui->warnBeforeStreamStart, clicked, general);
  HookWidget(ui->warnBeforeStreamStop, clicked, general);
  HookWidget(ui->streamType, cIC, stream1);
  HookWidget(ui->outputMode, cIC, outputs);
  HookWidget(ui->simpleOutputPath, textChanged, outputs);
  HookWidget(ui->simpleNoSpace, clicked, outputs);
  HookWidget(ui->simpleOutRecFormat, cIC, outputs);
  HookWidget(ui->simpleOutputVBitrate, valueChanged, outputs);
  HookWidget(ui->simpleOutputABitrate, cIC, outputs);
  HookWidget(ui->simpleOutAdvanced, clicked, outputs);
  HookWidget(ui->simpleOutPreset, cIC, outputs);
  HookWidget(ui->simpleOutCustom, textChanged, outputs);
  HookWidget(ui->simpleOutRecQuality, cIC, outputs);
  HookWidget(ui->simpleOutRecEncoder, cIC, outputs);
  HookWidget(ui->simpleOutMuxCustom, textChanged, outputs);
  HookWidget(ui->advOutEncoder, cIC, outputs);
  HookWidget(ui->advOutUseRescale, clicked, outputs);
  HookWidget(ui->advOutRescale, editTextChanged, outputs);
  HookWidget(ui->advOutTrack1, clicked, outputs);
  HookWidget(ui->advOutTrack2, clicked, outputs);
  HookWidget(ui->advOutTrack3, clicked, outputs);
  HookWidget(ui->advOutTrack4, clicked, outputs);
  HookWidget(ui->advOutApplyService, clicked, outputs);
  HookWidget(ui->advOutRecType, cIC, outputs);
  HookWidget(ui->advOutRecPath, textChanged, outputs);
  HookWidget(ui->advOutNoSpace, clicked, outputs);
  HookWidget(ui->advOutRecFormat, cIC, outputs);
  HookWidget(ui->advOutRecEncoder, cIC, outputs);
  HookWidget(ui->advOutRecUseRescale, clicked, outputs);
  HookWidget(ui->advOutRecRescale, editTextChanged, outputs);
  HookWidget(ui->advOutMuxCustom, textChanged, outputs);
  HookWidget(ui->advOutRecTrack1, clicked, outputs);
  HookWidget(ui->advOutRecTrack2, clicked, outputs);
  HookWidget(ui->advOutRecTrack3, clicked, outputs);
  HookWidget(ui->advOutRecTrack4, clicked, outputs);
  HookWidget(ui->advOutFFType, cIC, outputs);
  HookWidget(ui->advOutFFRecPath, textChanged, outputs);
  HookWidget(ui->advOutFFNoSpace, clicked, outputs);
  HookWidget(ui->advOutFFURL, textChanged, outputs);
  HookWidget(ui->advOutFFFormat, cIC, outputs);
  HookWidget(ui->advOutFFMCfg, textChanged, outputs);
  HookWidget(ui->advOutFFVBitrate, valueChanged, outputs);
  HookWidget(ui->advOutFFUseRescale, clicked, outputs);
  HookWidget(ui->advOutFFRescale, editTextChanged, outputs);
  HookWidget(ui->advOutFFVEncoder, cIC, outputs);
  HookWidget(ui->advOutFFVCfg, textChanged, outputs);
  HookWidget(ui->advOutFFABitrate, valueChanged, outputs);
  HookWidget(ui->advOutFFTrack1, clicked, outputs);
  HookWidget(ui->advOutFFTrack2, clicked, outputs);
  HookWidget(ui->advOutFFTrack3, clicked, outputs);
  HookWidget(ui->advOutFFTrack4, clicked, outputs);
  HookWidget(ui->advOutFFAEncoder, cIC, outputs);
  HookWidget(ui->advOutFFACfg, textChanged, outputs);
  HookWidget(ui->advOutTrack1Bitrate, cIC, outputs);
  HookWidget(ui->advOutTrack1Name, textChanged, outputs);
  HookWidget(ui->advOutTrack2Bitrate, cIC, outputs);
  HookWidget(ui->advOutTrack2Name, textChanged, outputs);
  HookWidget(ui->advOutTrack3Bitrate, cIC, outputs);
  HookWidget(ui->advOutTrack3Name, textChanged, outputs);
  HookWidget(ui->advOutTrack4Bitrate, cIC, outputs);
  HookWidget(ui->advOutTrack4Name, textChanged, outputs);
  // Channel layout and sample rate go to AudioChangedRestart so the restart notice appears.
  HookWidget(ui->channelSetup, cIC, audioRestart);
  HookWidget(ui->sampleRate, cIC, audioRestart);
  HookWidget(ui->desktopAudioDevice1, cIC, audio);
  HookWidget(ui->desktopAudioDevice2, cIC, audio);
  HookWidget(ui->auxAudioDevice1, cIC, audio);
  HookWidget(ui->auxAudioDevice2, cIC, audio);
  HookWidget(ui->auxAudioDevice3, cIC, audio);
  // Resolution edits go through VideoChangedResolution, which marks nothing until
  // CheckResolutionTexts accepts the texts.
  HookWidget(ui->baseResolution, editTextChanged, videoRes);
  HookWidget(ui->outputResolution, editTextChanged, videoRes);
  HookWidget(ui->downscaleFilter, cIC, video);
  HookWidget(ui->fpsType, cIC, video);
  HookWidget(ui->fpsCommon, cIC, video);
  HookWidget(ui->fpsInteger, valueChanged, video);
  HookWidget(ui->fpsNumerator, valueChanged, video);
  HookWidget(ui->fpsDenominator, valueChanged, video);
  // These two hooks are made before step 7 deletes the controls, and Qt drops a deleted object's
  // connections.
  HookWidget(ui->renderer, cIC, advancedRestart);
  HookWidget(ui->adapter, cIC, advancedRestart);
  HookWidget(ui->colorFormat, cIC, advanced);
  HookWidget(ui->colorSpace, cIC, advanced);
  HookWidget(ui->colorRange, cIC, advanced);
  HookWidget(ui->disableOSXVSync, clicked, advanced);
  HookWidget(ui->resetOSXVSync, clicked, advanced);
  HookWidget(ui->streamDelayEnable, clicked, advanced);
  HookWidget(ui->streamDelaySec, valueChanged, advanced);
  HookWidget(ui->streamDelayPreserve, clicked, advanced);
  HookWidget(ui->reconnectEnable, clicked, advanced);
  HookWidget(ui->reconnectRetryDelay, valueChanged, advanced);
  HookWidget(ui->reconnectMaxRetries, valueChanged, advanced);

#ifdef SORVI_LIVE_BUILD
  // The live studio keeps its settings window above its other windows.
  SetAlwaysOnTop(this, true);
#endif

  // Step 7: no renderer or adapter choice.
  delete ui->rendererLabel;
  delete ui->renderer;
  delete ui->adapterLabel;
  delete ui->adapter;
  // The pointers are cleared so HookWidget's and WidgetChanged's null checks treat these controls
  // as absent instead of reaching freed widgets.
  ui->rendererLabel = nullptr;
  ui->renderer = nullptr;
  ui->adapterLabel = nullptr;
  ui->adapter = nullptr;

  // Step 8.
  const char* const delaySlot = SLOT(UpdateStreamDelayEstimate());
  // The memory estimate depends on the delay length and on the bitrates that feed the output. So
  // the delay, the output mode and each bitrate control refresh it.
  connect(ui->streamDelaySec, SIGNAL(valueChanged(int)), this, delaySlot);
  connect(ui->outputMode, cIC, this, delaySlot);
  connect(ui->simpleOutputVBitrate, SIGNAL(valueChanged(int)), this, delaySlot);
  connect(ui->simpleOutputABitrate, cIC, this, delaySlot);
  connect(ui->advOutTrack1Bitrate, cIC, this, delaySlot);
  connect(ui->advOutTrack2Bitrate, cIC, this, delaySlot);
  connect(ui->advOutTrack3Bitrate, cIC, this, delaySlot);
  connect(ui->advOutTrack4Bitrate, cIC, this, delaySlot);

  // Step 9.
  ui->pushButton_apply->setEnabled(false);

  // Step 10.
  ff_init();
  // The filter is parented to the dialog so Qt deletes it with the window; a null filter leaves
  // key handling unchanged.
  if (OBSEventFilter* filter = CreateShortcutFilter()) {
    filter->setParent(this);
    installEventFilter(filter);
  }

  // Step 11.
  LoadServiceTypes();
  // These lists must exist before LoadSettings in step 14 so the stored values can be selected in
  // them.
  LoadEncoderTypes();
  LoadColorRanges();
  LoadFormats();

  // Step 12.
  signal_handler_t* handler = obs_get_signal_handler();
  // Both signals pass a source; SourceCreatedOrChanged reloads the audio rows only for sources
  // with audio output.
  sourceCreateSignal.Connect(handler, "source_create", SourceCreatedOrChanged, this);
  channelChangeSignal.Connect(handler, "channel_change", SourceCreatedOrChanged, this);
  // Registers the obs types with Qt's meta-type system, which queued calls carrying those types
  // need.
  RegisterObsMetaTypes();
  hotkeyRegisteredSignal.Connect(handler, "hotkey_register", HotkeyRegistered, this);
  hotkeyUnregisteredSignal.Connect(handler, "hotkey_unregister", HotkeyUnregistered, this);

  // Step 13.
  FillSimpleRecordingValues();
  // Connected after FillSimpleRecordingValues, so filling the quality box does not call these
  // slots.
  connect(ui->simpleOutRecQuality, SIGNAL(currentIndexChanged(int)), this, SLOT(SimpleRecordingQualityChanged()));
  connect(ui->simpleOutRecQuality, SIGNAL(currentIndexChanged(int)), this,
          SLOT(SimpleRecordingQualityLosslessWarning(int)));
  connect(ui->simpleOutRecEncoder, SIGNAL(currentIndexChanged(int)), this, SLOT(SimpleRecordingEncoderChanged()));

  // Step 14.
  LoadSettings(false);

  // Step 15.
  for (QAbstractButton* track : {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4})
    connect(track, SIGNAL(clicked()), this, SLOT(AdvOutRecCheckWarnings()));
  // Run once by hand so the warnings match the loaded state before any click.
  AdvOutRecCheckWarnings();
  SimpleRecordingQualityChanged();

  // Step 16.
  ui->listWidget->item(5)->setHidden(true);
  // Index 5 of the page list and the hotkey page are hidden, so the Hotkeys page cannot be opened.
  ui->hotkeyPage->setHidden(true);
  // The page list and the page stack are both set to index 1 so the highlighted entry matches the
  // page shown.
  ui->listWidget->setCurrentRow(1);
  for (int i = 0; i < ui->listWidget->count(); ++i) {
    // Every entry gets a fixed 140 by 40 size with centred text.
    ui->listWidget->item(i)->setSizeHint(QSize(140, 40));
    ui->listWidget->item(i)->setTextAlignment(Qt::AlignCenter);
  }
  ui->settingsPages->setCurrentIndex(1);
  // From here on the change slots react; every signal emitted during loading was ignored.
  loading = false;
}

OBSBasicSettings::~OBSBasicSettings() {
  // Disconnecting first stops libobs from calling into a window that is being destroyed.
  sourceCreateSignal.Disconnect();
  channelChangeSignal.Disconnect();
  hotkeyRegisteredSignal.Disconnect();
  hotkeyUnregisteredSignal.Disconnect();
  // The Audio page's per-row signals are dropped the same way.
  for (OBSSignal& signal : audioRowSignals) signal.Disconnect();
  // The format items point into the list: empty the box before freeing it.
  ui->advOutFFFormat->blockSignals(true);
  // Signals are blocked so clearing the box does not fire on_advOutFFFormat_currentIndexChanged
  // while its items still refer to the list.
  ui->advOutFFFormat->clear();
  if (formatList) ff_format_desc_free(formatList);
  formatList = nullptr;
}

void OBSBasicSettings::SourceCreatedOrChanged(void* data, calldata_t* params) {
  // data is the window that the constructor passed when connecting.
  auto* window = static_cast<OBSBasicSettings*>(data);
  auto* source = static_cast<obs_source_t*>(calldata_ptr(params, "source"));
  if (!source) return;
  // Only sources with audio matter. The call is queued, so ReloadAudioSources runs later on the
  // window's thread rather than inside the libobs callback.
  if ((obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) != 0)
    QMetaObject::invokeMethod(window, "ReloadAudioSources", Qt::QueuedConnection);
}

// ---- Hooks and change tracking ------------------------------------------------

void OBSBasicSettings::HookWidget(QWidget* widget, const char* signal, const char* slot) {
  // Null widgets are skipped, so a control missing from the form needs no special case.
  if (!widget) return;
  connect(widget, signal, this, slot);
  // Every hooked control starts unmarked; only a later change slot marks it.
  widget->setProperty(kChangedProperty, QVariant(false));
}

bool OBSBasicSettings::AnyChanged() const {
  // True when any of the seven page flags is set; closeEvent uses it to decide whether to ask.
  return generalChanged || stream1Changed || outputsChanged || audioChanged || videoChanged || hotkeysChanged ||
         advancedChanged;
}

void OBSBasicSettings::ClearChanged() {
  // Only the seven page flags and the Apply button are reset here.
  generalChanged = false;
  stream1Changed = false;
  outputsChanged = false;
  audioChanged = false;
  videoChanged = false;
  hotkeysChanged = false;
  advancedChanged = false;
  ui->pushButton_apply->setEnabled(false);
}

namespace {

// The change slots mark the control that sent the signal.
void MarkSender(QObject* sender) {
  // The property tells the Save helpers which controls the user touched. A null sender, as in a
  // direct call, marks nothing.
  if (sender) sender->setProperty(kChangedProperty, QVariant(true));
}

}  // namespace

void OBSBasicSettings::GeneralChanged() {
  // Every change slot follows the same pattern: return while loading, set the page flag, mark the
  // sender and enable Apply.
  if (loading) return;
  generalChanged = true;
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

void OBSBasicSettings::Stream1Changed() {
  if (loading) return;
  stream1Changed = true;
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

void OBSBasicSettings::OutputsChanged() {
  if (loading) return;
  outputsChanged = true;
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

void OBSBasicSettings::AudioChanged() {
  if (loading) return;
  audioChanged = true;
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

void OBSBasicSettings::AudioChangedRestart() {
  if (loading) return;
  audioChanged = true;
  // The restart variant also shows the restart notice on the page.
  ui->audioMsg->setText(Str("Basic.Settings.ProgramRestart"));
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

void OBSBasicSettings::VideoChanged() {
  if (loading) return;
  videoChanged = true;
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

void OBSBasicSettings::VideoChangedResolution() {
  // An unaccepted resolution text leaves the page unflagged and the Apply button as it was.
  if (loading || !CheckResolutionTexts()) return;
  videoChanged = true;
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

void OBSBasicSettings::VideoChangedRestart() {
  if (loading) return;
  videoChanged = true;
  ui->videoMsg->setText(Str("Basic.Settings.ProgramRestart"));
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

void OBSBasicSettings::AdvancedChanged() {
  if (loading) return;
  advancedChanged = true;
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

void OBSBasicSettings::AdvancedChangedRestart() {
  if (loading) return;
  advancedChanged = true;
  ui->advancedMsg->setText(Str("Basic.Settings.ProgramRestart"));
  MarkSender(sender());
  ui->pushButton_apply->setEnabled(true);
}

// ---- Save operations ----------------------------------------------------------

namespace {

// Null widgets and widgets never hooked count as unchanged; a missing property converts to false.
bool WidgetChanged(QWidget* widget) { return widget && widget->property(kChangedProperty).toBool(); }

}  // namespace

void OBSBasicSettings::SaveCombo(QComboBox* widget, const char* section, const char* value) {
  // Stores the box's visible text.
  if (WidgetChanged(widget))
    config_set_string(mainWindow->Config(), section, value, widget->currentText().toUtf8().constData());
}

void OBSBasicSettings::SaveComboData(QComboBox* widget, const char* section, const char* value) {
  if (!WidgetChanged(widget)) return;
  QString text;
  // With no current item (index -1), an empty string is written instead of item data.
  if (widget->currentIndex() >= 0) text = widget->currentData().toString();
  config_set_string(mainWindow->Config(), section, value, text.toUtf8().constData());
}

void OBSBasicSettings::SaveCheckBox(QAbstractButton* widget, const char* section, const char* value, bool invert) {
  if (!WidgetChanged(widget)) return;
  bool checked = widget->isChecked();
  // With invert set, the opposite of the check state is stored.
  if (invert) checked = !checked;
  config_set_bool(mainWindow->Config(), section, value, checked);
}

void OBSBasicSettings::SaveEdit(QLineEdit* widget, const char* section, const char* value) {
  if (WidgetChanged(widget))
    config_set_string(mainWindow->Config(), section, value, widget->text().toUtf8().constData());
}

void OBSBasicSettings::SaveSpinBox(QSpinBox* widget, const char* section, const char* value) {
  if (WidgetChanged(widget)) config_set_int(mainWindow->Config(), section, value, widget->value());
}

void OBSBasicSettings::SelectComboItemByData(QComboBox* combo, const QString& value) {
  // Selects the first item whose data equals value; with no match the current item stays as it is.
  for (int i = 0; i < combo->count(); ++i) {
    if (combo->itemData(i).toString() == value) {
      combo->setCurrentIndex(i);
      return;
    }
  }
}

QString OBSBasicSettings::ElideTextToWidth(const QFont& font, const QString& text, int width) {
  QFontMetrics metrics(font);
  // Text narrower than width is returned as is; otherwise elidedText cuts it to width with an
  // ellipsis at the right.
  if (metrics.horizontalAdvance(text) < width) return text;
  return metrics.elidedText(text, Qt::ElideRight, width);
}

// ---- Loading and saving -------------------------------------------------------

void OBSBasicSettings::LoadSettings(bool changedOnly) {
  // With changedOnly false every page loads. With true only flagged pages reload, which
  // QueryChanges uses to undo the user's edits.
  if (!changedOnly || generalChanged) LoadGeneralSettings();
  if (!changedOnly || stream1Changed) LoadStream1Settings();
  if (!changedOnly || outputsChanged) LoadOutputSettings();
  if (!changedOnly || audioChanged) LoadAudioSettings();
  if (!changedOnly || videoChanged) LoadVideoSettings();
  if (!changedOnly || hotkeysChanged) LoadHotkeySettings();
  if (!changedOnly || advancedChanged) LoadAdvancedSettings();
}

void OBSBasicSettings::SaveSettings() {
  // Pages are saved only when flagged, and within a page the Save helpers write only marked
  // controls.
  if (generalChanged) SaveGeneralSettings();
  if (stream1Changed) SaveStream1Settings();
  if (outputsChanged) SaveOutputSettings();
  if (audioChanged) SaveAudioSettings();
  if (videoChanged) SaveVideoSettings();
  if (hotkeysChanged) SaveHotkeySettings();
  if (advancedChanged) SaveAdvancedSettings();

  // The reset's refusal is logged by the main window; the files are written all the same.
  if (videoChanged || advancedChanged) mainWindow->ResetVideo();

  // basic.ini may hold an FFmpeg output URL with credentials.
  config_t* basic = mainWindow->Config();
  // basic.ini goes through SaveConfigOwnerOnly at the profile's path. A null config is skipped,
  // and a failed write is only logged.
  if (basic && SaveConfigOwnerOnly(basic, mainWindow->ProfileFilePath("basic.ini")) != CONFIG_SUCCESS)
    blog(LOG_ERROR, "Settings: failed to save %s", "basic.ini");
  // global.ini follows WarnFailedSave's rules: a null or empty config is not written.
  WarnFailedSave(mainWindow->SettingsGlobalConfig(), "global.ini");
  mainWindow->SaveProject();

  // Only logging follows; nothing below changes state.
  if (!AnyChanged()) return;
  QStringList changed;
  if (generalChanged) changed << "general";
  if (stream1Changed) changed << "stream 1";
  if (outputsChanged) changed << "outputs";
  if (audioChanged) changed << "audio";
  if (videoChanged) changed << "video";
  if (hotkeysChanged) changed << "hotkeys";
  if (advancedChanged) changed << "advanced";
  // For example, with only the general and video flags set this logs "Settings changed (general,
  // video)".
  blog(LOG_INFO, "Settings changed (%s)", changed.join(", ").toUtf8().constData());
  blog(LOG_INFO, "------------------------------------------------");
}

bool OBSBasicSettings::QueryChanges() {
#ifdef SORVI_LIVE_BUILD
  // Yes saves; No or closing the box keeps the window open with its changes.
  MsgBoxDialog box(this);
  box.SetTitle(Str("Basic.Settings.ConfirmTitle"));
  box.SetInfoContent(Str("Basic.Settings.Confirm"));
  box.SetBtnMode(1, {Str("Yes"), Str("No")});
  // Any result other than acceptance returns false, so closeEvent ignores the close and the edits
  // stay.
  if (box.exec() != QDialog::Accepted) return false;
  SaveSettings();
#else
  QMessageBox box(QMessageBox::Question, Str("Basic.Settings.ConfirmTitle"), Str("Basic.Settings.Confirm"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  // No button is preselected.
  box.setDefaultButton(QMessageBox::NoButton);
  box.setEscapeButton(QMessageBox::Cancel);
  const int button = box.exec();
  // Cancel and Escape keep the window open with its edits.
  if (button == QMessageBox::Cancel || button == QMessageBox::Escape) return false;
  // Yes saves. No reloads only the flagged pages from the configs, which undoes the edits. Any
  // other result returns false.
  if (button == QMessageBox::Yes)
    SaveSettings();
  else if (button == QMessageBox::No)
    LoadSettings(true);
  else
    return false;
#endif
  // The flags are cleared after either choice so the close goes ahead without asking again.
  ClearChanged();
  return true;
}

// ---- Buttons and keys ---------------------------------------------------------

void OBSBasicSettings::on_listWidget_itemSelectionChanged() {}

void OBSBasicSettings::on_pushButton_ok_clicked() {
  // Saving and then clearing the flags means close() finds no changes and closeEvent does not ask.
  SaveSettings();
  ClearChanged();
  close();
}

void OBSBasicSettings::on_pushButton_apply_clicked() {
  SaveSettings();
  ClearChanged();
}

void OBSBasicSettings::on_pushButton_cancle_clicked() {
  // Reapplies the theme held in savedTheme, then clears the flags so the close does not ask.
  mainWindow->ApplyTheme(savedTheme);
  ClearChanged();
  close();
}

// Behaves exactly like Cancel.
void OBSBasicSettings::on_pushButton_close_clicked() { on_pushButton_cancle_clicked(); }

void OBSBasicSettings::keyPressEvent(QKeyEvent* event) {
  // Return and Enter act as OK and Escape acts as Cancel, taking the place of QDialog's own
  // handling; so Escape also reapplies the saved theme and never prompts.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      on_pushButton_ok_clicked();
      return;
    case Qt::Key_Escape:
      on_pushButton_cancle_clicked();
      return;
    default:
      // All other keys get the dialog's default handling.
      QDialog::keyPressEvent(event);
  }
}

void OBSBasicSettings::closeEvent(QCloseEvent* event) {
  // Any close with pending changes asks first; a refusal ignores the event and the window stays
  // open.
  if (AnyChanged() && !QueryChanges()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Returning false lets Qt handle every native event normally.
bool OBSBasicSettings::nativeEvent(const QByteArray&, void*, long*) { return false; }
