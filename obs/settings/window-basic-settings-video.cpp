// Video page of the settings window: canvas and output sizes with the
// downscale lists, the frame rate and the scale filter.
#include <obs.h>
#include <util/config-file.h>

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>

#include <cmath>
#include <vector>

#include "ResolutionText.h"
#include "WidgetsHost.h"
#include "platform.h"
#include "ui_OBSBasicSettings.h"
#include "window-basic-settings.hpp"

namespace {

const double kScales[] = {1.0, 1.25, 4.0 / 3.0, 1.5, 5.0 / 3.0, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0};

QString ResText(uint32_t cx, uint32_t cy) { return QString::fromStdString(ResolutionText(cx, cy)); }

// A null widget, or one never marked with "changed", counts as unchanged, so SaveVideoSettings
// skips it.
bool Changed(QWidget* widget) { return widget && widget->property("changed").toBool(); }

}  // namespace

void OBSBasicSettings::LoadRendererList() {}

void OBSBasicSettings::LoadVideoSettings() {
  // Setting loading keeps the edit-text handlers from reacting while the lists and texts are
  // filled in by code.
  loading = true;
  if (video_output_active(obs_get_video())) {
    ui->videoPage->setEnabled(false);
    ui->videoMsg->setText(WidgetsText("Basic.Settings.Video.CurrentlyActive"));
  }
  LoadResolutionLists();
  LoadFPSData();
  LoadDownscaleFilters();
  loading = false;
}

void OBSBasicSettings::LoadResolutionLists() {
  config_t* config = mainWindow->Config();
  const uint32_t cx = static_cast<uint32_t>(config_get_uint(config, "Video", "BaseCX"));
  const uint32_t cy = static_cast<uint32_t>(config_get_uint(config, "Video", "BaseCY"));
  const uint32_t outCX = static_cast<uint32_t>(config_get_uint(config, "Video", "OutputCX"));
  const uint32_t outCY = static_cast<uint32_t>(config_get_uint(config, "Video", "OutputCY"));

  ui->baseResolution->clear();
  std::vector<MonitorInfo> monitors;
  GetMonitors(monitors);
  bool has720 = false;
  // The base list has one entry per monitor, and 1280x720 is added only if no monitor already
  // produced that text.
  for (const MonitorInfo& monitor : monitors) {
    const QString text = ResText(static_cast<uint32_t>(monitor.cx), static_cast<uint32_t>(monitor.cy));
    if (text == QLatin1String("1280x720")) has720 = true;
    ui->baseResolution->addItem(text);
  }
  if (!has720) ui->baseResolution->addItem("1280x720");

  ui->baseResolution->lineEdit()->setText(ResText(cx, cy));
  // The kept output size is seeded from the config before ResetDownscales runs, so the list is
  // built around the saved output size instead of the base size. A zero or unparsable size leaves
  // the kept values as they were.
  RecalcOutputResPixels(ResolutionText(outCX, outCY).c_str());
  ResetDownscales(cx, cy);
  ui->outputResolution->lineEdit()->setText(ResText(outCX, outCY));
}

void OBSBasicSettings::RecalcOutputResPixels(const char* resText) {
  uint32_t newCX = 0, newCY = 0;
  if (ParseResolution(resText, newCX, newCY) && newCX && newCY) {
    keptOutputCX = newCX;
    keptOutputCY = newCY;
  }
}

