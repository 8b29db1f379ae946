// PellumPBHelper: copies the clipboard into the private backup pasteboard on
// the main application's request.
#include <QGuiApplication>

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
  QGuiApplication app(argc, argv);
  AppDelegate delegate(app);
  delegate.applicationDidFinishLaunching();
  const int rc = app.exec();
  delegate.applicationWillTerminate();
  return rc;
}
