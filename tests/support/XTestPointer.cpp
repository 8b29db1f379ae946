#include "support/XTestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

void FakeLeftDrag(QPoint from, QPoint to, const std::function<bool()>& dragging) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy)
    return;
  // The server keeps the order of the events; the application reads them in
  // that order whenever it gets to them.
  XTestFakeMotionEvent(dpy, -1, from.x(), from.y(), 0);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  for (int i = 1; i <= 10; ++i)
    XTestFakeMotionEvent(dpy, -1, from.x() + (to.x() - from.x()) * i / 10,
                         from.y() + (to.y() - from.y()) * i / 10, 0);
  XSync(dpy, False);
  // The drag's own loop starts on one of those moves; a release before it
  // runs would be an ordinary click. Small moves at the target until the
  // widget reports a drag-move, then the last move onto the target.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int wiggle = 1; !dragging() && std::chrono::steady_clock::now() < until; wiggle = -wiggle) {
    XTestFakeMotionEvent(dpy, -1, to.x() + wiggle, to.y(), 0);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XTestFakeMotionEvent(dpy, -1, to.x(), to.y(), 0);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

void FakeLeftClick(QPoint at) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy)
    return;
  XTestFakeMotionEvent(dpy, -1, at.x(), at.y(), 0);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

void FakePointerMotion(QPoint at) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy)
    return;
  XTestFakeMotionEvent(dpy, -1, at.x(), at.y(), 0);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

void FakeLeftButton(bool down) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy)
    return;
  XTestFakeButtonEvent(dpy, 1, down ? True : False, 0);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}

void FakeKeyTap(unsigned long keysym) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy)
    return;
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XTestFakeKeyEvent(dpy, code, False, 0);
  XSync(dpy, False);
  XCloseDisplay(dpy);
}
