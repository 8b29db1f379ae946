// Drives the X server's real pointer (XTest) for drags that must pass
// through the window system, e.g. QDrag's own loop.
#pragma once

#include <QPoint>

#include <functional>

// On its own X connection: move to `from`, press button 1, move to `to` in
// steps, then keep the pointer moving there until `dragging` says the
// widget sees the drag (a drag-move event; at most 30 s) and release. Call
// it from a helper thread while the UI thread runs its event loop;
// `dragging` is called on the helper thread.
void FakeLeftDrag(QPoint from, QPoint to, const std::function<bool()>& dragging);

// On its own X connection: move to `at`, press and release button 1. The
// events go through the X server, so input shapes and stacking decide which
// window gets them. Returns at once (the caller waits for the effect).
void FakeLeftClick(QPoint at);

// Single steps on their own X connection, for tests that wait for each
// step's effect: move the pointer to `at`; press or release button 1.
void FakePointerMotion(QPoint at);
void FakeLeftButton(bool down);
// Presses and releases the key of `keysym` (an X keysym, e.g. 0xff1b for
// Escape) on its own X connection; the window with the input focus gets it.
void FakeKeyTap(unsigned long keysym);
