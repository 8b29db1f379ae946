// The floating audio mixer of the live session: a frameless, always-on-top
// dialog holding one compact volume row per audio source of the scene. It is
// opened beside the volume button or below the hover bar's microphone button
// and hides itself as soon as another window is activated.
// Thread: UI thread only.
#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

class QVBoxLayout;
class Ui_HoverMixer;

class HoverMixerWidget : public QDialog {
  Q_OBJECT

 public:
  explicit HoverMixerWidget(QWidget* parent = nullptr);
  ~HoverMixerWidget() override;
  HoverMixerWidget(const HoverMixerWidget&) = delete;
  HoverMixerWidget& operator=(const HoverMixerWidget&) = delete;

  void SetOBSBasic(QWidget* window) { mainWindow = window; }
  void SetMainWindow(QWidget* window) { SetOBSBasic(window); }
  QWidget* MainWindow() const { return mainWindow; }
  // Appends a volume row to the list of `volumeWidgets`; the list owns it.
  void AddWidget2Layout(QWidget* widget);
  QVBoxLayout* ListLayout() const;
  Ui_HoverMixer* Form() const { return ui.get(); }

  // Centred on x, bottom row 6 px above y, kept inside the screen at the
  // right edge; then activated.
  void ShowAt(int x, int y);
  void ShowAt_topleft(int x, int y);

 public slots:
  void on_audioMixerBtn_clicked();

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  std::unique_ptr<Ui_HoverMixer> ui;
  QPointer<QWidget> mainWindow;
};
