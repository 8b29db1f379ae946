/*
 * Queries an X server over XCB for screens, RandR monitors, top-level windows and the pointer
 * image. ListXcbWindows reads the window manager's client list, or the root's viewable children
 * when that list is empty. DescribeXcbWindow then names each window from its title and class
 * properties, falling back to the process name under /proc. Atoms are interned on every call.
 * DrawXcbCursor blends the XFIXES cursor image into a captured BGRA picture.
 */
#include "sources/x11_capture_util.h"

#include <xcb/randr.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <tuple>

namespace sorvi_plugins {
namespace {

// only_if_exists=1, so an unknown atom gives XCB_ATOM_NONE instead of being created. A failed
// request also gives NONE.
xcb_atom_t Atom(xcb_connection_t* conn, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, uint16_t(std::char_traits<char>::length(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return a;
}

// Reads at most 4096 32-bit units (16 KiB) of an 8-bit property of the given type. A missing
// property, or one with another type or format, gives an empty string.
std::string StringProperty(xcb_connection_t* conn, uint32_t window, xcb_atom_t prop, xcb_atom_t type) {
  if (prop == XCB_ATOM_NONE) return {};
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, prop, type, 0, 4096), nullptr);
  std::string out;
  if (r && r->format == 8)
    out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
  free(r);
  return out;
}

}  // namespace

// Steps through the setup's root screens to the given index, and returns nullptr when the index is
// past the end.
xcb_screen_t* XcbDefaultScreen(xcb_connection_t* conn, int screen_num) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
    if (i == screen_num) return it.data;
  return nullptr;
}

std::vector<XcbMonitor> ListXcbMonitors(xcb_connection_t* conn, xcb_screen_t* screen) {
  std::vector<XcbMonitor> out;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_randr_id);
  if (ext && ext->present) {
    xcb_randr_get_monitors_reply_t* r =
        xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, screen->root, 1), nullptr);
    if (r) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem; xcb_randr_monitor_info_next(&it)) {
        XcbMonitor m;
        xcb_get_atom_name_reply_t* n = xcb_get_atom_name_reply(conn, xcb_get_atom_name(conn, it.data->name), nullptr);
        if (n) m.name.assign(xcb_get_atom_name_name(n), size_t(xcb_get_atom_name_name_length(n)));
        free(n);
        m.x = it.data->x;
        m.y = it.data->y;
        m.width = it.data->width;
        m.height = it.data->height;
        out.push_back(m);
      }
      free(r);
    }
  }
  // Without RandR, or with no monitors reported, a single entry covers the whole root screen.
  if (out.empty()) out.push_back({"Screen", 0, 0, screen->width_in_pixels, screen->height_in_pixels});
  // Sorted by x, then y. For example, (0,1080) comes before (1920,0). The stable sort keeps
  // RandR's order for monitors at the same position.
  std::stable_sort(out.begin(), out.end(),
                   [](const XcbMonitor& a, const XcbMonitor& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
  return out;
}

XcbWindow DescribeXcbWindow(xcb_connection_t* conn, uint32_t window) {
  XcbWindow w{window, {}, {}};
  // The UTF-8 _NET_WM_NAME is tried first, then the older WM_NAME as STRING.
  w.title = StringProperty(conn, window, Atom(conn, "_NET_WM_NAME"), Atom(conn, "UTF8_STRING"));
  if (w.title.empty()) w.title = StringProperty(conn, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
  const std::string cls = StringProperty(conn, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  // WM_CLASS holds the instance and class names as two NUL-terminated strings, and the owner is
  // the second. "app\0App\0" gives "App". Without a second NUL, find returns npos and substr takes
  // the rest.
  const size_t nul = cls.find('\0');
  if (nul != std::string::npos && nul + 1 < cls.size()) w.owner = cls.substr(nul + 1, cls.find('\0', nul + 1) - nul - 1);
  // Without a class name, the owner is the process name read from /proc/<pid>/comm, using the pid
  // in _NET_WM_PID. If the file cannot be read, the owner stays empty.
  if (w.owner.empty()) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, window, Atom(conn, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4) {
      const uint32_t pid = *static_cast<uint32_t*>(xcb_get_property_value(r));
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::getline(comm, w.owner);
    }
    free(r);
  }
  return w;
}

std::vector<XcbWindow> ListXcbWindows(xcb_connection_t* conn, xcb_screen_t* screen) {
  std::vector<uint32_t> ids;
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, screen->root, Atom(conn, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
      nullptr);
  if (r && r->format == 32) {
    const auto* v = static_cast<uint32_t*>(xcb_get_property_value(r));
    // The value length is counted in elements of the 32-bit format. Dividing it by four keeps only
    // the first quarter of the ids.
    ids.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  free(r);
  // With no client list, the root's children are used when they are viewable, input-output and not
  // override-redirect.
  if (ids.empty()) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, screen->root), nullptr);
    if (tree) {
      const xcb_window_t* kids = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, kids[i]), nullptr);
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
            !a->override_redirect)
          ids.push_back(kids[i]);
        free(a);
      }
      free(tree);
    }
  }
  std::vector<XcbWindow> out;
  for (uint32_t id : ids) {
    XcbWindow w = DescribeXcbWindow(conn, id);
    // Windows with neither title nor owner are left out. Resolve could not find them again by
    // name.
    if (w.title.empty() && w.owner.empty()) continue;
    out.push_back(std::move(w));
  }
  // Equal owners and titles are ordered by id, so the order is deterministic. Resolve takes the
  // first match in this order.
  std::sort(out.begin(), out.end(), [](const XcbWindow& a, const XcbWindow& b) {
    return std::tie(a.owner, a.title, a.id) < std::tie(b.owner, b.title, b.id);
  });
  return out;
}

