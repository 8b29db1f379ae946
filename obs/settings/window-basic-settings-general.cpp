// General and Advanced pages of the settings window.
#include <obs.h>
#include <util/config-file.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include <set>
#include <string>

#include "WidgetsHost.h"
#include "paths.h"
#include "platform.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

namespace {

// Returns true only when the widget exists and its "changed" dynamic property converts to true. A
// widget whose property was never set holds an invalid QVariant, which converts to false, so it
// counts as unchanged and the save functions skip it.
bool Changed(QWidget* widget) { return widget && widget->property("changed").toBool(); }

// The theme names of the "*.qss" files directly inside `folder`, in listing order.
QStringList ThemeNames(const QString& folder) {
  // An empty folder returns an empty list before listing anything, because QDir with an empty path
  // refers to the current directory and would list whatever .qss files happen to be there.
  QStringList names;
  if (folder.isEmpty()) return names;
  const QFileInfoList files = QDir(folder).entryInfoList(QStringList() << "*.qss", QDir::Files, QDir::NoSort);
  // section('.', 0, 0) keeps the text before the first dot, so "Dark.qss" gives "Dark" and
  // "my.theme.qss" gives "my". Two files that share that prefix therefore yield the same name
  // twice.
  for (const QFileInfo& file : files) names << file.fileName().section('.', 0, 0);
  return names;
}

}  // namespace

// Fills the combo with each locale's display name as its text and its code as item data, and
// selects the entry whose code equals the current locale. The combo is cleared first, so a failed
// lookup leaves it empty.
void OBSBasicSettings::LoadLanguageList() {
  const std::string current = mainWindow->CurrentLocale();
  ui->language->clear();

  std::vector<std::pair<std::string, std::string>> locales;
  // GetLocaleNames can report failure by throwing either a C string or a std::exception. Each case
  // is logged and the method returns with the combo left empty, without selecting anything.
  try {
    locales = GetLocaleNames();
  } catch (const char* error) {
    blog(LOG_ERROR, "Settings: the language list is empty: %s", error);
    return;
  } catch (const std::exception& error) {
    blog(LOG_ERROR, "Settings: the language list is empty: %s", error.what());
    return;
  }

  for (const auto& [code, name] : locales) {
    ui->language->addItem(QString::fromStdString(name), QString::fromStdString(code));
    // The index is count() - 1 because the matching item is the one just appended.
    if (code == current) ui->language->setCurrentIndex(ui->language->count() - 1);
  }
  // The sort runs after the selection is made. QComboBox tracks its current item through the
  // model, so the selected locale stays selected when its row moves.
  ui->language->model()->sort(0);
}

// The current theme is stored in savedTheme before the combo is cleared. User themes are added
// first, then bundled themes that no user theme of the same name has already claimed, so a user
// file shadows the bundled one.
void OBSBasicSettings::LoadThemeList() {
  savedTheme = mainWindow->CurrentTheme();
  ui->theme->clear();

  std::set<QString> userNames;
  char userFolder[512];
  // GetConfigPath returns a positive value on success. On failure or truncation into the 512-byte
  // buffer, no user themes are listed and the bundled folder alone fills the combo.
  if (GetConfigPath(userFolder, sizeof(userFolder), "brisko/themes/") > 0) {
    for (const QString& name : ThemeNames(QString::fromUtf8(userFolder))) {
      ui->theme->addItem(name);
      userNames.insert(name);
    }
  }

  std::string dataFolder;
  GetDataFilePath("themes/", dataFolder);
  for (const QString& name : ThemeNames(QString::fromStdString(dataFolder))) {
    // A bundled theme is dropped when a user theme has the same name. For example, user "Dark"
    // plus bundled "Dark" and "Light" gives the items "Dark" (user) and "Light".
    if (!userNames.count(name)) ui->theme->addItem(name);
  }

  // The match is exact and case-sensitive. With no match, the combo keeps the first item added
  // after clear() as its current item.
  const int index = ui->theme->findText(QString::fromStdString(savedTheme), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) ui->theme->setCurrentIndex(index);
}