void OBSBasicSettings::ResetDownscales(uint32_t cx, uint32_t cy) {
  // The three rescale texts are read before the lists are cleared, because clearing would lose
  // what the user typed.
  QString advRescale = ui->advOutRescale->lineEdit()->text();
  QString advRecRescale = ui->advOutRecRescale->lineEdit()->text();
  QString advFFRescale = ui->advOutFFRescale->lineEdit()->text();

  QString oldOutputRes;
  {
    // The blocker silences outputResolution's signals while its list is rebuilt and its text is
    // set, so its edit handler does not rewrite the kept size.
    QSignalBlocker block(ui->outputResolution);
    ui->outputResolution->clear();
    ui->advOutRescale->clear();
    ui->advOutRecRescale->clear();
    ui->advOutFFRescale->clear();

    uint32_t outCX = cx, outCY = cy;
    if (keptOutputCX && keptOutputCY) {
      outCX = keptOutputCX;
      outCY = keptOutputCY;
      oldOutputRes = ResText(outCX, outCY);
    } else {
      oldOutputRes = ui->baseResolution->lineEdit()->text();
    }

    QString bestText;
    int64_t bestDiff = 2147483647;
    // Base widths are rounded down to a multiple of 4, and base heights and both rescale
    // dimensions are rounded down to even numbers. For base 1920x1080 with a kept output of
    // 1280x720, scale 1.5 gives 1280x720, and the rescale entry becomes 852x480 because 853 is
    // rounded down to 852.
    for (double scale : kScales) {
      uint32_t w = static_cast<uint32_t>(static_cast<double>(cx) / scale);
      uint32_t h = static_cast<uint32_t>(static_cast<double>(cy) / scale);
      w &= 0xFFFFFFFCu;
      h &= 0xFFFFFFFEu;
      uint32_t ow = static_cast<uint32_t>(static_cast<double>(outCX) / scale);
      uint32_t oh = static_cast<uint32_t>(static_cast<double>(outCY) / scale);
      ow &= 0xFFFFFFFEu;
      oh &= 0xFFFFFFFEu;

      const QString text = ResText(w, h);
      const QString outText = ResText(ow, oh);
      ui->outputResolution->addItem(text);
      ui->advOutRescale->addItem(outText);
      ui->advOutRecRescale->addItem(outText);
      ui->advOutFFRescale->addItem(outText);

      // The code tracks the entry whose pixel count is closest to the kept output size. In the
      // example above, 1280x720 matches exactly with a difference of 0. On ties the earlier,
      // larger entry wins.
      const int64_t diff = std::llabs(static_cast<int64_t>(w) * h - static_cast<int64_t>(outCX) * outCY);
      if (diff < bestDiff) {
        bestDiff = diff;
        bestText = text;
      }
    }

    // If the aspect ratios differ by no more than 0.01, the old output text is kept. For example,
    // 1920x1080 against 1280x720 is 1.778 against 1.778. Otherwise the closest entry replaces it
    // and is marked changed, so SaveVideoSettings writes it.
    const float baseAspect = static_cast<float>(cx) / static_cast<float>(cy);
    const float outAspect = static_cast<float>(outCX) / static_cast<float>(outCY);
    const bool closeAspect = std::fabs(baseAspect - outAspect) <= 0.01f;

    ui->outputResolution->lineEdit()->setText(closeAspect ? oldOutputRes : bestText);
    if (!closeAspect) {
      ui->outputResolution->setProperty("changed", QVariant(true));
      videoChanged = true;
    }
  }

  const QString base = ResText(cx, cy);
  // A rescale text that was empty falls back to the base size.
  if (advRescale.isEmpty()) advRescale = base;
  if (advRecRescale.isEmpty()) advRecRescale = base;
  if (advFFRescale.isEmpty()) advFFRescale = base;
  ui->advOutRescale->lineEdit()->setText(advRescale);
  ui->advOutRecRescale->lineEdit()->setText(advRecRescale);
  ui->advOutFFRescale->lineEdit()->setText(advFFRescale);
}

bool OBSBasicSettings::CheckResolutionTexts() {
  // Both texts must parse. The cx and cy values are overwritten and only serve as scratch space.
  uint32_t cx = 0, cy = 0;
  const bool valid = ParseResolution(ui->baseResolution->currentText().toUtf8().constData(), cx, cy) &&
                     ParseResolution(ui->outputResolution->currentText().toUtf8().constData(), cx, cy);
  if (!valid) {
    ui->videoMsg->setText(WidgetsText("Basic.Settings.Video.InvalidResolution"));
    return false;
  }
  ui->videoMsg->clear();
  return true;
}

void OBSBasicSettings::on_baseResolution_editTextChanged(const QString& text) {
  // The downscale lists are rebuilt only when both texts are valid and the new base text parses.
  if (loading || !CheckResolutionTexts()) return;
  uint32_t cx = 0, cy = 0;
  if (ParseResolution(text.toUtf8().constData(), cx, cy)) ResetDownscales(cx, cy);
}

