// The live mode's main window in its minimal form: it brings libobs's audio
// and video up, loads the media modules and shows the live mode; the full
// studio window replaces it. Thread: main thread only.
#pragma once

#include "OBSMainWindow.h"

class QLabel;

class MinimalMainWindow : public OBSMainWindow {
  Q_OBJECT

 public:
  explicit MinimalMainWindow(QWidget* parent = nullptr);
  ~MinimalMainWindow() override;
  MinimalMainWindow(const MinimalMainWindow&) = delete;
  MinimalMainWindow& operator=(const MinimalMainWindow&) = delete;

  void OBSInit() override;
  void ChangeLiveMode(int mode) override;
  int GetLiveMode() const override { return liveMode_; }

 private:
  void UpdateStatus();

  QLabel* status_ = nullptr;
  int liveMode_ = 3;
  int modules_ = 0;
  QString videoText_;
};
