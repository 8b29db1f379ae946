// A check box drawn as an eye picture tinted with the text colour. UI thread only.
#pragma once

#include <QCheckBox>
#include <QPixmap>

class VisibilityCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit VisibilityCheckBox(QWidget* parent = nullptr);
  VisibilityCheckBox(const VisibilityCheckBox&) = delete;
  VisibilityCheckBox& operator=(const VisibilityCheckBox&) = delete;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap checkedImage;
  QPixmap uncheckedImage;
};
