/*
 * Creates the application's main window through a settable factory, or a MinimalMainWindow when
 * none is set, and hands monitoring notices to the log handler's record writer.
 */
#include "OBSMainWindow.h"

#include "MinimalMainWindow.h"
#include "log-handler.h"

namespace {
OBSMainWindow::Factory& FactorySlot() {
  static OBSMainWindow::Factory factory;
  return factory;
}
}  // namespace

void OBSMainWindow::SetFactory(Factory factory) { FactorySlot() = std::move(factory); }

OBSMainWindow* OBSMainWindow::Create() {
  // An unset or cleared factory is empty and falls through to the fallback window.
  if (FactorySlot()) return FactorySlot()();
  return new MinimalMainWindow();
}

void OBSMainWindow::NotifyMoniting(bool success, std::string errMsg, int errCode, std::string method) {
  WriteMonitoringRecord(success, errMsg, errCode, method);
}
