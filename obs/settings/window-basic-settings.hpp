// The studio's settings window: seven pages (General, Stream, Output, Audio,
// Video, Hotkeys hidden, Advanced) with per-page change tracking; OK, Apply
// and Return save the changed pages into the profile's basic.ini and the
// global global.ini, Cancel and Escape drop the changes, any other close asks.
// The parent must implement ISettingsHost (the main window does).
// Thread: UI thread; the libobs signal callbacks only post queued calls.
#pragma once

#include <obs.hpp>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "FFUtil.h"
#include "ISettingsHost.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QWidget;
class OBSHotkeyWidget;
class OBSPropertiesView;
class Ui_OBSBasicSettings;
struct obs_property;

class OBSBasicSettings : public QDialog {
  Q_OBJECT

 public:
  // The parent is read as ISettingsHost; every config, profile path, theme and video reset call
  // goes through it.
  explicit OBSBasicSettings(QWidget* parent);
  ~OBSBasicSettings() override;
  // Copying is deleted; each window owns its form and its libobs connections.
  OBSBasicSettings(const OBSBasicSettings&) = delete;
  OBSBasicSettings& operator=(const OBSBasicSettings&) = delete;

  // With changedOnly true, only the flagged pages reload from the configs.
  void LoadSettings(bool changedOnly);
  void SaveSettings();
  // Returns false when the window should stay open, and true once the changes are saved or dropped
  // and the flags cleared.
  bool QueryChanges();

  // Shared by the pages.
  static void SelectComboItemByData(QComboBox* combo, const QString& value);
  static QString ElideTextToWidth(const QFont& font, const QString& text, int width);
  static int FindCodecItem(QComboBox* combo, const char* name, int id);
  // The stream-delay memory text: (kb/s total) x seconds / 8000 megabytes.
  static QString StreamDelayMemoryText(int64_t totalKbps, int64_t seconds);

  // For tests: the generated form and the page state.
  Ui_OBSBasicSettings* Form() const { return ui.get(); }
  bool AnyChanged() const;
  bool GeneralChangedFlag() const { return generalChanged; }
  bool Stream1ChangedFlag() const { return stream1Changed; }
  bool VideoChangedFlag() const { return videoChanged; }
  bool AdvancedChangedFlag() const { return advancedChanged; }
  OBSPropertiesView* ServiceSettingsView() const { return serviceSettingsView; }
  bool OutputsChangedFlag() const { return outputsChanged; }
  OBSPropertiesView* StreamEncoderView() const { return streamEncoderView; }
  OBSPropertiesView* RecordEncoderView() const { return recordEncoderView; }
  QLabel* SimpleRecWarning() const { return simpleRecWarning; }
  QLabel* RecTrackWarning() const { return recTrackWarning; }
  uint32_t KeptOutputCX() const { return keptOutputCX; }
  uint32_t KeptOutputCY() const { return keptOutputCY; }
  bool AudioChangedFlag() const { return audioChanged; }
  bool HotkeysChangedFlag() const { return hotkeysChanged; }

