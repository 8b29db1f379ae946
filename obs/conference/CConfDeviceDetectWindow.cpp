/*
 * A dialog for checking the camera, microphone and speaker, with a live camera preview, a
 * microphone level bar and a speaker test sound. UpdateDeviceInfo fills the three combos from
 * CConferenceManager and starts the preview with the selected camera. Changes the user makes in
 * the combos and the mirror box go back to the manager. These are guarded by updating_, so
 * refilling the combos does not echo back as new selections. The level bar is polled by a timer
 * that runs only while the dialog is visible. Either button hides the dialog and stops the
 * preview.
 */
#include "CConfDeviceDetectWindow.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QListView>
#include <QShowEvent>
#include <QTimer>

#include <vector>

#include "CConfView.h"
#include "CConferenceManager.h"
#include "ConfResources.h"
#include "IconFontHelper.h"
#include "StudioImages.h"
#include "platform.h"
#include "ui_CConfDeviceDetectWindow.h"

namespace {

constexpr ushort kAlertGlyph = 0xEBBC;
constexpr ushort kSpeakerGlyph = 0xE6BC;

QString Text(const char* key) { return QString::fromStdString(ConfText(key)); }

}  // namespace

CConfDeviceDetectWindow::CConfDeviceDetectWindow(QWidget* parent) : QDialog(parent) {
  EnsureConferenceResources();
  InitStudioImages();
  // The window has no frame and a translucent background, so the form's own styling draws the
  // whole dialog.
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  ui_ = new Ui::ConfDeviceDetect;
  ui_->setupUi(this);

  IconFontHelper& icons = IconFontHelper::instance();
  icons.SetIcon(ui_->labelCameraAlert, QChar(kAlertGlyph), 14);
  icons.SetIcon(ui_->labelMicAlert, QChar(kAlertGlyph), 14);
  icons.SetIcon(ui_->labelSpeakerAlert, QChar(kAlertGlyph), 14);
  icons.SetIcon(ui_->labelSpeakerIcon, QChar(kSpeakerGlyph), 18);
  // The alerts and notices start hidden; UpdateDeviceInfo shows them for each device kind whose
  // list is empty.
  for (QWidget* w : {static_cast<QWidget*>(ui_->labelCameraAlert), static_cast<QWidget*>(ui_->labelNoCamera),
                     static_cast<QWidget*>(ui_->labelMicAlert), static_cast<QWidget*>(ui_->labelNoMic),
                     static_cast<QWidget*>(ui_->labelSpeakerAlert), static_cast<QWidget*>(ui_->labelNoSpeaker)})
    w->hide();
  SetComboxStyleSheet(ui_->comboCamera);
  SetComboxStyleSheet(ui_->comboMic);
  SetComboxStyleSheet(ui_->comboSpeaker);

  // Started in showEvent and stopped in hideEvent, so the microphone level is only read while the
  // dialog is on screen.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &CConfDeviceDetectWindow::OnTimer);

  // The layout sits on the preview label and centres the CConfView inside it with no margins.
  auto* layout = new QHBoxLayout(ui_->labelCameraPreview);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  preview_ = new CConfView(ui_->labelCameraPreview, DevicePreview);
  layout->addWidget(preview_, 0, Qt::AlignCenter);
  // The initial size is taken from the label as it is at construction, before any later resize.
  preview_->UpdateSizeChange(ui_->labelCameraPreview->width(), ui_->labelCameraPreview->height());
}

// Only ui_ needs deleting; the timer, layout and preview have Qt parents that own them.
CConfDeviceDetectWindow::~CConfDeviceDetectWindow() { delete ui_; }

std::string CConfDeviceDetectWindow::SpeakerTestSoundPath() {
  return GetResourcePath() + "/data/conf_res/speakertest.wav";
}

void CConfDeviceDetectWindow::SetComboxStyleSheet(QComboBox* combo) {
  combo->setView(new QListView(combo));
  combo->setStyleSheet(
      "QComboBox {font-size: 14px; color: rgba(255,255,255,0.72); background-color: rgba(255,255,255,0.04);"
      " border: 1px solid rgba(255,255,255,0.12); border-radius: 3px; padding-left: 8px;}"
      "QComboBox:disabled {color: rgba(255,255,255,0.40);}"
      "QComboBox::drop-down {subcontrol-origin: padding; subcontrol-position: top right; width: 26px; border: none;}"
      "QComboBox::down-arrow {image: url(:/res/images/new/icon_dropdown.png);}"
      "QComboBox QAbstractItemView {outline: none; border: none; background-color: rgba(255,255,255,0.28);}"
      "QComboBox QAbstractItemView::item {min-height: 28px; color: rgba(0,0,0,0.72);"
      " background-color: rgba(255,255,255,0.28);}"
      "QComboBox QAbstractItemView::item:selected {background-color: #3296FA;}");
}

