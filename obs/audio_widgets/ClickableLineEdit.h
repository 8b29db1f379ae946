// A line edit that reports left-button releases. UI thread only.
#pragma once

#include <QLineEdit>

class ClickableLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit ClickableLineEdit(QWidget* parent = nullptr);
  ClickableLineEdit(const ClickableLineEdit&) = delete;
  ClickableLineEdit& operator=(const ClickableLineEdit&) = delete;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};
