// Output page of the settings window: the simple-mode keys (loaded and saved
// although the page always shows advanced mode), advanced streaming with its
// encoder settings view, standard and FFmpeg recording, the four audio
// tracks, the stream-delay memory estimate and the profile's encoder
// settings files streamEncoder.json and recordEncoder.json.
// Thread: UI thread.
#include <obs.hpp>
#include <util/config-file.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaType>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVariant>

#include <cstdint>
#include <cstring>
#include <limits>

#include "AACBitrates.h"
#include "FFUtil.h"
#include "WidgetsHost.h"
#include "properties-view.hpp"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

#ifdef SORVI_LIVE_BUILD
#include "MsgBoxDialog.h"
#endif

namespace {

// Item data of the FFmpeg format list: points into the window's format list.
struct FormatDesc {
  // Both strings and desc point into formatList. They are valid only until LoadFormats frees that
  // list, which it does after clearing the combo.
  const char* name = nullptr;
  const char* mimeType = nullptr;
  const ff_format_desc* desc = nullptr;
};

// Item data of the FFmpeg codec lists: the name points into FFmpeg's static
// codec data; null name and id 0 stand for "disabled".
struct CodecDesc {
  const char* name = nullptr;
  // The codec id, compared together with name when a stored codec is looked up.
  int id = 0;
};

}  // namespace

// Lets QVariant carry these structs as combo item data. canConvert on them is how the code tells
// real entries from the default and header items.
Q_DECLARE_METATYPE(FormatDesc)
Q_DECLARE_METATYPE(CodecDesc)

