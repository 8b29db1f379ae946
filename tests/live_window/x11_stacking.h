// The X server's top-level windows, bottom to top (kept apart from Xlib's
// names, which clash with the harness's).
#pragma once

#include <vector>

std::vector<unsigned long> X11Stacking();