  // The Audio page's per-source rows: the source and its four controls.
  struct AudioSourceRow {
    // Held weakly so a row does not keep its source alive.
    OBSWeakSource source;
    // Each QPointer becomes null when its widget is deleted, so a stale row reads null instead of
    // a freed control.
    QPointer<QCheckBox> pushToMute;
    QPointer<QSpinBox> pushToMuteDelay;
    QPointer<QCheckBox> pushToTalk;
    QPointer<QSpinBox> pushToTalkDelay;
  };
  const std::vector<AudioSourceRow>& AudioSourceRows() const { return audioSourceRows; }
  // The Hotkeys page's rows: whether the hotkey is the front end's, and its widget.
  struct HotkeyRow {
    bool frontEnd;
    QPointer<OBSHotkeyWidget> widget;
  };
  const std::vector<HotkeyRow>& HotkeyRows() const { return hotkeyRows; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

 private:
  // Not owned: the constructor sets it by a dynamic_cast of the parent, so it is null when the
  // parent is not an ISettingsHost.
  ISettingsHost* mainWindow = nullptr;
  // Owns the generated form; setupUi parents its widgets to the dialog.
  std::unique_ptr<Ui_OBSBasicSettings> ui;

  // One flag per page. The change slots set them, LoadSettings, SaveSettings and AnyChanged read
  // them, and ClearChanged resets them.
  bool generalChanged = false;
  bool stream1Changed = false;
  bool outputsChanged = false;
  bool audioChanged = false;
  bool videoChanged = false;
  bool hotkeysChanged = false;
  bool advancedChanged = false;
  // Starts true so the signals raised while the constructor fills and loads controls mark nothing;
  // the constructor clears it at its end.
  bool loading = true;
  // The theme that Cancel and Escape reapply.
  std::string savedTheme;

  // Connections to libobs's global signal handler; the destructor disconnects them first.
  OBSSignal sourceCreateSignal;
  OBSSignal channelChangeSignal;
  OBSSignal hotkeyRegisteredSignal;
  OBSSignal hotkeyUnregisteredSignal;

  std::vector<AudioSourceRow> audioSourceRows;
  // The Audio page's per-row connections, also disconnected in the destructor.
  std::vector<OBSSignal> audioRowSignals;
  std::vector<HotkeyRow> hotkeyRows;

  OBSPropertiesView* serviceSettingsView = nullptr;
  OBSPropertiesView* streamEncoderView = nullptr;
  OBSPropertiesView* recordEncoderView = nullptr;
  QPointer<QLabel> simpleRecWarning;
  QPointer<QLabel> recTrackWarning;
  int prevRecQualityIndex = 0;
  // The format list that the FFmpeg format box's items refer to; the destructor empties that box
  // before freeing the list.
  const ff_format_desc* formatList = nullptr;
  uint32_t keptOutputCX = 0;
  uint32_t keptOutputCY = 0;

  // Connects a control to a change slot and starts its "changed" property at false; null controls
  // are ignored.
  void HookWidget(QWidget* widget, const char* signal, const char* slot);
  void ClearChanged();

  // Each Save helper writes to the host's main config only when its control is marked changed.
  void SaveCombo(QComboBox* widget, const char* section, const char* value);
  void SaveComboData(QComboBox* widget, const char* section, const char* value);
  // invert stores the negation of the checked state.
  void SaveCheckBox(QAbstractButton* widget, const char* section, const char* value, bool invert = false);
  void SaveEdit(QLineEdit* widget, const char* section, const char* value);
  void SaveSpinBox(QSpinBox* widget, const char* section, const char* value);

  // General and Advanced pages.
  void LoadGeneralSettings();
  void LoadLanguageList();
  void LoadThemeList();
  void SaveGeneralSettings();
  void LoadColorRanges();
  void LoadAdvancedSettings();
  void SaveAdvancedSettings();

  // Stream page.
  void LoadServiceTypes();
  void LoadStream1Settings();
  void SaveStream1Settings();
  OBSPropertiesView* CreateServiceView(obs_data_t* settings, const char* type, bool changed);

  // Output page.
  void LoadEncoderTypes();
  void LoadFormats();
  void FillSimpleRecordingValues();
  void LoadOutputSettings();
  void LoadSimpleOutputSettings();
  void LoadAdvOutputStreamingSettings();
  void LoadAdvOutputStreamingEncoderProperties();
  void LoadAdvOutputRecordingSettings();
  void LoadAdvOutputRecordingEncoderProperties();
  void LoadAdvOutputFFmpegSettings();
  void LoadAdvOutputAudioSettings();
  OBSPropertiesView* CreateEncoderPropertyView(const char* type, const char* file, bool changed);
  void SaveEncoderView(OBSPropertiesView* view, const char* file);
  void ReloadCodecs(const ff_format_desc* desc);
  void SetAdvOutputFFmpegEnablement(ff_codec_type type, bool enabled, bool enableEncoder);
  void SaveFormat(QComboBox* combo);
  void SaveEncoder(QComboBox* combo, const char* section, const char* value);
  void UpdateSimpleOutStreamDelayEstimate();
  void UpdateAdvOutStreamDelayEstimate();
  void SaveOutputSettings();

  // Audio page.
  void LoadAudioSettings();
  void LoadAudioDevices();
  void LoadListValues(QComboBox* combo, obs_property* prop, int channel);
  void LoadAudioSources();
  void SaveAudioSettings();

  // Hotkeys page.
  void LoadHotkeySettings(obs_hotkey_id ignoreKey = OBS_INVALID_HOTKEY_ID);
  void SaveHotkeySettings();
  // libobs callbacks that receive the window as their data pointer.
  static void HotkeyRegistered(void* data, calldata_t* params);
  static void HotkeyUnregistered(void* data, calldata_t* params);

  // Video page.
  void LoadVideoSettings();
  void LoadResolutionLists();
  void ResetDownscales(uint32_t cx, uint32_t cy);
  void RecalcOutputResPixels(const char* resText);
  void LoadFPSData();
  void LoadDownscaleFilters();
  void LoadRendererList();
  bool CheckResolutionTexts();
  void SaveVideoSettings();

  // libobs callback for source_create and channel_change; it queues ReloadAudioSources only for
  // sources with audio output.
  static void SourceCreatedOrChanged(void* data, calldata_t* params);

 private slots:
  // These on_<object>_<signal> slots are connected by name when setupUi calls Qt's
  // connectSlotsByName.
  void on_theme_activated(int idx);
  void on_listWidget_itemSelectionChanged();
  void on_pushButton_ok_clicked();
  void on_pushButton_apply_clicked();
  void on_pushButton_cancle_clicked();
  void on_pushButton_close_clicked();
  void on_streamType_currentIndexChanged(int idx);
  void on_simpleOutputBrowse_clicked();
  void on_advOutRecPathBrowse_clicked();
  void on_advOutFFPathBrowse_clicked();
  void on_advOutEncoder_currentIndexChanged(int idx);
  void on_advOutRecEncoder_currentIndexChanged(int idx);
  void on_advOutFFFormat_currentIndexChanged(int idx);
  void on_advOutFFAEncoder_currentIndexChanged(int idx);
  void on_advOutFFVEncoder_currentIndexChanged(int idx);
  void on_advOutFFType_currentIndexChanged(int idx);
  void on_colorFormat_currentIndexChanged(const QString& text);
  void on_outputResolution_editTextChanged(const QString& text);
  void on_baseResolution_editTextChanged(const QString& text);
  void on_disableOSXVSync_clicked();

  // Change slots reached through HookWidget; each one returns at once while loading is set.
  void GeneralChanged();
  void AudioChanged();
  void AudioChangedRestart();
  // Must stay a slot because SourceCreatedOrChanged invokes it by name through a queued call.
  void ReloadAudioSources();
  void OutputsChanged();
  void Stream1Changed();
  void VideoChanged();
  void VideoChangedResolution();
  void VideoChangedRestart();
  void HotkeysChanged();
  void ReloadHotkeys(obs_hotkey_id ignoreKey = OBS_INVALID_HOTKEY_ID);
  void AdvancedChanged();
  void AdvancedChangedRestart();
  // Connected in the constructor to the delay, output mode and bitrate controls.
  void UpdateStreamDelayEstimate();
  // Runs when a record track box is clicked, and once after loading.
  void AdvOutRecCheckWarnings();
  void SimpleRecordingQualityChanged();
  void SimpleRecordingEncoderChanged();
  void SimpleRecordingQualityLosslessWarning(int idx);
};
