// The X server's real pointer, driven through XTest on a connection of its
// own: moves and button presses reach the application as a user's would
// (enter, leave, motion, implicit grabs). Each call returns once the server
// has taken the request; the caller then runs its event loop until the
// effect shows.
#pragma once

#include <QPoint>

class XTestPointer {
 public:
  XTestPointer();
  ~XTestPointer();
  XTestPointer(const XTestPointer&) = delete;
  XTestPointer& operator=(const XTestPointer&) = delete;

  bool ok() const { return display_ != nullptr; }
  void MoveTo(QPoint global);
  void Press();
  void Release();

 private:
  void* display_ = nullptr;
};
