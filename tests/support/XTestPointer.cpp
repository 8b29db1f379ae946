#include "support/XTestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

void FakeLeftDrag(QPoint from, QPoint to) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy)
    return;
  auto step = [dpy](int ms) {
    XFlush(dpy);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  XTestFakeMotionEvent(dpy, -1, from.x(), from.y(), 0);
  step(150);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  step(100);
  for (int i = 1; i <= 10; ++i) {
    XTestFakeMotionEvent(dpy, -1, from.x() + (to.x() - from.x()) * i / 10,
                         from.y() + (to.y() - from.y()) * i / 10, 0);
    step(40);
  }
  step(200);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  step(50);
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
