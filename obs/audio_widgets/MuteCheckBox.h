// The check box class of the mute controls (its own class name for style sheets).
// UI thread only.
#pragma once

#include <QCheckBox>

class MuteCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit MuteCheckBox(QWidget* parent = nullptr) : QCheckBox(parent) {}
  MuteCheckBox(const MuteCheckBox&) = delete;
  MuteCheckBox& operator=(const MuteCheckBox&) = delete;
};
