#include "KivoMgr.h"
#include "OBSMainWindow.h"
#include "window-basic-main.h"

void InstallBasicMainWindow() {
  // Host notifications 14 and 16 reach the link-mic facade whatever window exists.
  KivoMgr::RegisterWithHostLink();
  OBSMainWindow::SetFactory([] { return static_cast<OBSMainWindow*>(new OBSBasic()); });
}
