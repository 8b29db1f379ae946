#include "OBSMainWindow.h"
#include "window-basic-main.h"

void InstallBasicMainWindow() {
  OBSMainWindow::SetFactory([] { return static_cast<OBSMainWindow*>(new OBSBasic()); });
}
