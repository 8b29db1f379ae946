// Pellum Drive: opens cloud-drive documents in their default editor for the
// main application and reports when editing has ended.
#include <QCoreApplication>

#include <csignal>

#include "AppDelegate.h"

int main(int argc, char** argv) {
  // Signals the helper handles on its event loop must be blocked before any
  // thread starts, so that every thread inherits the mask.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  QCoreApplication app(argc, argv);
  AppDelegate delegate(app);
  if (!delegate.applicationDidFinishLaunching(app.arguments())) return 0;
  const int rc = app.exec();
  delegate.applicationWillTerminate();
  return rc;
}
