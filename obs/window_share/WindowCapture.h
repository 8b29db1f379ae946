// The desktop's windows for screen sharing (X11): the shareable on-screen
// windows, a picture of one window and a picture of the main display.
// Pictures are taken only while the window picker is built.
// Thread: any one thread at a time (one X connection of its own, guarded).
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

#include "WindowInfo.h"

// The on-screen top-level windows a user may share, sorted by owner name,
// owner pid, window name and window id. Untitled windows only with
// `include_untitled`. Empty where there is no X11 display (Wayland).
std::vector<CocoaWindowItem> EnumerateCocoaWindows(bool include_untitled);

// The window alone at its own size, even where other windows cover it
// (Composite); a null image for the id 0, a window that is gone or any
// other X error.
QImage GetImageFromWindow(int64_t window_id);

// The primary screen; a null image without an X11 display.
QImage GetScreenCapture();
