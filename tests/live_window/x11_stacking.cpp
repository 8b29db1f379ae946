/*
 * Lists the root window's children through a short-lived display connection, copying them before
 * Xlib's list is freed; with no display the list is empty.
 */
#include "x11_stacking.h"

#include <X11/Xlib.h>

std::vector<unsigned long> X11Stacking() {
  Display* d = XOpenDisplay(nullptr);
  std::vector<unsigned long> out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (d && XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    out.assign(children, children + count);
    XFree(children);
  }
  if (d) XCloseDisplay(d);
  return out;
}
