// A scroll area that scrolls vertically only: its content is never wider
// than the viewport. UI thread only.
#pragma once

#include <QScrollArea>

class VScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  explicit VScrollArea(QWidget* parent = nullptr);
  VScrollArea(const VScrollArea&) = delete;
  VScrollArea& operator=(const VScrollArea&) = delete;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};
