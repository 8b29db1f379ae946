// XCB helpers shared by the screen and window capture sources. All functions
// use only the connection they are given; call them from the thread that owns
// that connection.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sorvi_plugins {

struct XcbMonitor {
  std::string name;
  int16_t x, y;
  uint16_t width, height;
};

struct XcbWindow {
  uint32_t id;
  std::string title;
  std::string owner;
};

xcb_screen_t* XcbDefaultScreen(xcb_connection_t* conn, int screen_num);

// Monitors from RandR, left to right; the whole screen when RandR has none.
std::vector<XcbMonitor> ListXcbMonitors(xcb_connection_t* conn, xcb_screen_t* screen);

// Top-level application windows: the window manager's client list, or, with
// no window manager, the root's viewable children. Sorted by owner, title, id.
std::vector<XcbWindow> ListXcbWindows(xcb_connection_t* conn, xcb_screen_t* screen);

// Title and owner of one window (empty when unknown).
XcbWindow DescribeXcbWindow(xcb_connection_t* conn, uint32_t window);

// Blends the pointer image into a BGRA/BGRX picture whose top-left corner
// sits at (origin_x, origin_y) in root coordinates.
void DrawXcbCursor(xcb_connection_t* conn, uint8_t* bgra, uint32_t stride, uint32_t width, uint32_t height,
                   int origin_x, int origin_y);

}  // namespace sorvi_plugins
