// The X server's stacking order of the root window's children, bottom to top.
#pragma once

#include <vector>

namespace sorvi_live_test {
std::vector<unsigned long> StackingOrder();
// Flushes the studio's X connection and waits until the server has handled it.
void SyncX();
}  // namespace sorvi_live_test
