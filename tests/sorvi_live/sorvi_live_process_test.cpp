// The built live-only program: it maps its own frameless dark window, opens
// one host link, ends with the host's exit order (11), and knows no
// conference run mode.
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

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Shell(const std::string& command) {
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
  void SetUp() override {
    char tmpl[] = "/tmp/sorvi-live-XXXXXX";
    home_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(home_); }

  std::unique_ptr<StudioProcess> Start(std::vector<std::string> args, uint16_t hostPort) {
    std::map<std::string, std::string> env{
        {"HOME", home_},
        {"XDG_CONFIG_HOME", home_ + "/.config"},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"QT_QPA_PLATFORM", "xcb"},
        {"SORVI_FAKE_DEVICES", "1"},
        {"SORVI_TEST_HOST_PORT", std::to_string(hostPort)},
    };
    auto p = std::make_unique<StudioProcess>(BuildDir() + "/bin/sorvi-live", std::move(args), env);
    p->SetLogReader([this] { return Log(); });
    EXPECT_TRUE(p->Start());
    return p;
  }
  std::string Log() const {
    return ReadFile(home_ + "/.config/brisko/logs/" + GenerateLiveDateFilename("txt"));
  }

  std::string home_;
};

TEST_F(SorviLiveProcessTest, MapsItsDarkFramelessWindowAndEndsOnTheHostsExitOrder) {
  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  auto p = Start({"--type=live", "--channel=t", "--live-mode=0"}, host.port());
  ASSERT_TRUE(host.WaitForClient(60s)) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, 60s)) << Log();
  EXPECT_NE(std::string::npos, Log().find("Sorvi-live 1.0.0-live (linux)"));

  XConnection x;
  ASSERT_NE(nullptr, x.get());
  MappedWindow window;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& w : x.MappedWindowsOf(p->pid()))
          if (w.width >= 1080 && w.height >= 586) window = w;
        return window.id != 0;
      },
      30s))
      << Shell("xwininfo -root -tree");
  EXPECT_TRUE(window.frameless);
  // xwininfo sees the same window and size.
  char id[32];
  snprintf(id, sizeof(id), "0x%lx", static_cast<unsigned long>(window.id));
  const std::string info = Shell(std::string("xwininfo -id ") + id);
  EXPECT_NE(std::string::npos, info.find("Map State: IsViewable")) << info;

  // The title strip (#2C2D2F) above the black central background: a point of
  // the title strip clear of its buttons and label, and the central widget's
  // 1-px line between the title strip and the action bar and its 2-px left
  // margin.
  const unsigned long title = 0x2C2D2F, black = 0x000000;
  EXPECT_TRUE(WaitUntil([&] { return x.RootPixel(window.x + 70, window.y + 4) == title; }, 20s))
      << std::hex << x.RootPixel(window.x + 70, window.y + 4);
  EXPECT_EQ(black, x.RootPixel(window.x + window.width / 2, window.y + 37));
  EXPECT_EQ(black, x.RootPixel(window.x + 0, window.y + 200));

  EXPECT_EQ(1u, host.ConnectionCount());
  // Host notifications 0-19 only: the conference range is nobody's here.
  ASSERT_TRUE(host.SendFrame(100, R"({"confId":"c"})"));
  EXPECT_TRUE(WaitUntil([&] { return Log().find("dispatch msg not handle 100") != std::string::npos; }, 10s))
      << Log();
  ASSERT_TRUE(host.SendFrame(11, "{}"));
  ASSERT_TRUE(p->Wait(30s)) << p->Report();
  EXPECT_EQ(0, p->exit_code());
  EXPECT_EQ(1u, host.ConnectionCount());
}

TEST_F(SorviLiveProcessTest, KnowsNoConferenceMode) {
  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  auto p = Start({"--type=conference", "--channel=t"}, host.port());
  ASSERT_TRUE(p->Wait(30s)) << p->Report();
  EXPECT_EQ(0, p->exit_code());
  XConnection x;
  EXPECT_TRUE(x.MappedWindowsOf(p->pid()).empty());
  EXPECT_EQ(0u, host.ConnectionCount());
}

}  // namespace
