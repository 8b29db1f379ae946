// A list that reports when it gains keyboard focus. UI thread only.
#pragma once

#include <QListWidget>

class FocusList : public QListWidget {
  Q_OBJECT

 public:
  explicit FocusList(QWidget* parent = nullptr);
  FocusList(const FocusList&) = delete;
  FocusList& operator=(const FocusList&) = delete;

 signals:
  void GotFocus();

 protected:
  void focusInEvent(QFocusEvent* event) override;
};
