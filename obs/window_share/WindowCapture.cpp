/*
 * Lists the X11 desktop's top-level windows that may be shared, and captures a picture of one
 * window or of the primary screen, all over one Xlib connection that is opened lazily and shared.
 * Each public call locks g_mutex before it touches that connection, and installs an ErrorTrap, so
 * that an X error from a window that vanishes mid-read becomes an empty result instead of reaching
 * Xlib's default handler. Enumeration reads each window's pid, type, class and title properties,
 * drops unwanted windows, then sorts and filters the list. Capture reads pixels from a Composite
 * pixmap or straight from the drawable, and converts them to ARGB32 in ToQImage.
 */
#include "WindowCapture.h"

#include "WindowCaptureTesting.h"
#include "WindowProperties.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <tuple>

namespace {

// Longest property read (in 32-bit units): titles are other programs' text.
constexpr long kMaxPropertyLongs = 16384;

std::mutex g_mutex;  // the connection, the error trap and the test list
// When set, EnumerateCocoaWindows returns whatever this function returns and makes no X request at
// all.
std::function<std::vector<CocoaWindowItem>(bool)> g_listForTesting;
// Opened once and never closed here; while it stays null, each call to Connection tries to open it
// again.
Display* g_display = nullptr;

// Xlib's error handler is process-wide. While a trap is set, errors on our
// own connection are recorded instead of ending the process; errors on any
// other connection go to the handler that was there before.
class ErrorTrap {
 public:
  // The sync runs before the handler is swapped, so errors from requests sent earlier still go to
  // the previous handler and not to this trap.
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    active_ = this;
    previous_ = XSetErrorHandler(&ErrorTrap::Handle);
  }
  // The sync runs first, so errors from requests made under the trap are delivered here before the
  // previous handler comes back.
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    active_ = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server's answer to everything sent so far.
  bool Failed() {
    // error_ stays set until Clear is called, so after one error every later Failed also returns
    // true; callers that go on after an error must Clear first.
    XSync(display_, False);
    return error_ != 0;
  }
  void Clear() { error_ = 0; }

 private:
  // Returning 0 makes Xlib carry on. Errors on another display go to the handler that was there
  // before, and are dropped when there was none.
  static int Handle(Display* display, XErrorEvent* event) {
    if (active_ && display == active_->display_) {
      active_->error_ = event->error_code;
      return 0;
    }
    return active_ && active_->previous_ ? active_->previous_(display, event) : 0;
  }

  // There is room for only one live trap; g_mutex keeps two traps from being live at once.
  static ErrorTrap* active_;
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
  int error_ = 0;
};
ErrorTrap* ErrorTrap::active_ = nullptr;

// Under a Qt application on any platform but xcb (Wayland, for example), no X connection is
// attempted.
bool HasX11() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return QGuiApplication::platformName() == QLatin1String("xcb");
  return true;  // no Qt application (the benchmark): try the X server named by DISPLAY
}

// The shared connection, opened on first use; null without an X server.
Display* Connection() {
  if (!g_display && HasX11()) g_display = XOpenDisplay(nullptr);
  return g_display;
}

struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  Property() = default;
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  ~Property() {
    if (data) XFree(data);
  }
};

// Reads at most kMaxPropertyLongs units and ignores the rest, so longer values come back cut
// short. It fails for an atom that is None, a failed request, or a property that is missing. out
// frees the returned data.
bool ReadProperty(Display* display, Window window, Atom name, Atom type, Property& out) {
  if (name == None) return false;
  unsigned long after = 0;
  if (XGetWindowProperty(display, window, name, 0, kMaxPropertyLongs, False, type, &out.type, &out.format,
                         &out.count, &after, &out.data) != Success)
    return false;
  return out.data && out.type != None;
}

using window_properties::DecodeLatin1;
using window_properties::DecodeUtf8;

