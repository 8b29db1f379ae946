// The window-state requests sent to the window manager, as the X server
// passes them on (kept apart from Xlib's names, which clash with Qt's and the
// test's).
#pragma once

#include <memory>
#include <vector>

// Records _NET_WM_STATE requests sent to the root window (as a window manager
// sees them) from its construction on, through a connection of its own.
class WmStateRequests {
 public:
  WmStateRequests();
  ~WmStateRequests();
  WmStateRequests(const WmStateRequests&) = delete;
  WmStateRequests& operator=(const WmStateRequests&) = delete;

  // How many requests asked to add _NET_WM_STATE_ABOVE to `window` (the
  // application's requests sent so far have all arrived).
  int AboveAdded(unsigned long window);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
