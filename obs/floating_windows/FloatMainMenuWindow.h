// The top-level window of the hover bar and of the zoom layer: frameless,
// above other windows, kept out of the task bar; it may take the keyboard
// focus but never becomes the application's main window.
// Thread: UI thread only.
#pragma once

#include <QWidget>

class FloatMainMenuWindow : public QWidget {
  Q_OBJECT

 public:
  explicit FloatMainMenuWindow(bool transparent);
  FloatMainMenuWindow(const FloatMainMenuWindow&) = delete;
  FloatMainMenuWindow& operator=(const FloatMainMenuWindow&) = delete;

  void setContentCornerRadius(double radius);
  double ContentCornerRadius() const { return cornerRadius; }
  // Orders the window to the front and gives it the focus.
  void OrderFrontAsKey();

 private:
  double cornerRadius = 0.0;
};