void DrawXcbCursor(xcb_connection_t* conn, uint8_t* bgra, uint32_t stride, uint32_t width, uint32_t height,
                   int origin_x, int origin_y) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_xfixes_id);
  if (!ext || !ext->present) return;
  // The XFIXES version is negotiated once per thread, before the first cursor image request.
  static thread_local bool version_done = false;
  if (!version_done) {
    free(xcb_xfixes_query_version_reply(conn, xcb_xfixes_query_version(conn, 4, 0), nullptr));
    version_done = true;
  }
  xcb_xfixes_get_cursor_image_reply_t* cur =
      xcb_xfixes_get_cursor_image_reply(conn, xcb_xfixes_get_cursor_image(conn), nullptr);
  if (!cur) return;
  const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(cur);
  // The cursor's top-left corner in picture coordinates is the pointer position minus the hotspot
  // minus the picture origin. For example, pointer (500,300), hotspot (1,1) and origin (400,200)
  // give (99,99).
  const int left = cur->x - cur->xhot - origin_x, top = cur->y - cur->yhot - origin_y;
  for (int y = 0; y < cur->height; ++y) {
    const int dy = top + y;
    // Rows and columns outside the picture are clipped one at a time, so a cursor on the edge is
    // drawn partly.
    if (dy < 0 || dy >= int(height)) continue;
    for (int x = 0; x < cur->width; ++x) {
      const int dx = left + x;
      if (dx < 0 || dx >= int(width)) continue;
      const uint32_t p = pixels[y * cur->width + x];  // premultiplied ARGB
      // Fully transparent pixels are skipped.
      const uint32_t a = p >> 24;
      if (!a) continue;
      uint8_t* d = bgra + size_t(dy) * stride + size_t(dx) * 4;
      // Premultiplied "over": the source channel plus the destination scaled by 255-a. With a=128,
      // source 128 and destination 200: 128+200*127/255 = 128+99 = 227. Destination alpha is left
      // unchanged.
      d[0] = uint8_t((p & 0xFF) + d[0] * (255 - a) / 255);
      d[1] = uint8_t(((p >> 8) & 0xFF) + d[1] * (255 - a) / 255);
      d[2] = uint8_t(((p >> 16) & 0xFF) + d[2] * (255 - a) / 255);
    }
  }
  free(cur);
}

}  // namespace sorvi_plugins
