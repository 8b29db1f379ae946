/*
 * Reads the server's top-level stacking order through the application's own X connection. It syncs
 * first, so requests the application already sent show in the answer.
 */
#include "X11Stacking.h"

#include <QX11Info>

#include <X11/Xlib.h>

namespace x11_test {

void SyncX() {
  if (Display* d = QX11Info::display()) XSync(d, False);
}

std::vector<unsigned long> StackingOrder() {
  std::vector<unsigned long> out;
  SyncX();
  Display* d = QX11Info::display();
  if (!d) return out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

}  // namespace x11_test