// Atoms looked up with only_if_exists set come back None when no client has created them, and
// ReadProperty then fails at once. UTF8_STRING is created when missing, because it serves as a
// requested type.
struct Atoms {
  Atom clientListStacking, wmPid, netWmName, utf8String, windowType, typeDock, typeDesktop;
  explicit Atoms(Display* d)
      : clientListStacking(XInternAtom(d, "_NET_CLIENT_LIST_STACKING", True)),
        wmPid(XInternAtom(d, "_NET_WM_PID", True)),
        netWmName(XInternAtom(d, "_NET_WM_NAME", True)),
        utf8String(XInternAtom(d, "UTF8_STRING", False)),
        windowType(XInternAtom(d, "_NET_WM_WINDOW_TYPE", True)),
        typeDock(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", True)),
        typeDesktop(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", True)) {}
};

int WindowPid(Display* d, const Atoms& atoms, Window w) {
  Property p;
  if (!ReadProperty(d, w, atoms.wmPid, XA_CARDINAL, p) || p.format != 32 || p.count < 1) return 0;
  // Xlib returns format-32 data as an array of C long, which is why the value is read as unsigned
  // long.
  return static_cast<int>(reinterpret_cast<const unsigned long*>(p.data)[0]);
}

// Prefers _NET_WM_NAME as UTF-8. Otherwise WM_NAME is used, decoded as Latin-1 when it is of type
// STRING and as UTF-8 otherwise. The inner block frees the first property before the second is
// read.
std::string WindowName(Display* d, const Atoms& atoms, Window w) {
  {
    Property p;
    if (ReadProperty(d, w, atoms.netWmName, atoms.utf8String, p) && p.format == 8) return DecodeUtf8(p.data, p.count);
  }
  Property p;
  if (!ReadProperty(d, w, XA_WM_NAME, AnyPropertyType, p) || p.format != 8) return {};
  return p.type == XA_STRING ? DecodeLatin1(p.data, p.count) : DecodeUtf8(p.data, p.count);
}

std::string ProcessName(int pid) {
  if (pid <= 0) return {};
  // comm holds the short process name with a trailing newline, which getline drops; an unreadable
  // file gives an empty name.
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return DecodeUtf8(reinterpret_cast<const unsigned char*>(name.data()), name.size());
}

std::string OwnerName(Display* d, Window w, int pid) {
  Property p;
  // The class part of WM_CLASS wins; the process name is used only when that part is missing or
  // empty.
  if (ReadProperty(d, w, XA_WM_CLASS, XA_STRING, p) && p.format == 8) {
    std::string name = window_properties::ClassOfWmClass(p.data, p.count);
    if (!name.empty()) return name;
  }
  return ProcessName(pid);
}

bool IsDockOrDesktop(Display* d, const Atoms& atoms, Window w) {
  Property p;
  if (!ReadProperty(d, w, atoms.windowType, XA_ATOM, p) || p.format != 32) return false;
  const auto* types = reinterpret_cast<const unsigned long*>(p.data);
  // The type property may list several atoms; any dock or desktop atom excludes the window.
  for (unsigned long i = 0; i < p.count; ++i)
    if ((atoms.typeDock != None && types[i] == atoms.typeDock) ||
        (atoms.typeDesktop != None && types[i] == atoms.typeDesktop))
      return true;
  return false;
}

bool Viewable(Display* d, Window w) {
  XWindowAttributes attributes;
  // XGetWindowAttributes returns 0 for a window that is gone, so such windows count as not
  // viewable.
  return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
}

// Top-level windows, front to back: the window manager's stacking list, or
// without one the root's mapped children.
std::vector<Window> OnScreenWindows(Display* d, const Atoms& atoms) {
  const Window root = DefaultRootWindow(d);
  std::vector<Window> windows;
  Property p;
  if (ReadProperty(d, root, atoms.clientListStacking, XA_WINDOW, p) && p.format == 32) {
    const auto* list = reinterpret_cast<const unsigned long*>(p.data);
    for (unsigned long i = 0; i < p.count; ++i) windows.push_back(list[i]);
  } else {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The fallback lists every child of the root, including windows that the window manager does
    // not manage.
    if (XQueryTree(d, root, &root_return, &parent, &children, &count)) {
      windows.assign(children, children + count);
      if (children) XFree(children);
    }
  }
  std::reverse(windows.begin(), windows.end());  // both lists run bottom to top
  windows.erase(std::remove_if(windows.begin(), windows.end(), [d](Window w) { return !Viewable(d, w); }),
                windows.end());
  return windows;
}

bool Excluded(const CocoaWindowItem& item) {
  // Matched by exact, whole-string equality only.
  static const char* const owners[] = {"SystemUIServer", "Window Server", "sorvi", "SymUIAgent.app"};
  static const char* const names[] = {"Item-0", "Item-1", "Item-2", "Item-3", "statusItem"};
  for (const char* owner : owners)
    if (item.owner_name == owner) return true;
  for (const char* name : names)
    if (item.window_name == name) return true;
  return false;
}

// An XImage as ARGB32, opaque unless the image has an alpha channel (depth 32).
QImage ToQImage(XImage* image) {
  if (!image || image->width <= 0 || image->height <= 0) return {};
  QImage out(image->width, image->height, QImage::Format_ARGB32);
  if (out.isNull()) return {};
  // Only a depth-32 image keeps its top byte as alpha; every other path forces alpha to 0xff.
  const bool alpha = image->depth == 32;
  // Bit position of a mask's lowest set bit, e.g. 0xf800 gives 11; an empty mask gives 0.
  const auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  // Scales a channel to 0..255: with mask 0xf800 a field of 31 gives 31*255/31 = 255 and a field
  // of 16 gives 16*255/31 = 131.
  const auto channel = [](unsigned long pixel, unsigned long mask, int s) -> uint32_t {
    if (!mask) return 0;
    const unsigned long max = mask >> s;
    return static_cast<uint32_t>(((pixel & mask) >> s) * 255 / max);
  };
  const int rs = shift(image->red_mask), gs = shift(image->green_mask), bs = shift(image->blue_mask);
  // Fast path: 32-bit little-endian pixels already laid out as 0xAARRGGBB, copied word for word.
  // Rows advance by bytes_per_line, because rows may be padded.
  const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                      image->blue_mask == 0xff && image->byte_order == LSBFirst;
  for (int y = 0; y < image->height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
    if (direct) {
      const auto* src = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x) row[x] = alpha ? src[x] : (src[x] | 0xff000000u);
      continue;
    }
    // Slow path: XGetPixel handles any depth and byte order; the result is always opaque.
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      row[x] = 0xff000000u | channel(pixel, image->red_mask, rs) << 16 | channel(pixel, image->green_mask, gs) << 8 |
               channel(pixel, image->blue_mask, bs);
    }
  }
  return out;
}

