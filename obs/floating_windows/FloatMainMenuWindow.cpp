#include "FloatMainMenuWindow.h"

FloatMainMenuWindow::FloatMainMenuWindow(bool transparent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  if (transparent) {
    // The zoom layer only draws marks over the shared screen: input goes
    // through to the windows below it.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setWindowFlag(Qt::WindowTransparentForInput, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
  } else {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
  }
}

void FloatMainMenuWindow::setContentCornerRadius(double radius) {
  cornerRadius = radius;
  setStyleSheet(QString("FloatMainMenuWindow { border-radius: %1px; }").arg(radius));
}

void FloatMainMenuWindow::OrderFrontAsKey() {
  show();
  raise();
  if (!testAttribute(Qt::WA_ShowWithoutActivating)) activateWindow();
}
