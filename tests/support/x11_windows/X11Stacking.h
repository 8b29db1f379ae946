// The X server's stacking order as the test application's own connection
// sees it (kept apart from Xlib's names, which clash with Qt's and the tests').
#pragma once

#include <vector>

namespace x11_test {
// Flushes the application's X connection and waits until the server has
// handled everything it sent.
void SyncX();
// The root window's children, bottom to top, after SyncX.
std::vector<unsigned long> StackingOrder();
}  // namespace x11_test