// A pixmap's image comes without colour masks: they are the window's visual's.
QImage CaptureDrawable(Display* d, Drawable drawable, const Visual* visual, int x, int y, int width, int height,
                       ErrorTrap& trap) {
  XImage* image = XGetImage(d, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  // An error from XGetImage can arrive only after a sync, so the trap is checked as well as the
  // returned pointer.
  if (trap.Failed() || !image) {
    if (image) XDestroyImage(image);
    return {};
  }
  if (visual && !image->red_mask && !image->green_mask && !image->blue_mask) {
    image->red_mask = visual->red_mask;
    image->green_mask = visual->green_mask;
    image->blue_mask = visual->blue_mask;
  }
  QImage out = ToQImage(image);
  XDestroyImage(image);
  return out;
}

bool HasComposite(Display* d) {
  // XCompositeQueryVersion takes the client's version in and returns the server's; minor starts at
  // 2 because named window pixmaps need 0.2.
  int event_base = 0, error_base = 0, major = 0, minor = 2;
  return XCompositeQueryExtension(d, &event_base, &error_base) && XCompositeQueryVersion(d, &major, &minor) &&
         (major > 0 || minor >= 2);
}

}  // namespace

void SetWindowListForTesting(std::function<std::vector<CocoaWindowItem>(bool)> list) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_listForTesting = std::move(list);
}

