// One shareable window as the desktop lists it, and one entry of the window
// picker (a window or the whole screen). Plain values.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

struct CocoaWindowItem {
  std::string owner_name;   // UTF-8
  std::string window_name;  // UTF-8, empty when the window has no title
  int64_t window_number = 0;
  int owner_pid = 0;
};

struct WindowInfo {
  QString display_text;
  int64_t window_id = 0;
  bool is_screen = false;
  std::string reserved;  // never set or read
  std::string owner_name;
  std::string window_name;
  int owner_pid = 0;
};