void OBSBasicSettings::on_outputResolution_editTextChanged(const QString& text) {
  if (loading) return;
  uint32_t cx = 0, cy = 0;
  // The output edit only updates the kept size, using ScanResolutionPrefix rather than
  // ParseResolution. A zero width or height is ignored.
  if (ScanResolutionPrefix(text.toUtf8().constData(), cx, cy) && cx && cy) {
    keptOutputCX = cx;
    keptOutputCY = cy;
  }
}

void OBSBasicSettings::LoadFPSData() {
  config_t* config = mainWindow->Config();
  const char* fpsCommon = config_get_string(config, "Video", "FPSCommon");
  const int index = ui->fpsCommon->findText(QString::fromUtf8(fpsCommon ? fpsCommon : ""), Qt::MatchExactly);
  // A missing or unmatched FPSCommon value selects index 3.
  ui->fpsCommon->setCurrentIndex(fpsCommon && index >= 0 ? index : 3);

  // Config values are capped at the int maximum before they reach the int-valued spin boxes.
  const auto clampInt = [](uint64_t value) { return static_cast<int>(std::min<uint64_t>(value, 0x7FFFFFFF)); };
  ui->fpsInteger->setValue(clampInt(config_get_uint(config, "Video", "FPSInt")));
  ui->fpsNumerator->setValue(clampInt(config_get_uint(config, "Video", "FPSNum")));
  ui->fpsDenominator->setValue(clampInt(config_get_uint(config, "Video", "FPSDen")));

  const uint64_t type = config_get_uint(config, "Video", "FPSType");
  // An FPSType outside 0–2 falls back to 0. The fpsTypes stacked page follows that index.
  ui->fpsType->setCurrentIndex(type < 3 ? static_cast<int>(type) : 0);
  ui->fpsTypes->setCurrentIndex(ui->fpsType->currentIndex());
}

void OBSBasicSettings::LoadDownscaleFilters() {
  ui->downscaleFilter->clear();
  ui->downscaleFilter->addItem(WidgetsText("Basic.Settings.Video.DownscaleFilter.Bilinear"), "bilinear");
  ui->downscaleFilter->addItem(WidgetsText("Basic.Settings.Video.DownscaleFilter.Bicubic"), "bicubic");
  ui->downscaleFilter->addItem(WidgetsText("Basic.Settings.Video.DownscaleFilter.Lanczos"), "lanczos");

  // The ScaleType value is matched case-insensitively. Anything other than bilinear or lanczos,
  // including a missing value, selects bicubic.
  const QString scale = QString::fromUtf8(config_get_string(mainWindow->Config(), "Video", "ScaleType"));
  if (scale.compare("bilinear", Qt::CaseInsensitive) == 0)
    ui->downscaleFilter->setCurrentIndex(0);
  else if (scale.compare("lanczos", Qt::CaseInsensitive) == 0)
    ui->downscaleFilter->setCurrentIndex(2);
  else
    ui->downscaleFilter->setCurrentIndex(1);
}

void OBSBasicSettings::SaveVideoSettings() {
  config_t* config = mainWindow->Config();
  uint32_t cx = 0, cy = 0;
  // Resolutions are written only when the combo is marked changed and its text parses, so text
  // that does not parse leaves the stored size alone.
  if (Changed(ui->baseResolution) &&
      ParseResolution(ui->baseResolution->currentText().toUtf8().constData(), cx, cy)) {
    config_set_uint(config, "Video", "BaseCX", cx);
    config_set_uint(config, "Video", "BaseCY", cy);
  }
  if (Changed(ui->outputResolution) &&
      ParseResolution(ui->outputResolution->currentText().toUtf8().constData(), cx, cy)) {
    config_set_uint(config, "Video", "OutputCX", cx);
    config_set_uint(config, "Video", "OutputCY", cy);
  }
  if (Changed(ui->fpsType)) config_set_uint(config, "Video", "FPSType", ui->fpsType->currentIndex());
  SaveCombo(ui->fpsCommon, "Video", "FPSCommon");
  SaveSpinBox(ui->fpsInteger, "Video", "FPSInt");
  SaveSpinBox(ui->fpsNumerator, "Video", "FPSNum");
  SaveSpinBox(ui->fpsDenominator, "Video", "FPSDen");
  SaveComboData(ui->downscaleFilter, "Video", "ScaleType");
}