std::vector<CocoaWindowItem> EnumerateCocoaWindows(bool include_untitled) {
  std::unique_lock<std::mutex> lock(g_mutex);
  if (g_listForTesting) {
    // The copy is called after unlocking, so a slow test list does not block other callers, and it
    // may itself call SetWindowListForTesting.
    auto list = g_listForTesting;
    lock.unlock();
    return list(include_untitled);
  }
  Display* d = Connection();
  if (!d) return {};
  ErrorTrap trap(d);  // a window may close while it is read
  const Atoms atoms(d);
  const int own_pid = static_cast<int>(getpid());

  std::vector<CocoaWindowItem> items;
  for (Window w : OnScreenWindows(d, atoms)) {
    // Without this, an error from an earlier window would make Failed drop this one too.
    trap.Clear();
    CocoaWindowItem item;
    item.window_number = static_cast<int64_t>(w);
    item.owner_pid = WindowPid(d, atoms, w);
    // Windows without _NET_WM_PID get pid 0, so they are never taken for this process and they
    // stay in the list.
    if (item.owner_pid == own_pid || IsDockOrDesktop(d, atoms, w)) continue;
    item.owner_name = OwnerName(d, w, item.owner_pid);
    item.window_name = WindowName(d, atoms, w);
    if (trap.Failed()) continue;  // gone meanwhile
    items.push_back(std::move(item));
  }

  // The window id is part of the key, so the order is fully set. Names compare byte by byte, so
  // "Zed" sorts before "alpha".
  std::stable_sort(items.begin(), items.end(), [](const CocoaWindowItem& a, const CocoaWindowItem& b) {
    return std::tie(a.owner_name, a.owner_pid, a.window_name, a.window_number) <
           std::tie(b.owner_name, b.owner_pid, b.window_name, b.window_number);
  });
  // Filtering after sorting keeps the sorted order.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [include_untitled](const CocoaWindowItem& item) {
                               return (!include_untitled && item.window_name.empty()) || Excluded(item);
                             }),
              items.end());
  return items;
}

QImage GetImageFromWindow(int64_t window_id) {
  // Rejected before the lock and before any X request.
  if (window_id == 0) return {};
  std::lock_guard<std::mutex> lock(g_mutex);
  Display* d = Connection();
  if (!d) return {};
  ErrorTrap trap(d);
  const Window w = static_cast<Window>(window_id);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes) || trap.Failed() || attributes.width <= 0 || attributes.height <= 0)
    return {};

  if (HasComposite(d)) {
    // Redirected, the window is drawn off screen in full, covered or not.
    XCompositeRedirectWindow(d, w, CompositeRedirectAutomatic);
    if (!trap.Failed()) {
      // The pixmap is named only after the redirect, and it holds the window's whole contents.
      const Pixmap pixmap = XCompositeNameWindowPixmap(d, w);
      QImage image;
      if (!trap.Failed()) {
        image = CaptureDrawable(d, pixmap, attributes.visual, 0, 0, attributes.width, attributes.height, trap);
        // Each Clear keeps an error from the step before out of the next check; from here on, the
        // image is returned whether null or not, without the direct fallback.
        trap.Clear();
        XFreePixmap(d, pixmap);
      }
      trap.Clear();
      XCompositeUnredirectWindow(d, w, CompositeRedirectAutomatic);
      // Used only to sync, so the unredirect reaches the server before returning; its result is
      // ignored.
      trap.Failed();
      return image;
    }
    // Without this, the sticky error of the failed redirect would make CaptureDrawable report
    // failure at once.
    trap.Clear();
  }
  // Without Composite: what the screen shows of the window.
  return CaptureDrawable(d, w, attributes.visual, 0, 0, attributes.width, attributes.height, trap);
}

QImage GetScreenCapture() {
  QRect area;
  // Qt's primary-screen geometry is read before the lock. A primary screen placed at x 1920 is cut
  // from the root at that offset.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->geometry();
  std::lock_guard<std::mutex> lock(g_mutex);
  Display* d = Connection();
  if (!d) return {};
  const int screen = DefaultScreen(d);
  // Without Qt, or without a screen, the whole root of the default screen is captured.
  if (area.isEmpty()) area = QRect(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
  ErrorTrap trap(d);
  return CaptureDrawable(d, DefaultRootWindow(d), DefaultVisual(d, screen), area.x(), area.y(), area.width(), area.height(), trap);
}
