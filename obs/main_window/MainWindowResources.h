// Registers the main window's compiled-in images (":/res/images/..."); safe
// to call any number of times (the static library's initialiser is not
// guaranteed to be linked in).
#pragma once

void EnsureMainWindowResources();
