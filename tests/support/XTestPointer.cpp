#include "support/XTestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

void FakeLeftDrag(QPoint from, QPoint to) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy)
    return;
  // The application's drag loop owns the drag selection while it runs; the
  // button goes up only once it does (a drag that starts after the release
  // finds no button held and ends at once).
  const Atom dragSelection = XInternAtom(dpy, "XdndSelection", False);
  XSetSelectionOwner(dpy, dragSelection, None, CurrentTime);
  auto moveTo = [&](int i) {
    XTestFakeMotionEvent(dpy, -1, from.x() + (to.x() - from.x()) * i / 10, from.y() + (to.y() - from.y()) * i / 10,
                         0);
    XSync(dpy, False);
  };
  auto dragging = [&] { return XGetSelectionOwner(dpy, dragSelection) != None; };
  XTestFakeMotionEvent(dpy, -1, from.x(), from.y(), 0);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  XSync(dpy, False);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int i = 1;
  for (; i <= 10 && !dragging(); ++i) moveTo(i);
  while (!dragging() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (; i <= 10; ++i) moveTo(i);
  moveTo(10);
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