void CConfDeviceDetectWindow::UpdateDeviceInfo() {
  // clear, addItem and setCurrentIndex below all emit currentIndexChanged. With this flag set,
  // SelectCurrent ignores those signals instead of sending them to the manager.
  updating_ = true;
  CConferenceManager* mgr = CConferenceManager::instance();
  ui_->comboCamera->ensurePolished();
  const QFontMetrics metrics(ui_->comboCamera->font());
  // Names are elided to the combo's width minus the drop-down area, so a long device name ends in
  // an ellipsis rather than running under the arrow.
  const int elide_width = ui_->comboCamera->width() - kDropDownWidth;

  struct Kind {
    ConfDeviceType type;
    QComboBox* combo;
    QWidget* alert;
    QWidget* notice;
    const char* no_device_key;
  };
  const Kind kinds[] = {
      {CONF_DEVICE_CAMERA, ui_->comboCamera, ui_->labelCameraAlert, ui_->labelNoCamera, "Conf.DeviceDetect.NoCamera"},
      {CONF_DEVICE_MICROPHONE, ui_->comboMic, ui_->labelMicAlert, ui_->labelNoMic, "Conf.DeviceDetect.NoMic"},
      {CONF_DEVICE_SPEAKER, ui_->comboSpeaker, ui_->labelSpeakerAlert, ui_->labelNoSpeaker,
       "Conf.DeviceDetect.NoSpeaker"},
  };
  for (const Kind& kind : kinds) {
    const std::vector<ConfDeviceInfo> devices = mgr->GetLocalDeviceList(kind.type);
    kind.combo->clear();
    if (devices.empty()) {
      kind.alert->show();
      kind.notice->show();
      // The placeholder's data is an empty string, so with no camera the preview is started with
      // an empty device id.
      kind.combo->addItem(Text(kind.no_device_key), QString());
      kind.combo->setEnabled(false);
    } else {
      kind.alert->hide();
      kind.notice->hide();
      kind.combo->setEnabled(true);
      for (const auto& device : devices) {
        kind.combo->addItem(metrics.elidedText(QString::fromStdString(device.name), Qt::ElideRight, elide_width),
                            QString::fromStdString(device.id));
        // Adding the first item to an empty combo already makes it current. A device flagged
        // select moves the choice, and the last flagged device wins.
        if (device.select) kind.combo->setCurrentIndex(kind.combo->count() - 1);
      }
    }
    // The notice's own flag: the window may be filled before it is shown.
    if (kind.type == CONF_DEVICE_CAMERA) preview_->setVisible(ui_->labelNoCamera->isHidden());
  }

  const bool mirror = mgr->IsCameraMirror();
  ui_->checkboxMirror->setChecked(mirror);
  ui_->okBtn->setText(Text("Done"));
  updating_ = false;
  // Started after updating_ is cleared, with the camera left selected by the loop above.
  mgr->StartCameraPreview(ui_->comboCamera->currentData(Qt::UserRole).toString().toStdString(), GetPreviewWId(),
                          mirror);
}

// Null when there is no preview widget; the manager's preview calls receive that null.
IConfRenderView* CConfDeviceDetectWindow::GetPreviewWId() const { return preview_ ? preview_->GetViewWId() : nullptr; }

void CConfDeviceDetectWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  timer_->start(kLevelIntervalMs);
}

void CConfDeviceDetectWindow::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  timer_->stop();
}

// The level from the manager goes into the bar unchanged, so it must fit the progress bar's range.
void CConfDeviceDetectWindow::OnTimer() { ui_->progressMic->setValue(CConferenceManager::instance()->GetCurMicLevel()); }

void CConfDeviceDetectWindow::SelectCurrent(QComboBox* combo, int type) {
  // A refill in progress is not a user choice, so nothing is sent to the manager.
  if (updating_) return;
  CConferenceManager::instance()->SelectDevice(static_cast<ConfDeviceType>(type),
                                               combo->currentData(Qt::UserRole).toString().toStdString());
}

void CConfDeviceDetectWindow::on_comboCamera_currentIndexChanged(int) { SelectCurrent(ui_->comboCamera, 3); }

void CConfDeviceDetectWindow::on_comboMic_currentIndexChanged(int) { SelectCurrent(ui_->comboMic, 1); }

void CConfDeviceDetectWindow::on_comboSpeaker_currentIndexChanged(int) { SelectCurrent(ui_->comboSpeaker, 2); }

void CConfDeviceDetectWindow::on_checkboxMirror_clicked(bool checked) {
  if (updating_) return;
  CConferenceManager* mgr = CConferenceManager::instance();
  // The preview is restarted with the new flag, since StartCameraPreview takes the mirror setting
  // as an argument.
  mgr->MirrorCamera(checked);
  mgr->StartCameraPreview(ui_->comboCamera->currentData(Qt::UserRole).toString().toStdString(), GetPreviewWId(),
                          checked);
}

void CConfDeviceDetectWindow::on_btnTest_clicked() {
  // Each click starts the sound again; nothing stops it from here.
  CConferenceManager::instance()->StartPlayingAudioFile(SpeakerTestSoundPath(), FILE_FORMAT_WAV, 1, 48000);
}

void CConfDeviceDetectWindow::HideAndStopPreview() {
  hide();
  // The dialog is hidden first, which also stops the level timer through hideEvent; then the
  // camera preview is stopped.
  CConferenceManager::instance()->StopCameraPreview(GetPreviewWId());
}

void CConfDeviceDetectWindow::on_okBtn_clicked() {
  // Resets the button text to the same "Done" string that UpdateDeviceInfo sets.
  ui_->okBtn->setText(Text("Done"));
  HideAndStopPreview();
}

// Closing takes the same path as OK, so the preview is stopped however the dialog is dismissed.
void CConfDeviceDetectWindow::on_closeBtn_clicked() { HideAndStopPreview(); }
