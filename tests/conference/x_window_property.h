// Reads a window's properties through the X library, in a file of its own so
// that Xlib's macros stay out of the tests' Qt code.
#pragma once

#include <cstdint>
#include <string>

// A text property (8-bit format) of an X window of the application's
// display; empty when the window has none.
std::string WindowStringProperty(uint64_t window, const char* name);
