// Reads what the X screen shows in a rectangle (global coordinates): libobs
// displays draw with OpenGL into their own native windows, so their picture
// is read back from the root window.
#pragma once

#include <QImage>
#include <QRect>

namespace pellum::live_test {
QImage GrabScreenRect(const QRect& global);
}
