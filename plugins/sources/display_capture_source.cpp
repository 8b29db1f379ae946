// "display_capture": one monitor of the X screen, read with MIT-SHM.
// Settings: "monitor" (index into the monitor list, left to right),
// "capture_cursor" (draw the pointer).
// Needs an X server ($DISPLAY); without one the list is empty and the source
// is black. Tests use the X server they run under (Xvfb) as the device.
#include <obs-module.h>
#include <util/platform.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sources/capture_texture.h"
#include "sources/source_types.h"
#include "sources/x11_capture_util.h"
#include "sources/xcb_image_grabber.h"

namespace sorvi_plugins {
namespace {

// update writes on the UI thread and tick and render run on the graphics thread. libobs reads the
// size from any thread, so the shared parts are either locked or atomic.
struct DisplayCapture {
  obs_source_t* source = nullptr;
  std::mutex mutex;  // guards the settings below (UI thread writes, graphics thread reads)
  int monitor = 0;
  bool cursor = true;
  // Graphics thread only:
  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  std::unique_ptr<XcbImageGrabber> grabber;
  std::vector<XcbMonitor> monitors;  // refreshed once a second
  // The os_gettime_ns time of the last monitor refresh, in nanoseconds.
  uint64_t monitors_time_ns = 0;
  CaptureTexture picture;  // grabbed by the tick, drawn by the render
  std::atomic<uint32_t> cx{0}, cy{0};  // read by libobs on any thread
  // Makes sure the missing-X-server warning is logged once only.
  bool failed_logged = false;
};

void DisplayUpdate(void* data, obs_data_t* settings) {
  auto* s = static_cast<DisplayCapture*>(data);
  std::lock_guard<std::mutex> lock(s->mutex);
  s->monitor = int(obs_data_get_int(settings, "monitor"));
  s->cursor = obs_data_get_bool(settings, "capture_cursor");
}

void* DisplayCreate(obs_data_t* settings, obs_source_t* source) {
  auto* s = new DisplayCapture;
  s->source = source;
  DisplayUpdate(s, settings);
  return s;
}

void DisplayDestroy(void* data) {
  auto* s = static_cast<DisplayCapture*>(data);
  // The texture is freed inside the graphics context, which gs calls need. The grabber is reset
  // before xcb_disconnect because it was built on conn.
  obs_enter_graphics();
  s->picture.Destroy();
  obs_leave_graphics();
  s->grabber.reset();
  if (s->conn) xcb_disconnect(s->conn);
  delete s;
}

void DisplayTick(void* data, float) {
  auto* s = static_cast<DisplayCapture*>(data);
  // A hidden source neither grabs nor connects. The X connection is opened lazily, on the first
  // tick while the source shows.
  if (!obs_source_showing(s->source)) return;
  if (!s->conn) {
    int screen_num = 0;
    s->conn = xcb_connect(nullptr, &screen_num);
    // xcb_connect returns an object even on failure, and that object still has to be disconnected.
    // The connect is retried on each showing tick, with one warning only.
    if (xcb_connection_has_error(s->conn)) {
      xcb_disconnect(s->conn);
      s->conn = nullptr;
      if (!s->failed_logged) blog(LOG_WARNING, "[display_capture] no X server to capture");
      s->failed_logged = true;
      return;
    }
    s->screen = XcbDefaultScreen(s->conn, screen_num);
    s->grabber = std::make_unique<XcbImageGrabber>(s->conn);
  }
  int index;
  bool cursor;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    index = s->monitor;
    cursor = s->cursor;
  }
  const uint64_t now = os_gettime_ns();
  // The list is refreshed when it is empty or when 1000000000 ns (one second) have passed since
  // the last refresh.
  if (s->monitors.empty() || now - s->monitors_time_ns >= 1000000000ULL) {
    s->monitors = ListXcbMonitors(s->conn, s->screen);
    s->monitors_time_ns = now;
  }
  // An out-of-range index falls back to the first monitor. For example, monitor 2 with two
  // monitors left captures monitor 0.
  if (index < 0 || size_t(index) >= s->monitors.size()) index = 0;
  const XcbMonitor m = s->monitors[size_t(index)];
  {
    // The grab lock is held across Grab, the cursor draw and Offer, so Texture never uploads a
    // half-written picture. A failed grab returns without offering, and cx and cy keep their old
    // values.
    auto grab = s->picture.LockForGrab();
    if (!s->grabber->Grab(s->screen->root, m.x, m.y, m.width, m.height)) return;
    // The pointer is drawn into the grabbed pixels; the monitor's origin m.x, m.y is passed so the
    // pointer lands at its place within this monitor.
    if (cursor) DrawXcbCursor(s->conn, s->grabber->data(), s->grabber->stride(), m.width, m.height, m.x, m.y);
    s->picture.Offer(grab, s->grabber->data(), s->grabber->stride(), m.width, m.height);
  }
  // The size is published after the offer.
  s->cx = m.width;
  s->cy = m.height;
}

void DisplayRender(void* data, gs_effect_t* effect) {
  auto* s = static_cast<DisplayCapture*>(data);
  uint32_t w = 0, h = 0;
  // Texture uploads the newest offered picture here, in the graphics context. It returns nullptr
  // until a grab has succeeded.
  gs_texture_t* texture = s->picture.Texture(&w, &h);
  if (!texture) return;
  gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
  gs_draw_sprite(texture, 0, w, h);
}

obs_properties_t* DisplayProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_property_t* list =
      obs_properties_add_list(props, "monitor", obs_module_text("Screen"), OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
  // The properties open a short-lived connection of their own, since conn belongs to the graphics
  // thread. Items read like "name (1920x1080@0,0)" with the list index as value.
  int screen_num = 0;
  xcb_connection_t* conn = xcb_connect(nullptr, &screen_num);
  if (!xcb_connection_has_error(conn)) {
    if (xcb_screen_t* screen = XcbDefaultScreen(conn, screen_num)) {
      const auto monitors = ListXcbMonitors(conn, screen);
      for (size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        const std::string name = m.name + " (" + std::to_string(m.width) + "x" + std::to_string(m.height) + "@" +
                                 std::to_string(m.x) + "," + std::to_string(m.y) + ")";
        obs_property_list_add_int(list, name.c_str(), int64_t(i));
      }
    }
  }
  // Disconnected on both paths, because a failed connection still has to be freed.
  xcb_disconnect(conn);
  obs_properties_add_bool(props, "capture_cursor", obs_module_text("CaptureCursor"));
  return props;
}

}  // namespace

void RegisterDisplayCaptureSource() {
  obs_source_info info = {};
  info.id = "display_capture";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_DO_NOT_DUPLICATE;
  info.get_name = [](void*) -> const char* { return "Display Capture"; };
  info.create = DisplayCreate;
  info.destroy = DisplayDestroy;
  info.update = DisplayUpdate;
  info.get_defaults = [](obs_data_t* st) {
    obs_data_set_default_int(st, "monitor", 0);
    obs_data_set_default_bool(st, "capture_cursor", true);
  };
  info.get_properties = DisplayProperties;
  info.get_width = [](void* d) { return static_cast<DisplayCapture*>(d)->cx.load(); };
  info.get_height = [](void* d) { return static_cast<DisplayCapture*>(d)->cy.load(); };
  info.video_tick = DisplayTick;
  info.video_render = DisplayRender;
  info.icon_type = OBS_ICON_TYPE_DESKTOP_CAPTURE;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
