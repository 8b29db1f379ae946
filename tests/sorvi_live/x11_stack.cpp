/*
 * Copies the root window's children, in the order XQueryTree returns them, into a vector and frees
 * Xlib's buffer; a missing display or a failed query gives an empty vector. SyncX calls XSync
 * without discarding queued events.
 */
#include "x11_stack.h"

#include <QX11Info>

#include <X11/Xlib.h>

namespace sorvi_live_test {

std::vector<unsigned long> StackingOrder() {
  std::vector<unsigned long> out;
  Display* d = QX11Info::display();
  if (!d) return out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) out.push_back(children[i]);
  if (children) XFree(children);
  return out;
}

void SyncX() {
  if (Display* d = QX11Info::display()) XSync(d, False);
}

}  // namespace sorvi_live_test
