// The live-mode picker: camera (0), screen (1) or professional (2). Picking
// closes it and switches the main window to the mode, starting libobs and
// the main window first when they do not exist yet.
// Thread: main thread only.
#pragma once

#include <QWidget>

class QPushButton;

class SelectLiveMode : public QWidget {
  Q_OBJECT

 public:
  explicit SelectLiveMode(QWidget* parent = nullptr);
  SelectLiveMode(const SelectLiveMode&) = delete;
  SelectLiveMode& operator=(const SelectLiveMode&) = delete;

  void BringToTop();
  // The same as clicking the mode's button.
  void Pick(int mode);

 private:
  QPushButton* buttons_[3] = {};
};
