// The live-mode picker: camera (0), screen (1) or professional (2). Picking
// closes it and switches the main window to the mode, starting libobs and
// the main window first when they do not exist yet. It can be dragged by its
// content unless it is window-modal.
// Thread: main thread only.
#pragma once

#include <QMainWindow>
#include <QPoint>

#include <memory>

class QPushButton;
class Ui_SelectLiveMode;

class SelectLiveMode : public QMainWindow {
  Q_OBJECT

 public:
  explicit SelectLiveMode(QWidget* parent = nullptr);
  ~SelectLiveMode() override;
  SelectLiveMode(const SelectLiveMode&) = delete;
  SelectLiveMode& operator=(const SelectLiveMode&) = delete;

  void BringToTop();
  // The same as clicking the mode's button.
  void Pick(int mode);
  Ui_SelectLiveMode* Form() const { return ui.get(); }

 private slots:
  void on_cameraMode_clicked();
  void on_screenMode_clicked();
  void on_professionMode_clicked();
  void on_closeButton_clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<Ui_SelectLiveMode> ui;
  QPoint pressPos;
};