// Sets loading while it fills the widgets, so slots that test the flag ignore the programmatic
// changes. The flag is cleared only at the end.
void OBSBasicSettings::LoadGeneralSettings() {
  loading = true;
  LoadLanguageList();
  LoadThemeList();

  config_t* global = mainWindow->SettingsGlobalConfig();
  ui->warnBeforeStreamStart->setChecked(config_get_bool(global, "BasicWindow", "WarnBeforeStartingStream"));
  ui->warnBeforeStreamStop->setChecked(config_get_bool(global, "BasicWindow", "WarnBeforeStoppingStream"));

  // The theme and warning widgets are only hidden. They still hold the loaded values, and
  // SaveGeneralSettings writes the two warning flags back from them unchanged.
  ui->labelTheme->hide();
  ui->theme->hide();
  ui->warnBeforeStreamStart->hide();
  ui->warnBeforeStreamStop->hide();
  loading = false;
}

// activated is emitted only for user choices, so the theme is applied at once as a preview. The
// config is written only when SaveGeneralSettings runs.
void OBSBasicSettings::on_theme_activated(int idx) {
  mainWindow->ApplyTheme(ui->theme->itemText(idx).toStdString());
}

// Language and theme are written only when their combos are marked changed. The two warning flags
// are written on every save.
void OBSBasicSettings::SaveGeneralSettings() {
  config_t* global = mainWindow->SettingsGlobalConfig();
  if (Changed(ui->language)) {
    const QString code = ui->language->currentData().toString();
    // Stores the locale code held as item data, not the display name shown in the list.
    config_set_string(global, "General", "Language", code.toUtf8().constData());
  }
  if (Changed(ui->theme)) {
    const std::string theme = ui->theme->currentText().toStdString();
    config_set_string(global, "General", "Theme", theme.c_str());
    // The theme is written to the config first and then applied to the main window.
    mainWindow->ApplyTheme(theme);
  }
  config_set_bool(global, "BasicWindow", "WarnBeforeStartingStream", ui->warnBeforeStreamStart->isChecked());
  config_set_bool(global, "BasicWindow", "WarnBeforeStoppingStream", ui->warnBeforeStreamStop->isChecked());
}

// Each item shows translated text but carries "Partial" or "Full" as data. LoadAdvancedSettings
// matches and saving writes that data, so the config value does not depend on the interface
// language.
void OBSBasicSettings::LoadColorRanges() {
  ui->colorRange->addItem(WidgetsText("Basic.Settings.Advanced.Video.ColorRange.Partial"), "Partial");
  ui->colorRange->addItem(WidgetsText("Basic.Settings.Advanced.Video.ColorRange.Full"), "Full");
}

