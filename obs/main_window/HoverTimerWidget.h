// The 3-2-1 countdown before a live is created: a round translucent badge.
// The third tick asks the main window to create the live and stops.
// Thread: UI thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QTimer;
class Ui_HoverTimer;

class HoverTimerWidget : public QMainWindow {
  Q_OBJECT

 public:
  explicit HoverTimerWidget(QWidget* parent = nullptr);
  ~HoverTimerWidget() override;
  HoverTimerWidget(const HoverTimerWidget&) = delete;
  HoverTimerWidget& operator=(const HoverTimerWidget&) = delete;

  void SetOBSBasic(QWidget* window) { mainWindow = window; }
  void ShowAt(int x, int y);
  Ui_HoverTimer* Form() const { return ui.get(); }
  QTimer* Timer() const { return timer; }

 public slots:
  void OnSecondTimeOut();

 private:
  std::unique_ptr<Ui_HoverTimer> ui;
  QPointer<QWidget> mainWindow;
  int tickCount = 0;
  QTimer* timer = nullptr;
};
