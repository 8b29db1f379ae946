// The built live-only program under the test's own X server, in a fresh home
// folder, with the fake host on an ephemeral port: the fixture and the X11
// window helpers of its process tests (one test program each).
#pragma once

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "log-handler.h"
#include "studio_process.h"
#include "support/daily_logs.h"
#include "support/test_limits.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

[[maybe_unused]] std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  while (fgets(buf, sizeof(buf), pipe)) out += buf;
  pclose(pipe);
  return out;
}

std::string BuildDir() {
  const char* dir = getenv("PELLUM_BUILD_DIR");
  return dir ? dir : ".";
}

// A mapped top-level X window of the process `pid` (_NET_WM_PID), with its
// geometry and whether it asked for no decorations (_MOTIF_WM_HINTS).
struct MappedWindow {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool frameless = false;
};

class XConnection {
 public:
  XConnection() : display_(XOpenDisplay(nullptr)) {}
  ~XConnection() {
    if (display_) XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  Display* get() const { return display_; }

  std::vector<MappedWindow> MappedWindowsOf(pid_t pid) const {
    std::vector<MappedWindow> out;
    if (!display_) return out;
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return out;
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", True);
    const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", True);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(display_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      if (Cardinal(children[i], pidAtom, 0) != long(pid)) continue;
      MappedWindow w;
      w.id = children[i];
      w.x = attrs.x;
      w.y = attrs.y;
      w.width = attrs.width;
      w.height = attrs.height;
      // flags bit 1 (decorations) set, decorations 0.
      w.frameless = motif != None && (Cardinal(children[i], motif, 0) & 2) && Cardinal(children[i], motif, 2) == 0;
      out.push_back(w);
    }
    if (children) XFree(children);
    return out;
  }

  // Whether the keyboard focus is on `w` or inside it: keys tapped through
  // XTest reach the focused window, so a test waits for this before a tap.
  bool HasFocus(Window w) const {
    if (!display_ || w == 0) return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    while (focus != 0 && focus != PointerRoot) {
      if (focus == w) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  }

  // The colour the screen shows at a global point.
  unsigned long RootPixel(int x, int y) const {
    XSync(display_, False);
    XImage* shot = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!shot) return ~0UL;
    const unsigned long pixel = XGetPixel(shot, 0, 0) & 0xFFFFFF;
    XDestroyImage(shot);
    return pixel;
  }

 private:
  long Cardinal(Window w, Atom atom, long index) const {
    if (atom == None) return -1;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display_, w, atom, index, 1, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && format == 32)
      value = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return value;
  }
  Display* display_;
};

class SorviLiveProcessTest : public ::testing::Test {
 protected:
  // One limit for each whole test (below CTest's 300 s at the same scale):
  // each step waits for its effect for what is left of it.
  pellum::test::Deadline limit_{std::chrono::seconds(240)};
  void SetUp() override {
    char tmpl[] = "/tmp/sorvi-live-XXXXXX";
    home_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(home_); }

  std::unique_ptr<StudioProcess> Start(std::vector<std::string> args, uint16_t hostPort,
                                       std::map<std::string, std::string> extraEnv = {}) {
    std::map<std::string, std::string> env{
        {"HOME", home_},
        {"XDG_CONFIG_HOME", home_ + "/.config"},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"QT_QPA_PLATFORM", "xcb"},
        {"SORVI_FAKE_DEVICES", "1"},
        {"SORVI_TEST_HOST_PORT", std::to_string(hostPort)},
    };
    env.insert(extraEnv.begin(), extraEnv.end());
    auto p = std::make_unique<StudioProcess>(BuildDir() + "/bin/sorvi-live", std::move(args), env);
    p->SetLogReader([this] { return Log(); });
    EXPECT_TRUE(p->Start());
    return p;
  }
  std::string Log() const {
    return pellum::test::ReadDailyLogs(home_ + "/.config/brisko/logs");
  }

  std::string home_;
};

}  // namespace