// All values are read from the profile config first. Only then is loading set while the widgets
// are filled.
void OBSBasicSettings::LoadAdvancedSettings() {
  config_t* config = mainWindow->Config();
  const char* videoColorFormat = config_get_string(config, "Video", "ColorFormat");
  const char* videoColorSpace = config_get_string(config, "Video", "ColorSpace");
  const char* videoColorRange = config_get_string(config, "Video", "ColorRange");
  const bool enableDelay = config_get_bool(config, "Output", "DelayEnable");
  const int delaySec = static_cast<int>(config_get_int(config, "Output", "DelaySec"));
  const bool preserveDelay = config_get_bool(config, "Output", "DelayPreserve");
  const bool reconnect = config_get_bool(config, "Output", "Reconnect");
  const int retryDelay = static_cast<int>(config_get_int(config, "Output", "RetryDelay"));
  const int maxRetries = static_cast<int>(config_get_int(config, "Output", "MaxRetries"));

  loading = true;
  ui->reconnectEnable->setChecked(reconnect);
  ui->reconnectRetryDelay->setValue(retryDelay);
  ui->reconnectMaxRetries->setValue(maxRetries);
  ui->streamDelaySec->setValue(delaySec);
  ui->streamDelayPreserve->setChecked(preserveDelay);
  ui->streamDelayEnable->setChecked(enableDelay);

  // A null config string is searched as "", and the index is applied only when the string is
  // non-null and an exact, case-sensitive match exists. Otherwise the combo keeps its current
  // item.
  const auto selectText = [](QComboBox* combo, const char* text) {
    const int index = combo->findText(QString::fromUtf8(text ? text : ""), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (text && index >= 0) combo->setCurrentIndex(index);
  };
  selectText(ui->colorFormat, videoColorFormat);
  selectText(ui->colorSpace, videoColorSpace);
  // Color range is matched by item data ("Partial"/"Full"), unlike format and space, which are
  // matched by text.
  SelectComboItemByData(ui->colorRange, QString::fromUtf8(videoColorRange ? videoColorRange : ""));

  // While the video output is running, the whole advanced video group (format, space and range) is
  // disabled and cannot be edited.
  if (video_output_active(obs_get_video())) ui->advancedVideoContainer->setEnabled(false);

  config_t* global = mainWindow->SettingsGlobalConfig();
  // The two vsync flags come from the global config, not the profile config that the values above
  // are read from.
  const bool disableVSync = config_get_bool(global, "Video", "DisableOSXVSync");
  ui->disableOSXVSync->setChecked(disableVSync);
  ui->resetOSXVSync->setChecked(config_get_bool(global, "Video", "ResetOSXVSyncOnExit"));
  // The reset-on-exit box is usable only while vsync is disabled.
  ui->resetOSXVSync->setEnabled(disableVSync);
  loading = false;
}

void OBSBasicSettings::on_colorFormat_currentIndexChanged(const QString& text) {
  // Any format other than exactly "NV12" shows the format warning, and choosing NV12 clears it.
  if (text != QLatin1String("NV12"))
    ui->advancedMsg2->setText(WidgetsText("Basic.Settings.Advanced.FormatWarning"));
  else
    ui->advancedMsg2->clear();
}

void OBSBasicSettings::on_disableOSXVSync_clicked() {
  // Skipped while loading, because LoadAdvancedSettings sets the reset box's enabled state itself
  // from the stored value.
  if (!loading) ui->resetOSXVSync->setEnabled(ui->disableOSXVSync->isChecked());
}

// The vsync flags go to the global config and are applied only if their boxes are marked changed.
// The remaining advanced values go to the profile config through the Save helpers.
void OBSBasicSettings::SaveAdvancedSettings() {
  config_t* global = mainWindow->SettingsGlobalConfig();
  if (Changed(ui->disableOSXVSync)) {
    const bool disable = ui->disableOSXVSync->isChecked();
    config_set_bool(global, "Video", "DisableOSXVSync", disable);
    // The value is inverted: a checked "disable" box calls EnableOSXVSync(false).
    EnableOSXVSync(!disable);
  }
  if (Changed(ui->resetOSXVSync))
    config_set_bool(global, "Video", "ResetOSXVSyncOnExit", ui->resetOSXVSync->isChecked());

  SaveCombo(ui->colorFormat, "Video", "ColorFormat");
  SaveCombo(ui->colorSpace, "Video", "ColorSpace");
  SaveComboData(ui->colorRange, "Video", "ColorRange");

  SaveCheckBox(ui->streamDelayEnable, "Output", "DelayEnable");
  SaveSpinBox(ui->streamDelaySec, "Output", "DelaySec");
  SaveCheckBox(ui->streamDelayPreserve, "Output", "DelayPreserve");
  SaveCheckBox(ui->reconnectEnable, "Output", "Reconnect");
  SaveSpinBox(ui->reconnectRetryDelay, "Output", "RetryDelay");
  SaveSpinBox(ui->reconnectMaxRetries, "Output", "MaxRetries");
}
