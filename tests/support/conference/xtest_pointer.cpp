/*
 * Holds one X display connection for the object's lifetime and sends fake pointer events for
 * button 1 through it. Each call is followed by XSync, so it returns after the server has
 * processed the request. When the display could not be opened, every call does nothing.
 */
#include "xtest_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

XTestPointer::XTestPointer() : display_(XOpenDisplay(nullptr)) {}

XTestPointer::~XTestPointer() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void XTestPointer::MoveTo(QPoint global) {
  if (!display_) return;
  auto* dpy = static_cast<Display*>(display_);
  XTestFakeMotionEvent(dpy, -1, global.x(), global.y(), CurrentTime);
  XSync(dpy, False);
}

void XTestPointer::Press() {
  if (!display_) return;
  auto* dpy = static_cast<Display*>(display_);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XSync(dpy, False);
}

void XTestPointer::Release() {
  if (!display_) return;
  auto* dpy = static_cast<Display*>(display_);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XSync(dpy, False);
}
