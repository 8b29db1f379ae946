// "window_capture": one X window through XComposite, so the picture is the
// window alone even while other windows cover it.
// Settings: "window" (X window id, integer), "window_name" and "owner_name"
// (used to find the window again when the id is no longer valid, e.g. after
// the application restarted), "capture_cursor".
// Needs an X server with the Composite extension; without one the list is
// empty and the source is black. Tests use Xvfb as the device.
#include <obs-module.h>
#include <util/platform.h>

#include <xcb/composite.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "sources/source_types.h"
#include "sources/capture_texture.h"
#include "sources/x11_capture_util.h"
#include "sources/xcb_image_grabber.h"

namespace sorvi_plugins {
namespace {

// State of one source. Settings fields are written by WindowUpdate and copied out under the mutex
// by WindowTick; the X state, pixmap and search timer are touched only by tick and destroy.
struct WindowCapture {
  obs_source_t* source = nullptr;
  std::mutex mutex;  // guards the wanted window below
  uint32_t wanted_id = 0;
  std::string wanted_title, wanted_owner;
  bool cursor = false;
  // Starts true so that the first tick resolves the window. WindowUpdate sets it again on each
  // settings change, and the tick clears it.
  bool changed = true;
  // Graphics thread only:
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  bool composite = false;
  std::unique_ptr<XcbImageGrabber> grabber;
  // Id of the redirected window, or 0. It is nonzero only after the XComposite redirection
  // succeeded.
  uint32_t window = 0;
  // Named pixmap of the window's off-screen contents, valid for the size pix_w x pix_h.
  xcb_pixmap_t pixmap = 0;
  uint16_t pix_w = 0, pix_h = 0;
  // While no window is held, searches by title and owner run at most once per second, starting
  // from this time.
  uint64_t next_search_ns = 0;
  CaptureTexture picture;  // grabbed by the tick, drawn by the render
  std::atomic<uint32_t> cx{0}, cy{0};  // read by libobs on any thread
  bool warned = false;
};

// The stored size is cleared as well, so the next tick names a fresh pixmap.
void FreePixmap(WindowCapture* s) {
  if (s->pixmap) xcb_free_pixmap(s->conn, s->pixmap);
  s->pixmap = 0;
  s->pix_w = s->pix_h = 0;
}

// Frees the pixmap, undoes the automatic redirection and forgets the window. Each step is skipped
// when nothing is held, so repeated calls are harmless.
void ReleaseWindow(WindowCapture* s) {
  FreePixmap(s);
  if (s->window) xcb_composite_unredirect_window(s->conn, s->window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  s->window = 0;
}

// A window exists when the server answers an attributes request for it. Id 0 is treated as none.
bool WindowExists(xcb_connection_t* conn, uint32_t id) {
  if (!id) return false;
  xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, id), nullptr);
  const bool ok = a != nullptr;
  free(a);
  return ok;
}

// Releases the current window, then keeps the saved id if it still exists. Otherwise it takes the
// first listed window whose title and owner both match exactly, in ListXcbWindows order. The
// search is skipped when both names are empty, so a stale id with no names finds nothing.
void Resolve(WindowCapture* s, uint32_t id, const std::string& title, const std::string& owner) {
  ReleaseWindow(s);
  uint32_t found = WindowExists(s->conn, id) ? id : 0;
  if (!found && (!title.empty() || !owner.empty())) {
    for (const auto& w : ListXcbWindows(s->conn, s->screen))
      if (w.title == title && w.owner == owner) {
        found = w.id;
        break;
      }
  }
  if (!found) return;
  // A checked request, so that a failed redirection leaves window at 0 and a later tick searches
  // again.
  xcb_void_cookie_t c = xcb_composite_redirect_window_checked(s->conn, found, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  if (xcb_generic_error_t* e = xcb_request_check(s->conn, c)) {
    free(e);
    return;
  }
  s->window = found;
}

void WindowUpdate(void* data, obs_data_t* settings) {
  auto* s = static_cast<WindowCapture*>(data);
  std::lock_guard<std::mutex> lock(s->mutex);
  s->wanted_id = uint32_t(obs_data_get_int(settings, "window"));
  s->wanted_title = obs_data_get_string(settings, "window_name");
  s->wanted_owner = obs_data_get_string(settings, "owner_name");
  s->cursor = obs_data_get_bool(settings, "capture_cursor");
  s->changed = true;
}

void* WindowCreate(obs_data_t* settings, obs_source_t* source) {
  auto* s = new WindowCapture;
  s->source = source;
  // Only the settings are stored here. The X connection is opened lazily by the first tick in
  // which the source is shown.
  WindowUpdate(s, settings);
  return s;
}

void WindowDestroy(void* data) {
  auto* s = static_cast<WindowCapture*>(data);
  // The texture is destroyed inside the graphics context, and the X state is released after that.
  obs_enter_graphics();
  s->picture.Destroy();
  obs_leave_graphics();
  s->grabber.reset();
  if (s->conn) {
    ReleaseWindow(s);
    xcb_disconnect(s->conn);
  }
  delete s;
}

// Opens the connection once and keeps it. On failure it warns only the first time, and each tick
// tries again. Without Composite the connection stays open, but the tick returns before capturing
// anything.
bool Connect(WindowCapture* s) {
  if (s->conn) return true;
  int screen_num = 0;
  s->conn = xcb_connect(nullptr, &screen_num);
  if (xcb_connection_has_error(s->conn)) {
    xcb_disconnect(s->conn);
    s->conn = nullptr;
    if (!s->warned) blog(LOG_WARNING, "[window_capture] no X server to capture");
    s->warned = true;
    return false;
  }
  s->screen = XcbDefaultScreen(s->conn, screen_num);
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(s->conn, &xcb_composite_id);
  if (ext && ext->present) {
    // The Composite version is negotiated before any redirect or pixmap request is sent.
    free(xcb_composite_query_version_reply(s->conn, xcb_composite_query_version(s->conn, 0, 4), nullptr));
    s->composite = true;
  } else {
    blog(LOG_WARNING, "[window_capture] the X server has no Composite extension");
  }
  s->grabber = std::make_unique<XcbImageGrabber>(s->conn);
  return true;
}

void WindowTick(void* data, float) {
  auto* s = static_cast<WindowCapture*>(data);
  // No X work is done while the source is not shown.
  if (!obs_source_showing(s->source)) return;
  if (!Connect(s) || !s->composite) return;
  uint32_t id;
  std::string title, owner;
  bool changed, cursor;
  {
    // The wanted window is copied under the lock so that the X round trips below run without
    // holding it. A settings change that arrives after this sets changed again and causes another
    // resolve.
    std::lock_guard<std::mutex> lock(s->mutex);
    id = s->wanted_id;
    title = s->wanted_title;
    owner = s->wanted_owner;
    changed = s->changed;
    cursor = s->cursor;
    s->changed = false;
  }
  const uint64_t now = os_gettime_ns();
  // Resolves after a settings change, or when no window is held and a second has passed since the
  // last try, for example while waiting for a closed application to restart.
  if (changed || (!s->window && now >= s->next_search_ns)) {
    Resolve(s, id, title, owner);
    s->next_search_ns = now + 1000000000ULL;
  }
  if (!s->window) return;
  // Geometry is read every tick, so resizes are noticed.
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(s->conn, xcb_get_geometry(s->conn, s->window), nullptr);
  if (!g) {
    // The window is gone: show nothing and look for it again by name.
    ReleaseWindow(s);
    s->picture.Clear();
    s->cx = s->cy = 0;
    return;
  }
  const uint16_t w = g->width, h = g->height;
  free(g);
  // A new pixmap is named when none is held or the window's size changed, because a named pixmap
  // keeps the size the window had when it was named.
  if (!s->pixmap || w != s->pix_w || h != s->pix_h) {
    FreePixmap(s);
    s->pixmap = xcb_generate_id(s->conn);
    xcb_void_cookie_t c = xcb_composite_name_window_pixmap_checked(s->conn, s->window, s->pixmap);
    if (xcb_generic_error_t* e = xcb_request_check(s->conn, c)) {
      free(e);  // not viewable right now
      s->pixmap = 0;
      return;
    }
    s->pix_w = w;
    s->pix_h = h;
  }
  {
    // Grab, the cursor overlay and Offer all run while the handle from LockForGrab is held.
    auto grab = s->picture.LockForGrab();
    if (!s->grabber->Grab(s->pixmap, 0, 0, w, h)) {
      // A failed grab drops the pixmap, so the next tick names it again. The picture offered last
      // is not cleared.
      FreePixmap(s);
      return;
    }
    if (cursor) {
      // The window's top-left corner in root coordinates lets DrawXcbCursor place the pointer
      // relative to the window.
      xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
          s->conn, xcb_translate_coordinates(s->conn, s->window, s->screen->root, 0, 0), nullptr);
      if (t) DrawXcbCursor(s->conn, s->grabber->data(), s->grabber->stride(), w, h, t->dst_x, t->dst_y);
      free(t);
    }
    s->picture.Offer(grab, s->grabber->data(), s->grabber->stride(), w, h);
  }
  // The size is published only after a successful grab. libobs reads it through get_width and
  // get_height.
  s->cx = w;
  s->cy = h;
}

void WindowRender(void* data, gs_effect_t* effect) {
  auto* s = static_cast<WindowCapture*>(data);
  uint32_t w = 0, h = 0;
  gs_texture_t* texture = s->picture.Texture(&w, &h);
  if (!texture) return;
  gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
  gs_draw_sprite(texture, 0, w, h);
}

obs_properties_t* WindowProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_property_t* list =
      obs_properties_add_list(props, "window", obs_module_text("Window"), OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  int screen_num = 0;
  // The list uses its own short-lived connection, separate from the one the tick uses.
  // xcb_disconnect runs even when connecting failed, to free the connection object.
  xcb_connection_t* conn = xcb_connect(nullptr, &screen_num);
  if (!xcb_connection_has_error(conn)) {
    if (xcb_screen_t* screen = XcbDefaultScreen(conn, screen_num)) {
      for (const auto& w : ListXcbWindows(conn, screen)) {
        // The label is "owner - title", or whichever of the two is not empty.
        std::string text = w.owner.empty() ? w.title : w.title.empty() ? w.owner : w.owner + " - " + w.title;
        obs_property_list_add_int(list, text.c_str(), int64_t(w.id));
      }
    }
  }
  xcb_disconnect(conn);
  obs_properties_add_bool(props, "capture_cursor", obs_module_text("CaptureCursor"));
  return props;
}

}  // namespace

void RegisterWindowCaptureSource() {
  obs_source_info info = {};
  info.id = "window_capture";
  info.type = OBS_SOURCE_TYPE_INPUT;
  // OBS_SOURCE_DO_NOT_DUPLICATE makes a duplicate refer to this source instead of starting a
  // second capture.
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_DO_NOT_DUPLICATE;
  info.get_name = [](void*) -> const char* { return "Window Capture"; };
  info.create = WindowCreate;
  info.destroy = WindowDestroy;
  info.update = WindowUpdate;
  info.get_defaults = [](obs_data_t* st) {
    obs_data_set_default_int(st, "window", 0);
    obs_data_set_default_bool(st, "capture_cursor", false);
  };
  info.get_properties = WindowProperties;
  info.get_width = [](void* d) { return static_cast<WindowCapture*>(d)->cx.load(); };
  info.get_height = [](void* d) { return static_cast<WindowCapture*>(d)->cy.load(); };
  info.video_tick = WindowTick;
  info.video_render = WindowRender;
  info.icon_type = OBS_ICON_TYPE_WINDOW_CAPTURE;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
