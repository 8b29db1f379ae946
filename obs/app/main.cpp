#include "run-modes.h"

// The full main window lives in its own library (obs/main_window).
void InstallBasicMainWindow();
// Start-up usage events go to the host through the host-link reporter.
void InstallStartupReporter();

int main(int argc, char** argv) {
  InstallBasicMainWindow();
  InstallStartupReporter();
  return StudioMain(argc, argv);
}
