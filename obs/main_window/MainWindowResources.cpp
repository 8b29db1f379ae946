#include "MainWindowResources.h"

#include "StudioImages.h"

// The main window's pictures are the studio's generated images.
void EnsureMainWindowResources() { InitStudioImages(); }
