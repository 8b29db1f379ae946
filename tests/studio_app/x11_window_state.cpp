/*
 * Counts the _NET_WM_STATE add requests for the above state that windows receive. The constructor
 * opens its own display connection and watches the root window's substructure. AboveAdded drains
 * the events queued since the last call into a list kept for the object's lifetime, then counts
 * the matching entries; without a display it returns -1.
 */
#include "x11_window_state.h"

#include "X11Stacking.h"

#include <X11/Xlib.h>

#include <utility>

struct WmStateRequests::State {
  Display* display = nullptr;
  Atom state = 0, above = 0;
  std::vector<std::pair<unsigned long, long>> added;  // (window, atom) of every add request
};

WmStateRequests::WmStateRequests() : state_(new State) {
  state_->display = XOpenDisplay(nullptr);
  if (!state_->display) return;
  state_->state = XInternAtom(state_->display, "_NET_WM_STATE", False);
  state_->above = XInternAtom(state_->display, "_NET_WM_STATE_ABOVE", False);
  XSelectInput(state_->display, DefaultRootWindow(state_->display), SubstructureNotifyMask);
  XSync(state_->display, False);
}

WmStateRequests::~WmStateRequests() {
  if (state_->display) XCloseDisplay(state_->display);
}

int WmStateRequests::AboveAdded(unsigned long window) {
  if (!state_->display) return -1;
  x11_test::SyncX();
  // The server has sent every event of the application's requests before it
  // answers this round trip.
  XSync(state_->display, False);
  while (XPending(state_->display)) {
    XEvent event;
    XNextEvent(state_->display, &event);
    // Only add requests (data.l[0] == 1) are kept; l[1] and l[2] are the two state atoms, and zero
    // means unused.
    if (event.type != ClientMessage || event.xclient.message_type != state_->state || event.xclient.data.l[0] != 1)
      continue;
    for (int i = 1; i <= 2; ++i)
      if (event.xclient.data.l[i]) state_->added.emplace_back(event.xclient.window, event.xclient.data.l[i]);
  }
  int n = 0;
  for (const auto& [w, atom] : state_->added)
    if (w == window && atom == static_cast<long>(state_->above)) ++n;
  return n;
}
