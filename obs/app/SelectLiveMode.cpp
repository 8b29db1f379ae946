/*
 * Builds the mode picker from its form and marks the running main window's mode. On a pick it
 * switches that window, or first starts the application through OBSInit when no main window exists
 * yet.
 */
#include "SelectLiveMode.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>

#include "OBSApp.h"
#include "OBSMainWindow.h"
#include "obs/base/switches.h"
#include "ui_SelectLiveMode.h"

SelectLiveMode::SelectLiveMode(QWidget* parent) : QMainWindow(parent), ui(new Ui_SelectLiveMode) {
  ui->setupUi(this);
  OBSApp* app = App();
  // Without an application, the key itself becomes the text.
  auto text = [app](const char* key) { return QString::fromUtf8(app ? app->GetString(key) : key); };
  setWindowTitle(text("Sorvi.SelectMode"));
  ui->label->setText(text("Sorvi.SelectMode"));
  ui->cameraMode->setText(text("Sorvi.CameraMode"));
  ui->cameraMode->setShortcut(QKeySequence("Ctrl+S"));
  ui->screenMode->setText(text("Sorvi.ScreenMode"));
  ui->professionMode->setText(text("Sorvi.ProfessionMode"));

  ui->titleWidget->hide();
  ui->labelWidget->hide();
  setFixedSize(530, 230);
  ui->centralwidget->setStyleSheet("QWidget#centralwidget {border: none; background-color:#F8F8F8;}");
  ui->label->setFont(QFont(QString::fromUtf8("微软雅黑"), 15));

  // Only modes 0 to 2 check a button; mode 3, before any choice, leaves all three unchecked.
  if (OBSMainWindow* window = app ? app->GetMainWindow() : nullptr) {
    QPushButton* buttons[3] = {ui->cameraMode, ui->screenMode, ui->professionMode};
    const int current = window->GetLiveMode();
    if (current >= 0 && current < 3) buttons[current]->setChecked(true);
  }
  // A link-mic guest offers the camera and the screen only.
  if (switches::HasSwitch(switches::kAsFans)) ui->professionMode->hide();
}

SelectLiveMode::~SelectLiveMode() = default;

void SelectLiveMode::BringToTop() {
  showNormal();
  raise();
  activateWindow();
  // Clears the minimized bit and keeps the other state flags, so a minimized picker comes back
  // restored and active.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
}

void SelectLiveMode::on_cameraMode_clicked() { Pick(0); }
void SelectLiveMode::on_screenMode_clicked() { Pick(1); }
void SelectLiveMode::on_professionMode_clicked() { Pick(2); }
void SelectLiveMode::on_closeButton_clicked() { close(); }

// Checks exactly the picked button, then closes the picker before switching or starting up.
void SelectLiveMode::Pick(int mode) {
  QPushButton* buttons[3] = {ui->cameraMode, ui->screenMode, ui->professionMode};
  for (int i = 0; i < 3; ++i) buttons[i]->setChecked(i == mode);
  close();
  OBSApp* app = App();
  if (!app) return;
  if (OBSMainWindow* window = app->GetMainWindow()) {
    window->ChangeLiveMode(mode);
    return;
  }
  // With no main window yet, OBSInit runs first. A thrown message text is logged and counts as a
  // failed start, and a failed start quits the application.
  bool started = false;
  try {
    started = app->OBSInit();
  } catch (const char* error) {
    blog(LOG_ERROR, "%s", error);
  }
  if (!started) {
    QCoreApplication::quit();
    return;
  }
  // The window is looked up again after OBSInit, since none existed before it.
  if (OBSMainWindow* window = app->GetMainWindow()) window->ChangeLiveMode(mode);
}

void SelectLiveMode::mousePressEvent(QMouseEvent* event) {
  // Remembers where in the window the press landed, so moves keep that point under the cursor.
  pressPos = event->localPos().toPoint();
  QMainWindow::mousePressEvent(event);
}

void SelectLiveMode::mouseMoveEvent(QMouseEvent* event) {
  if (windowModality() != Qt::WindowModal) move(event->globalPos() - pressPos);
  QMainWindow::mouseMoveEvent(event);
}