namespace {

QString Str(const char* key) { return WidgetsText(key); }

// Null becomes an empty string, so a missing config value compares equal to "".
QString Utf8(const char* text) { return QString::fromUtf8(text ? text : ""); }

void RegisterItemTypes() {
  // A function-local static is initialised once, so the two registrations run on the first call
  // only.
  static const bool registered = [] {
    qRegisterMetaType<FormatDesc>("FormatDesc");
    qRegisterMetaType<CodecDesc>("CodecDesc");
    return true;
  }();
  (void)registered;
}

// The number of the first checked button (1..n), 0 when none is checked.
int FirstChecked(std::initializer_list<QAbstractButton*> buttons) {
  // Returns the 1-based position in the list's order. For example, with buttons 3 and 4 both
  // checked it returns 3.
  int number = 1;
  for (QAbstractButton* button : buttons) {
    if (button->isChecked()) return number;
    ++number;
  }
  return 0;
}

void CheckNumbered(std::initializer_list<QAbstractButton*> buttons, int64_t number) {
  // Numbers outside 1..size leave every button as it is. For example, 0 or 5 changes nothing, and
  // 2 checks the second button.
  if (number < 1 || number > static_cast<int64_t>(buttons.size())) return;
  (*(buttons.begin() + (number - 1)))->setChecked(true);
}

QString BrowseFolder(QWidget* parent, const QString& start) {
  // Returns an empty string when the dialog is cancelled. Callers keep their current text in that
  // case.
  return QFileDialog::getExistingDirectory(parent, Str("Basic.Settings.Output.SelectDirectory"), start,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------

int OBSBasicSettings::FindCodecItem(QComboBox* combo, const char* name, int id) {
  // An item matches only when both id and name agree. Items without a CodecDesc are skipped. A
  // search for (nullptr, 0) finds the "disabled" item, since its name also reads as "".
  const QString wanted = Utf8(name);
  for (int i = 0; i < combo->count(); ++i) {
    const QVariant data = combo->itemData(i);
    if (!data.canConvert<CodecDesc>()) continue;
    const CodecDesc codec = data.value<CodecDesc>();
    if (codec.id == id && Utf8(codec.name) == wanted) return i;
  }
  return -1;
}

QString OBSBasicSettings::StreamDelayMemoryText(int64_t totalKbps, int64_t seconds) {
  // 64-bit, saturating: an encoder file may hold any "bitrate".
  int64_t product = 0;
  // The product saturates instead of wrapping, with its sign taken from the operands. Kilobits
  // divided by 8000 gives decimal megabytes, truncated: 6000 kbps for 30 s is 180000 / 8000 = 22.
  if (__builtin_mul_overflow(totalKbps, seconds, &product))
    product = (totalKbps < 0) != (seconds < 0) ? std::numeric_limits<int64_t>::min()
                                               : std::numeric_limits<int64_t>::max();
  return Str("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg(QString::number(product / 8000));
}

// ---- Fixed lists ------------------------------------------------------------------

void OBSBasicSettings::LoadEncoderTypes() {
  // The recording list starts with the "use stream encoder" entry, whose data is "none".
  // LoadAdvOutputRecordingEncoderProperties and on_advOutRecEncoder_currentIndexChanged treat
  // "none" and index 0 as "no own encoder".
  ui->advOutRecEncoder->addItem(Str("Basic.Settings.Output.Adv.Recording.UseStreamEncoder"), QString("none"));
  const char* type = nullptr;
  // The loop ends when obs_enum_encoder_types reports no type at the index.
  for (size_t index = 0; obs_enum_encoder_types(index, &type); ++index) {
    const char* codec = obs_get_encoder_codec(type);
    // Only encoder types whose codec is exactly "h264" are offered, and they go to both lists with
    // the type id as data.
    if (!codec || std::strcmp(codec, "h264") != 0) continue;
    const QString name = Utf8(obs_encoder_get_display_name(type));
    ui->advOutEncoder->addItem(name, Utf8(type));
    ui->advOutRecEncoder->addItem(name, Utf8(type));
  }
}

void OBSBasicSettings::FillSimpleRecordingValues() {
  for (const char* quality : {"Stream", "Small", "HQ", "Lossless"}) {
    const QByteArray key = QByteArray("Basic.Settings.Output.Simple.RecordingQuality.") + quality;
    // The text is translated from the key prefix plus the quality, while the data keeps the plain
    // quality string that is saved and compared.
    ui->simpleOutRecQuality->addItem(Str(key.constData()), QString(quality));
  }
  ui->simpleOutRecEncoder->addItem(Str("Basic.Settings.Output.Simple.Encoder.Software"), QString("x264"));
  ui->simpleOutRecEncoder->addItem(Str("Basic.Settings.Output.Simple.Encoder.SoftwareLowCPU"), QString("x264_lowcpu"));
}

void OBSBasicSettings::LoadFormats() {
  // Signals are blocked while the list is rebuilt, so clearing and adding do not run the format
  // slot on each change. The earlier blocking state is restored at the end.
  RegisterItemTypes();
  QComboBox* combo = ui->advOutFFFormat;
  const bool blocked = combo->blockSignals(true);
  // The combo is cleared before the old list is freed, so no item ever holds pointers into freed
  // memory.
  combo->clear();
  if (formatList) ff_format_desc_free(formatList);
  formatList = ff_format_supported();
  for (const ff_format_desc* desc = formatList; desc; desc = ff_format_desc_next(desc)) {
    const bool audio = ff_format_desc_has_audio(desc);
    const bool video = ff_format_desc_has_video(desc);
    // Formats with neither audio nor video are left out.
    if (!audio && !video) continue;
    QString text = Utf8(ff_format_desc_name(desc));
    // Formats with only one of audio or video get a suffix naming which one.
    if (audio != video)
      text += QString(" (%1)").arg(Str(audio ? "Basic.Settings.Output.Adv.FFmpeg.FormatAudio"
                                              : "Basic.Settings.Output.Adv.FFmpeg.FormatVideo"));
    FormatDesc item;
    item.name = ff_format_desc_name(desc);
    item.mimeType = ff_format_desc_mime_type(desc);
    item.desc = desc;
    combo->addItem(text, QVariant::fromValue(item));
  }
  combo->model()->sort(0);
  // The default entry is inserted after sorting so it stays first. It has no data, which makes
  // canConvert fail for it, and that is how the slots and SaveFormat recognise it.
  combo->insertItem(0, Str("Basic.Settings.Output.Adv.FFmpeg.FormatDefault"));
  combo->setCurrentIndex(0);
  combo->blockSignals(blocked);
}

// ---- Loading ------------------------------------------------------------------------

void OBSBasicSettings::LoadOutputSettings() {
  // Forces the advanced mode and hides the selector, then loads every part of the page under
  // loading. The streaming part fills the encoder combo before its property view is built.
  loading = true;
  ui->outputMode->setCurrentIndex(1);
  ui->outputMode->hide();

  LoadSimpleOutputSettings();
  LoadAdvOutputStreamingSettings();
  LoadAdvOutputStreamingEncoderProperties();
  LoadAdvOutputRecordingSettings();
  LoadAdvOutputRecordingEncoderProperties();
  LoadAdvOutputFFmpegSettings();
  LoadAdvOutputAudioSettings();

  // While video output runs, the streaming and audio tabs and the recording type and standard
  // recording widgets are disabled.
  if (video_output_active(obs_get_video())) {
    ui->outputMode->setEnabled(false);
    ui->label_g35->setEnabled(false);
    ui->advOutStreamTab->setEnabled(false);
    ui->label_g12->setEnabled(false);
    ui->advOutRecType->setEnabled(false);
    ui->advOutRecStandard->setEnabled(false);
    ui->advOutAudioTab->setEnabled(false);
  }
  loading = false;
}

void OBSBasicSettings::LoadSimpleOutputSettings() {
  config_t* config = mainWindow->Config();
  const char* path = config_get_string(config, "SimpleOutput", "FilePath");
  const bool noSpace = config_get_bool(config, "SimpleOutput", "FileNameWithoutSpace");
  const char* format = config_get_string(config, "SimpleOutput", "RecFormat");
  const int videoBitrate = static_cast<int>(config_get_uint(config, "SimpleOutput", "VBitrate"));
  // The stored audio bitrate is passed through FindClosestAvailableAACBitrate before it is looked
  // up in the combo.
  const int audioBitrate =
      FindClosestAvailableAACBitrate(static_cast<int>(config_get_uint(config, "SimpleOutput", "ABitrate")));
  const bool advanced = config_get_bool(config, "SimpleOutput", "UseAdvanced");
  const char* preset = config_get_string(config, "SimpleOutput", "Preset");
  const char* custom = config_get_string(config, "SimpleOutput", "x264Settings");
  const char* quality = config_get_string(config, "SimpleOutput", "RecQuality");
  const char* encoder = config_get_string(config, "SimpleOutput", "RecEncoder");
  const char* muxCustom = config_get_string(config, "SimpleOutput", "MuxerCustom");

  ui->simpleOutputPath->setText(Utf8(path));
  ui->simpleNoSpace->setChecked(noSpace);
  ui->simpleOutputVBitrate->setValue(videoBitrate);
  ui->simpleOutAdvanced->setChecked(advanced);
  ui->simpleOutCustom->setText(Utf8(custom));
  ui->simpleOutMuxCustom->setText(Utf8(muxCustom));

  // findText returns -1 for an unknown format, and setCurrentIndex(-1) leaves the combo with no
  // selection.
  ui->simpleOutRecFormat->setCurrentIndex(ui->simpleOutRecFormat->findText(Utf8(format)));
  const int rateIndex = ui->simpleOutputABitrate->findText(QString::number(audioBitrate));
  // Unlike the format, an unlisted bitrate leaves the combo's current item unchanged.
  if (rateIndex >= 0) ui->simpleOutputABitrate->setCurrentIndex(rateIndex);
  ui->simpleOutPreset->setCurrentText(Utf8(preset));

  const int qualityIndex = ui->simpleOutRecQuality->findData(Utf8(quality));
  // An unknown or missing quality falls back to the first item. The encoder on the next lines does
  // the same.
  ui->simpleOutRecQuality->setCurrentIndex(qualityIndex >= 0 ? qualityIndex : 0);
  const int encoderIndex = ui->simpleOutRecEncoder->findData(Utf8(encoder));
  ui->simpleOutRecEncoder->setCurrentIndex(encoderIndex >= 0 ? encoderIndex : 0);
}

// The view edits the type's defaults overlaid with the profile's saved file. The changed flag
// marks whether SaveEncoderView will write the file even if the user touches nothing.
OBSPropertiesView* OBSBasicSettings::CreateEncoderPropertyView(const char* type, const char* file, bool changed) {
  OBSDataAutoRelease settings = obs_encoder_defaults(type);
  // A type libobs does not know has no defaults: the view edits empty settings.
  if (!settings) settings = obs_data_create();

  const std::string path = mainWindow->ProfileFilePath(file);
  if (!path.empty()) {
    OBSDataAutoRelease saved = obs_data_create_from_json_file_safe(path.c_str(), "bak");
    // Keys in the saved file override the defaults, and keys missing from it keep their default
    // values.
    if (saved) obs_data_apply(settings, saved);
  } else {
    blog(LOG_WARNING, "Settings: the profile path of %s cannot be made; the encoder's defaults are shown", file);
  }

  auto* view = new OBSPropertiesView(settings.Get(), type,
                                     reinterpret_cast<PropertiesReloadCallback>(obs_get_encoder_properties), 170);
  view->setFrameShape(QFrame::StyledPanel);
  // Views created because the user picked another encoder pass true, so the new encoder's settings
  // are written on save.
  view->setProperty("changed", QVariant(changed));
  connect(view, SIGNAL(Changed()), this, SLOT(OutputsChanged()));
  return view;
}

void OBSBasicSettings::LoadAdvOutputStreamingSettings() {
  config_t* config = mainWindow->Config();
  ui->advOutApplyService->setChecked(config_get_bool(config, "AdvOut", "ApplyServiceSettings"));
  const bool rescale = config_get_bool(config, "AdvOut", "Rescale");
  ui->advOutUseRescale->setChecked(rescale);
  // The rescale resolution is editable only while rescaling is on.
  ui->advOutRescale->setEnabled(rescale);
  ui->advOutRescale->setCurrentText(Utf8(config_get_string(config, "AdvOut", "RescaleRes")));
  // TrackIndex is a 1-based track number, and values outside 1..4 leave the radio buttons
  // untouched.
  CheckNumbered({ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4},
                config_get_int(config, "AdvOut", "TrackIndex"));
}

void OBSBasicSettings::LoadAdvOutputStreamingEncoderProperties() {
  // A null config value becomes an empty type string rather than a null pointer.
  const QByteArray type = Utf8(config_get_string(mainWindow->Config(), "AdvOut", "Encoder")).toUtf8();
  // The old view is deleted before the new one takes its place in the layout. Deleting a null
  // pointer does nothing.
  delete streamEncoderView;
  streamEncoderView = CreateEncoderPropertyView(type.constData(), "streamEncoder.json", false);
  ui->advOutStreamLayout->addRow(streamEncoderView);
  // This second connection keeps the delay estimate in step with edits to the stream encoder's
  // settings.
  connect(streamEncoderView, SIGNAL(Changed()), this, SLOT(UpdateStreamDelayEstimate()));
  // Kept as designed: a saved encoder other than the current item replaces
  // this view through the combo's slot by one marked changed.
  SelectComboItemByData(ui->advOutEncoder, QString::fromUtf8(type));
  UpdateStreamDelayEstimate();
}

void OBSBasicSettings::LoadAdvOutputRecordingSettings() {
  config_t* config = mainWindow->Config();
  const QString type = Utf8(config_get_string(config, "AdvOut", "RecType"));
  // Only "FFmpeg", compared without regard to case, selects the FFmpeg tab (index 1). Any other
  // value, including none, selects standard recording.
  ui->advOutRecType->setCurrentIndex(type.compare("FFmpeg", Qt::CaseInsensitive) == 0 ? 1 : 0);
  ui->advOutRecPath->setText(Utf8(config_get_string(config, "AdvOut", "RecFilePath")));
  ui->advOutNoSpace->setChecked(config_get_bool(config, "AdvOut", "RecFileNameWithoutSpace"));
  ui->advOutRecUseRescale->setChecked(config_get_bool(config, "AdvOut", "RecRescale"));
  ui->advOutRecRescale->setCurrentText(Utf8(config_get_string(config, "AdvOut", "RecRescaleRes")));
  ui->advOutMuxCustom->setText(Utf8(config_get_string(config, "AdvOut", "RecMuxerCustom")));
  ui->advOutRecFormat->setCurrentIndex(
      ui->advOutRecFormat->findText(Utf8(config_get_string(config, "AdvOut", "RecFormat"))));
  // RecTracks is a bit mask with bit 0 for track 1. For example, 5 checks tracks 1 and 3.
  const int64_t tracks = config_get_int(config, "AdvOut", "RecTracks");
  ui->advOutRecTrack1->setChecked((tracks & (1 << 0)) != 0);
  ui->advOutRecTrack2->setChecked((tracks & (1 << 1)) != 0);
  ui->advOutRecTrack3->setChecked((tracks & (1 << 2)) != 0);
  ui->advOutRecTrack4->setChecked((tracks & (1 << 3)) != 0);
}

void OBSBasicSettings::LoadAdvOutputRecordingEncoderProperties() {
  const QString type = Utf8(config_get_string(mainWindow->Config(), "AdvOut", "RecEncoder"));
  delete recordEncoderView;
  recordEncoderView = nullptr;
  // "none", in any case, means recording uses the stream encoder, so no recording view exists and
  // recordEncoderView stays null.
  if (type.compare("none", Qt::CaseInsensitive) != 0) {
    recordEncoderView = CreateEncoderPropertyView(type.toUtf8().constData(), "recordEncoder.json", false);
    ui->advOutRecLayout->addRow(recordEncoderView);
  }
  SelectComboItemByData(ui->advOutRecEncoder, type);
}

void OBSBasicSettings::LoadAdvOutputFFmpegSettings() {
  config_t* config = mainWindow->Config();
  const bool toFile = config_get_bool(config, "AdvOut", "FFOutputToFile");
  const char* path = config_get_string(config, "AdvOut", "FFFilePath");
  const bool noSpace = config_get_bool(config, "AdvOut", "FFFileNameWithoutSpace");
  const char* url = config_get_string(config, "AdvOut", "FFURL");
  const QString format = Utf8(config_get_string(config, "AdvOut", "FFFormat"));
  const QString mimeType = Utf8(config_get_string(config, "AdvOut", "FFFormatMimeType"));
  const char* muxCustom = config_get_string(config, "AdvOut", "FFMCustom");
  const int64_t videoBitrate = config_get_int(config, "AdvOut", "FFVBitrate");
  const bool rescale = config_get_bool(config, "AdvOut", "FFRescale");
  const char* rescaleRes = config_get_string(config, "AdvOut", "FFRescaleRes");
  const char* videoEncoder = config_get_string(config, "AdvOut", "FFVEncoder");
  const int videoEncoderId = static_cast<int>(config_get_int(config, "AdvOut", "FFVEncoderId"));
  const char* videoCustom = config_get_string(config, "AdvOut", "FFVCustom");
  const int64_t audioBitrate = config_get_int(config, "AdvOut", "FFABitrate");
  const char* audioEncoder = config_get_string(config, "AdvOut", "FFAEncoder");
  const int audioEncoderId = static_cast<int>(config_get_int(config, "AdvOut", "FFAEncoderId"));
  const char* audioCustom = config_get_string(config, "AdvOut", "FFACustom");
  const int64_t track = config_get_int(config, "AdvOut", "FFAudioTrack");

  // The type slot is called directly because setCurrentIndex emits nothing when the index is
  // already 0. This way the file and URL widgets are shown correctly either way.
  ui->advOutFFType->setCurrentIndex(toFile ? 0 : 1);
  on_advOutFFType_currentIndexChanged(ui->advOutFFType->currentIndex());
  ui->advOutFFRecPath->setText(Utf8(path));
  ui->advOutFFURL->setText(Utf8(url));
  ui->advOutFFNoSpace->setChecked(noSpace);

  // Stays 0, the default format entry, when no item matches both the saved name and the saved MIME
  // type.
  int formatIndex = 0;
  for (int i = 0; i < ui->advOutFFFormat->count(); ++i) {
    const QVariant data = ui->advOutFFFormat->itemData(i);
    if (!data.canConvert<FormatDesc>()) continue;
    const FormatDesc desc = data.value<FormatDesc>();
    if (Utf8(desc.name) == format && Utf8(desc.mimeType) == mimeType) {
      formatIndex = i;
      break;
    }
  }
  // The same reasoning applies here: an unchanged index would emit no signal, so the slot is
  // called directly to set up the codec lists and description.
  if (ui->advOutFFFormat->currentIndex() == formatIndex)
    on_advOutFFFormat_currentIndexChanged(formatIndex);
  else
    ui->advOutFFFormat->setCurrentIndex(formatIndex);

  ui->advOutFFMCfg->setText(Utf8(muxCustom));
  ui->advOutFFVBitrate->setValue(static_cast<int>(videoBitrate));
  ui->advOutFFUseRescale->setChecked(rescale);
  ui->advOutFFRescale->setEnabled(rescale);
  ui->advOutFFRescale->setCurrentText(Utf8(rescaleRes));

  // A codec that is not found keeps the selection made while the format was applied, which is the
  // format's default codec when one exists.
  const int videoIndex = FindCodecItem(ui->advOutFFVEncoder, videoEncoder, videoEncoderId);
  if (videoIndex >= 0) ui->advOutFFVEncoder->setCurrentIndex(videoIndex);
  ui->advOutFFVCfg->setText(Utf8(videoCustom));

  ui->advOutFFABitrate->setValue(static_cast<int>(audioBitrate));
  const int audioIndex = FindCodecItem(ui->advOutFFAEncoder, audioEncoder, audioEncoderId);
  if (audioIndex >= 0) ui->advOutFFAEncoder->setCurrentIndex(audioIndex);
  ui->advOutFFACfg->setText(Utf8(audioCustom));

  CheckNumbered({ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3, ui->advOutFFTrack4}, track);
}

void OBSBasicSettings::LoadAdvOutputAudioSettings() {
  config_t* config = mainWindow->Config();
  QComboBox* const bitrates[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
                                 ui->advOutTrack4Bitrate};
  QLineEdit* const names[] = {ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name,
                              ui->advOutTrack4Name};
  // The keys run Track1Bitrate/Track1Name through Track4Bitrate/Track4Name.
  for (int i = 0; i < 4; ++i) {
    const QByteArray rateKey = QByteArray("Track") + QByteArray::number(i + 1) + "Bitrate";
    const QByteArray nameKey = QByteArray("Track") + QByteArray::number(i + 1) + "Name";
    const int rate =
        FindClosestAvailableAACBitrate(static_cast<int>(config_get_uint(config, "AdvOut", rateKey.constData())));
    const int index = bitrates[i]->findText(QString::number(rate));
    if (index >= 0) bitrates[i]->setCurrentIndex(index);
    names[i]->setText(Utf8(config_get_string(config, "AdvOut", nameKey.constData())));
  }
}

// ---- Simple recording quality and its warnings --------------------------------------

void OBSBasicSettings::SimpleRecordingQualityChanged() {
  // "Stream" hides the encoder, and "Lossless" hides both the encoder and the format. Any other
  // quality shows both.
  const QString quality = ui->simpleOutRecQuality->currentData().toString();
  const bool streamQuality = quality == "Stream";
  const bool lossless = quality == "Lossless";
  ui->simpleOutRecEncoder->setVisible(!streamQuality && !lossless);
  ui->label_g8->setVisible(!streamQuality && !lossless);
  ui->simpleOutRecFormat->setVisible(!lossless);
  ui->label_g2->setVisible(!lossless);
  SimpleRecordingEncoderChanged();
}

void OBSBasicSettings::SimpleRecordingEncoderChanged() {
  // Any earlier warning label is deleted on every call. A new one is made only when there is text
  // to show.
  delete simpleRecWarning;
  const QString quality = ui->simpleOutRecQuality->currentData().toString();
  QString warning;
  // Lossless gets both messages. A file quality using x264 or x264_lowcpu gets the encoder message
  // alone, and "Stream" gets none.
  if (quality == "Lossless") {
    warning = Str("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" +
              Str("Basic.Settings.Output.Simple.Warn.Encoder");
  } else if (quality != "Stream") {
    const QString encoder = ui->simpleOutRecEncoder->currentData().toString();
    if (encoder == "x264" || encoder == "x264_lowcpu") warning = Str("Basic.Settings.Output.Simple.Warn.Encoder");
  }
  if (warning.isEmpty()) return;
  simpleRecWarning = new QLabel(warning, this);
  simpleRecWarning->setObjectName("warningLabel");
  simpleRecWarning->setWordWrap(true);
  ui->simpleOutInfoLayout->addWidget(simpleRecWarning);
}

void OBSBasicSettings::SimpleRecordingQualityLosslessWarning(int index) {
  // -1 (an empty combo) and the recorded index are ignored, which turns the queued revert below
  // into a no-op.
  if (index == -1 || index == prevRecQualityIndex) return;
  // During loading, or for any quality other than Lossless, the index is only recorded, with no
  // prompt.
  if (loading || ui->simpleOutRecQuality->itemData(index).toString() != "Lossless") {
    prevRecQualityIndex = index;
    return;
  }
  const QString title = Str("Basic.Settings.Output.Simple.Warn.Lossless.Title");
  const QString text =
      Str("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" + Str("Basic.Settings.Output.Simple.Warn.Lossless.Msg");
#ifdef SORVI_LIVE_BUILD
  MsgBoxDialog box(this);
  box.SetTitle(title);
  box.SetInfoContent(text);
  box.SetBtnMode(1, {Str("Yes"), Str("No")});
  const bool keep = box.exec() == QDialog::Accepted;
#else
  const bool keep = QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
#endif
  // Only a confirmed choice becomes the new index to revert to.
  if (keep) {
    prevRecQualityIndex = index;
    return;
  }
  // After the current signal has finished; the revert meets index == prev and asks nothing.
  QMetaObject::invokeMethod(ui->simpleOutRecQuality, "setCurrentIndex", Qt::QueuedConnection,
                            Q_ARG(int, prevRecQualityIndex));
}

// ---- Stream-delay estimate ---------------------------------------------------------

void OBSBasicSettings::UpdateStreamDelayEstimate() {
  // Index 0 is the simple mode. LoadOutputSettings sets index 1, so the advanced estimate is used
  // unless that index changes.
  if (ui->outputMode->currentIndex() == 0)
    UpdateSimpleOutStreamDelayEstimate();
  else
    UpdateAdvOutStreamDelayEstimate();
}

void OBSBasicSettings::UpdateSimpleOutStreamDelayEstimate() {
  const int64_t video = ui->simpleOutputVBitrate->value();
  // Bitrate text that is not a number converts to 0 kbps.
  const int64_t audio = ui->simpleOutputABitrate->currentText().toInt();
  ui->streamDelayInfo->setText(StreamDelayMemoryText(video + audio, ui->streamDelaySec->value()));
}

void OBSBasicSettings::UpdateAdvOutStreamDelayEstimate() {
  // Without a stream encoder view there is no video bitrate, so the shown estimate is left as it
  // is.
  if (!streamEncoderView) return;
  // The saved track, not the radio buttons (kept as designed).
  const int64_t track = config_get_int(mainWindow->Config(), "AdvOut", "TrackIndex");
  QString audioText;
  // A saved track outside 1..4 leaves the text empty, so audio counts as 0.
  switch (track) {
    case 1: audioText = ui->advOutTrack1Bitrate->currentText(); break;
    case 2: audioText = ui->advOutTrack2Bitrate->currentText(); break;
    case 3: audioText = ui->advOutTrack3Bitrate->currentText(); break;
    case 4: audioText = ui->advOutTrack4Bitrate->currentText(); break;
    default: break;
  }
  const int64_t audio = audioText.toInt();
  // The video bitrate is read from the view's live settings. It is 0 when the encoder has no
  // "bitrate" key.
  const int64_t video = obs_data_get_int(streamEncoderView->GetSettings(), "bitrate");
  int64_t total = 0;
  // The sum saturates at the int64 maximum. For example, 2500 + 160 = 2660 kbps at 20 s shows
  // 53200 / 8000 = 6.
  if (__builtin_add_overflow(video, audio, &total)) total = std::numeric_limits<int64_t>::max();
  ui->streamDelayInfo->setText(StreamDelayMemoryText(total, ui->streamDelaySec->value()));
}

// ---- Encoder slots and recording warnings -------------------------------------------

void OBSBasicSettings::on_advOutEncoder_currentIndexChanged(int) {
  // No loading guard, as designed: see LoadAdvOutputStreamingEncoderProperties.
  const QByteArray type =
      ui->advOutEncoder->currentIndex() >= 0 ? ui->advOutEncoder->currentData().toString().toUtf8() : QByteArray();
  delete streamEncoderView;
  // The view is marked changed, so the newly chosen encoder's settings are saved.
  streamEncoderView = CreateEncoderPropertyView(type.constData(), "streamEncoder.json", true);
  ui->advOutStreamLayout->addRow(streamEncoderView);
}

void OBSBasicSettings::on_advOutRecEncoder_currentIndexChanged(int index) {
  // Index 0 is "use stream encoder": the rescale options are disabled and no recording view is
  // built.
  ui->advOutRecUseRescale->setEnabled(index > 0);
  ui->advOutRecRescaleContainer->setEnabled(index > 0);
  delete recordEncoderView;
  recordEncoderView = nullptr;
  if (index > 0) {
    const QByteArray type = ui->advOutRecEncoder->currentData().toString().toUtf8();
    recordEncoderView = CreateEncoderPropertyView(type.constData(), "recordEncoder.json", true);
    ui->advOutRecLayout->addRow(recordEncoderView);
  }
}

void OBSBasicSettings::AdvOutRecCheckWarnings() {
  // Counts the checked recording tracks. More than one adds a warning label, none adds an error
  // label, and exactly one removes any label.
  int tracks = 0;
  for (QAbstractButton* box : {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4})
    if (box->isChecked()) ++tracks;
  delete recTrackWarning;
  QString text;
  const char* name = nullptr;
  if (tracks > 1) {
    text = Str("OutputWarnings.MultiTrackRecording");
    name = "warningLabel";
  } else if (tracks == 0) {
    text = Str("OutputWarnings.NoTracksSelected");
    name = "errorLabel";
  }
  if (!name) return;
  recTrackWarning = new QLabel(text, this);
  recTrackWarning->setObjectName(name);
  ui->advOutRecLayout->addRow(recTrackWarning);
}

// ---- FFmpeg output -------------------------------------------------------------------

void OBSBasicSettings::ReloadCodecs(const ff_format_desc* desc) {
  // Rebuilds both codec lists for a format with signals blocked, so adding items and choosing
  // defaults do not run the encoder slots. Signals come back only at the end.
  QComboBox* audio = ui->advOutFFAEncoder;
  QComboBox* video = ui->advOutFFVEncoder;
  audio->blockSignals(true);
  video->blockSignals(true);
  audio->clear();
  video->clear();
  if (!desc) return;  // both stay empty and blocked until a format is chosen

  const ff_codec_desc* codecs = ff_codec_supported(desc);
  for (const ff_codec_desc* codec = codecs; codec; codec = ff_codec_desc_next(codec)) {
    QComboBox* combo = nullptr;
    switch (ff_codec_desc_type(codec)) {
      case FF_CODEC_AUDIO: combo = audio; break;
      case FF_CODEC_VIDEO: combo = video; break;
      default: continue;
    }
    QString text = Utf8(ff_codec_desc_name(codec));
    // An alias is shown with its base codec's name in brackets.
    if (ff_codec_desc_is_alias(codec)) text += QString(" (%1)").arg(Utf8(ff_codec_desc_base_name(codec)));
    CodecDesc item;
    item.name = ff_codec_desc_name(codec);
    item.id = ff_codec_desc_id(codec);
    combo->addItem(text, QVariant::fromValue(item));
  }
  // The list is freed here while the items keep their names, which point into FFmpeg's static
  // codec data rather than into this list.
  ff_codec_desc_free(codecs);

  // Any plain entry for the format's default codec is removed and re-added with a "default"
  // suffix, so that codec appears exactly once.
  auto markDefault = [](QComboBox* combo, const char* name, int id) {
    const int index = FindCodecItem(combo, name, id);
    if (index >= 0) combo->removeItem(index);
    CodecDesc item;
    item.name = name;
    item.id = id;
    combo->addItem(QString("%1 (%2)").arg(Utf8(name), Str("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault")),
                   QVariant::fromValue(item));
  };
  if (ff_format_desc_has_audio(desc))
    markDefault(audio, ff_format_desc_get_default_name(desc, FF_CODEC_AUDIO), ff_format_desc_audio(desc));
  if (ff_format_desc_has_video(desc))
    markDefault(video, ff_format_desc_get_default_name(desc, FF_CODEC_VIDEO), ff_format_desc_video(desc));

  // The disabled entry is inserted after sorting so it stays first. It carries a CodecDesc with a
  // null name and id 0.
  audio->model()->sort(0);
  video->model()->sort(0);
  CodecDesc disabled;
  audio->insertItem(0, Str("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable"), QVariant::fromValue(disabled));
  video->insertItem(0, Str("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable"), QVariant::fromValue(disabled));
  audio->blockSignals(false);
  video->blockSignals(false);
}

// enabled controls the codec's options, and the encoder combo is also enabled when enableEncoder
// is true. This way a user who picked "disabled" can still pick a codec again.
void OBSBasicSettings::SetAdvOutputFFmpegEnablement(ff_codec_type type, bool enabled, bool enableEncoder) {
  switch (type) {
    case FF_CODEC_AUDIO:
      ui->advOutFFABitrate->setEnabled(enabled);
      ui->advOutFFACfg->setEnabled(enabled);
      ui->advOutFFTrack1->setEnabled(enabled);
      ui->advOutFFTrack2->setEnabled(enabled);
      ui->advOutFFTrack3->setEnabled(enabled);
      ui->advOutFFTrack4->setEnabled(enabled);
      ui->advOutFFAEncoder->setEnabled(enabled || enableEncoder);
      break;
    case FF_CODEC_VIDEO: {
      // The rescale combo follows the saved FFRescale value from the config, not the state of the
      // checkbox.
      const bool rescale = config_get_bool(mainWindow->Config(), "AdvOut", "FFRescale");
      ui->advOutFFVBitrate->setEnabled(enabled);
      ui->advOutFFUseRescale->setEnabled(enabled);
      ui->advOutFFRescale->setEnabled(enabled && rescale);
      ui->advOutFFVCfg->setEnabled(enabled);
      ui->advOutFFVEncoder->setEnabled(enabled || enableEncoder);
      break;
    }
    default:
      break;
  }
}

void OBSBasicSettings::on_advOutFFFormat_currentIndexChanged(int index) {
  const QVariant data = ui->advOutFFFormat->itemData(index);
  if (!data.canConvert<FormatDesc>()) {
    // The default format: no codec choice; both lists stay blocked until another format.
    ui->advOutFFAEncoder->blockSignals(true);
    ui->advOutFFVEncoder->blockSignals(true);
    ui->advOutFFAEncoder->clear();
    ui->advOutFFVEncoder->clear();
    ui->advOutFFFormatDesc->setText(Str("Basic.Settings.Output.Adv.FFmpeg.FormatDescDef"));
    return;
  }
  const FormatDesc format = data.value<FormatDesc>();
  const bool audio = ff_format_desc_has_audio(format.desc);
  const bool video = ff_format_desc_has_video(format.desc);
  // Enablement is set from the format's audio and video flags with enableEncoder false, so a
  // format without audio also disables the audio encoder combo.
  SetAdvOutputFFmpegEnablement(FF_CODEC_AUDIO, audio, false);
  SetAdvOutputFFmpegEnablement(FF_CODEC_VIDEO, video, false);
  // Signals are unblocked when ReloadCodecs returns, so the default selections below run the
  // encoder slots, which then reapply enablement with enableEncoder true.
  ReloadCodecs(format.desc);
  ui->advOutFFFormatDesc->setText(Utf8(ff_format_desc_long_name(format.desc)));

  if (audio) {
    const int item = FindCodecItem(ui->advOutFFAEncoder, ff_format_desc_get_default_name(format.desc, FF_CODEC_AUDIO),
                                   ff_format_desc_audio(format.desc));
    if (item >= 0) ui->advOutFFAEncoder->setCurrentIndex(item);
  }
  if (video) {
    const int item = FindCodecItem(ui->advOutFFVEncoder, ff_format_desc_get_default_name(format.desc, FF_CODEC_VIDEO),
                                   ff_format_desc_video(format.desc));
    if (item >= 0) ui->advOutFFVEncoder->setCurrentIndex(item);
  }
}

void OBSBasicSettings::on_advOutFFAEncoder_currentIndexChanged(int index) {
  const QVariant data = ui->advOutFFAEncoder->itemData(index);
  // Items without a CodecDesc are ignored, and so is index -1, whose data is an invalid QVariant.
  if (!data.canConvert<CodecDesc>()) return;
  const CodecDesc codec = data.value<CodecDesc>();
  // The disabled entry (null name, id 0) turns the options off but leaves the combo usable.
  SetAdvOutputFFmpegEnablement(FF_CODEC_AUDIO, codec.name != nullptr || codec.id != 0, true);
}

void OBSBasicSettings::on_advOutFFVEncoder_currentIndexChanged(int index) {
  const QVariant data = ui->advOutFFVEncoder->itemData(index);
  if (!data.canConvert<CodecDesc>()) return;
  const CodecDesc codec = data.value<CodecDesc>();
  SetAdvOutputFFmpegEnablement(FF_CODEC_VIDEO, codec.name != nullptr || codec.id != 0, true);
}

void OBSBasicSettings::on_advOutFFType_currentIndexChanged(int index) {
  // Index 0 writes to a file and shows the path widgets, and index 1 shows the URL field.
  const bool toFile = index == 0;
  ui->advOutFFNoSpace->setHidden(!toFile);
  ui->label_g19->setVisible(toFile);
  ui->advOutFFRecPath->setVisible(toFile);
  ui->advOutFFPathBrowse->setVisible(toFile);
  ui->label_g20->setVisible(!toFile);
  ui->advOutFFURL->setVisible(!toFile);
}

// ---- Folder choosers -------------------------------------------------------------------

void OBSBasicSettings::on_simpleOutputBrowse_clicked() {
  const QString dir = BrowseFolder(this, ui->simpleOutputPath->text());
  if (!dir.isEmpty()) ui->simpleOutputPath->setText(dir);
}

void OBSBasicSettings::on_advOutRecPathBrowse_clicked() {
  const QString dir = BrowseFolder(this, ui->advOutRecPath->text());
  if (!dir.isEmpty()) ui->advOutRecPath->setText(dir);
}

void OBSBasicSettings::on_advOutFFPathBrowse_clicked() {
  // Starts in the standard recording folder, as designed.
  const QString dir = BrowseFolder(this, ui->advOutRecPath->text());
  if (!dir.isEmpty()) ui->advOutFFRecPath->setText(dir);
}

// ---- Saving ---------------------------------------------------------------------------

void OBSBasicSettings::SaveFormat(QComboBox* combo) {
  // A real format stores its name, MIME type and extensions. The default entry stores nulls for
  // name and MIME type and removes the extension key.
  config_t* config = mainWindow->Config();
  const QVariant data = combo->currentData();
  if (data.canConvert<FormatDesc>()) {
    const FormatDesc format = data.value<FormatDesc>();
    const char* extensions = ff_format_desc_extensions(format.desc);
    config_set_string(config, "AdvOut", "FFFormat", format.name);
    config_set_string(config, "AdvOut", "FFFormatMimeType", format.mimeType);
    config_set_string(config, "AdvOut", "FFExtension", extensions ? extensions : "");
  } else {
    config_set_string(config, "AdvOut", "FFFormat", nullptr);
    config_set_string(config, "AdvOut", "FFFormatMimeType", nullptr);
    config_remove_value(config, "AdvOut", "FFExtension");
  }
}

void OBSBasicSettings::SaveEncoder(QComboBox* combo, const char* section, const char* value) {
  CodecDesc codec;
  const QVariant data = combo->currentData();
  if (data.canConvert<CodecDesc>()) codec = data.value<CodecDesc>();
  // The id goes under the value name plus "Id". For example, "FFVEncoder" is paired with
  // "FFVEncoderId".
  const QByteArray idKey = QByteArray(value) + "Id";
  config_set_int(mainWindow->Config(), section, idKey.constData(), codec.id);
  // The name is written only when the id is non-zero. The disabled entry, or a combo without codec
  // data, stores id 0 and a null name.
  config_set_string(mainWindow->Config(), section, value, codec.id != 0 ? codec.name : nullptr);
}

void OBSBasicSettings::SaveEncoderView(OBSPropertiesView* view, const char* file) {
  // Only views marked changed are written. A view built at load time is marked unchanged until its
  // property is set to true.
  if (!view || !view->property("changed").toBool()) return;
  const std::string path = mainWindow->ProfileFilePath(file);
  if (path.empty()) {
    blog(LOG_WARNING, "Settings: the profile path of %s cannot be made; the encoder settings are not saved", file);
    return;
  }
  // The file is written through the "tmp" and "bak" extensions given to obs_data_save_json_safe,
  // and a failure is only logged.
  if (!obs_data_save_json_safe(view->GetSettings(), path.c_str(), "tmp", "bak"))
    blog(LOG_ERROR, "Settings: failed to save %s", file);
}

void OBSBasicSettings::SaveOutputSettings() {
  config_t* config = mainWindow->Config();

  // Mode is written from the selector, which LoadOutputSettings forces to the advanced index.
  config_set_string(config, "Output", "Mode", ui->outputMode->currentIndex() == 1 ? "Advanced" : "Simple");

  // Keys for both simple and advanced output are written on every save, whatever the mode.
  SaveSpinBox(ui->simpleOutputVBitrate, "SimpleOutput", "VBitrate");
  SaveCombo(ui->simpleOutputABitrate, "SimpleOutput", "ABitrate");
  SaveEdit(ui->simpleOutputPath, "SimpleOutput", "FilePath");
  SaveCheckBox(ui->simpleNoSpace, "SimpleOutput", "FileNameWithoutSpace");
  SaveCombo(ui->simpleOutRecFormat, "SimpleOutput", "RecFormat");
  SaveCheckBox(ui->simpleOutAdvanced, "SimpleOutput", "UseAdvanced");
  SaveCombo(ui->simpleOutPreset, "SimpleOutput", "Preset");
  SaveEdit(ui->simpleOutCustom, "SimpleOutput", "x264Settings");
  SaveComboData(ui->simpleOutRecQuality, "SimpleOutput", "RecQuality");
  SaveComboData(ui->simpleOutRecEncoder, "SimpleOutput", "RecEncoder");
  SaveEdit(ui->simpleOutMuxCustom, "SimpleOutput", "MuxerCustom");

  SaveCheckBox(ui->advOutApplyService, "AdvOut", "ApplyServiceSettings");
  SaveComboData(ui->advOutEncoder, "AdvOut", "Encoder");
  SaveCheckBox(ui->advOutUseRescale, "AdvOut", "Rescale");
  SaveCombo(ui->advOutRescale, "AdvOut", "RescaleRes");
  // TrackIndex is written only when a radio button is checked. When FirstChecked returns 0, the
  // previous value is kept.
  if (const int track = FirstChecked({ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4}))
    config_set_int(config, "AdvOut", "TrackIndex", track);
  config_set_string(config, "AdvOut", "RecType", ui->advOutRecType->currentIndex() == 1 ? "FFmpeg" : "Standard");
  SaveEdit(ui->advOutRecPath, "AdvOut", "RecFilePath");
  SaveCheckBox(ui->advOutNoSpace, "AdvOut", "RecFileNameWithoutSpace");
  SaveCombo(ui->advOutRecFormat, "AdvOut", "RecFormat");
  SaveComboData(ui->advOutRecEncoder, "AdvOut", "RecEncoder");
  SaveCheckBox(ui->advOutRecUseRescale, "AdvOut", "RecRescale");
  SaveCombo(ui->advOutRecRescale, "AdvOut", "RecRescaleRes");
  SaveEdit(ui->advOutMuxCustom, "AdvOut", "RecMuxerCustom");
  // Builds the inverse of the load mask. For example, tracks 1 and 3 checked give 5.
  int tracks = 0;
  if (ui->advOutRecTrack1->isChecked()) tracks |= 1 << 0;
  if (ui->advOutRecTrack2->isChecked()) tracks |= 1 << 1;
  if (ui->advOutRecTrack3->isChecked()) tracks |= 1 << 2;
  if (ui->advOutRecTrack4->isChecked()) tracks |= 1 << 3;
  config_set_int(config, "AdvOut", "RecTracks", tracks);

  config_set_bool(config, "AdvOut", "FFOutputToFile", ui->advOutFFType->currentIndex() == 0);
  SaveEdit(ui->advOutFFRecPath, "AdvOut", "FFFilePath");
  SaveCheckBox(ui->advOutFFNoSpace, "AdvOut", "FFFileNameWithoutSpace");
  SaveEdit(ui->advOutFFURL, "AdvOut", "FFURL");
  SaveFormat(ui->advOutFFFormat);
  SaveEdit(ui->advOutFFMCfg, "AdvOut", "FFMCustom");
  SaveSpinBox(ui->advOutFFVBitrate, "AdvOut", "FFVBitrate");
  SaveCheckBox(ui->advOutFFUseRescale, "AdvOut", "FFRescale");
  SaveCombo(ui->advOutFFRescale, "AdvOut", "FFRescaleRes");
  SaveEncoder(ui->advOutFFVEncoder, "AdvOut", "FFVEncoder");
  SaveEdit(ui->advOutFFVCfg, "AdvOut", "FFVCustom");
  SaveSpinBox(ui->advOutFFABitrate, "AdvOut", "FFABitrate");
  SaveEncoder(ui->advOutFFAEncoder, "AdvOut", "FFAEncoder");
  SaveEdit(ui->advOutFFACfg, "AdvOut", "FFACustom");
  if (const int track = FirstChecked({ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3, ui->advOutFFTrack4}))
    config_set_int(config, "AdvOut", "FFAudioTrack", track);

  SaveCombo(ui->advOutTrack1Bitrate, "AdvOut", "Track1Bitrate");
  SaveCombo(ui->advOutTrack2Bitrate, "AdvOut", "Track2Bitrate");
  SaveCombo(ui->advOutTrack3Bitrate, "AdvOut", "Track3Bitrate");
  SaveCombo(ui->advOutTrack4Bitrate, "AdvOut", "Track4Bitrate");
  SaveEdit(ui->advOutTrack1Name, "AdvOut", "Track1Name");
  SaveEdit(ui->advOutTrack2Name, "AdvOut", "Track2Name");
  SaveEdit(ui->advOutTrack3Name, "AdvOut", "Track3Name");
  SaveEdit(ui->advOutTrack4Name, "AdvOut", "Track4Name");

  SaveEncoderView(streamEncoderView, "streamEncoder.json");
  SaveEncoderView(recordEncoderView, "recordEncoder.json");

  // Runs after every config key and both encoder files are written, so the outputs are rebuilt
  // from the saved values.
  mainWindow->ResetOutputs();
}
