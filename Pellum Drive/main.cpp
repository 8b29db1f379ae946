// Pellum Drive: opens cloud-drive documents in their default editor for the
// main application and reports when editing has ended.
#include <QCoreApplication>

#include "AppDelegate.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  AppDelegate delegate(app);
  if (!delegate.applicationDidFinishLaunching(app.arguments())) return 0;
  const int rc = app.exec();
  delegate.applicationWillTerminate();
  return rc;
}
