#include "run-modes.h"

// The full main window lives in its own library (obs/main_window).
void InstallBasicMainWindow();

int main(int argc, char** argv) {
  InstallBasicMainWindow();
  return StudioMain(argc, argv);
}
