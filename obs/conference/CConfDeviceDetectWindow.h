// The conference's device test window: the camera with a live preview and
// the mirror switch, the microphone with its level bar (read five times a
// second while the window is shown) and the speaker with a test sound. The
// devices come from the conference manager, which is told the user's
// choices. Thread: UI thread only (the level timer is a UI-thread timer).
#pragma once

#include <QDialog>

#include <string>

class CConfView;
class IConfRenderView;
class QComboBox;
class QHideEvent;
class QShowEvent;
class QTimer;

namespace Ui {
class ConfDeviceDetect;
}

class CConfDeviceDetectWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kLevelIntervalMs = 200;
  static constexpr int kDropDownWidth = 26;

  explicit CConfDeviceDetectWindow(QWidget* parent);
  ~CConfDeviceDetectWindow() override;

  CConfDeviceDetectWindow(const CConfDeviceDetectWindow&) = delete;
  CConfDeviceDetectWindow& operator=(const CConfDeviceDetectWindow&) = delete;

  // Fills the three device choices and starts the camera preview; called
  // each time the window is shown, after show.
  void UpdateDeviceInfo();
  IConfRenderView* GetPreviewWId() const;

  Ui::ConfDeviceDetect* Form() const { return ui_; }
  CConfView* PreviewTile() const { return preview_; }
  QTimer* LevelTimer() const { return timer_; }
  // The path of the test sound: the resource folder + /data/conf_res/speakertest.wav.
  static std::string SpeakerTestSoundPath();

 public slots:
  void OnTimer();
  void on_comboCamera_currentIndexChanged(int index);
  void on_comboMic_currentIndexChanged(int index);
  void on_comboSpeaker_currentIndexChanged(int index);
  void on_checkboxMirror_clicked(bool checked);
  void on_btnTest_clicked();
  void on_okBtn_clicked();
  void on_closeBtn_clicked();
  void SetComboxStyleSheet(QComboBox* combo);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void SelectCurrent(QComboBox* combo, int type);
  void HideAndStopPreview();

  Ui::ConfDeviceDetect* ui_ = nullptr;
  QTimer* timer_ = nullptr;
  bool updating_ = false;
  CConfView* preview_ = nullptr;
};
