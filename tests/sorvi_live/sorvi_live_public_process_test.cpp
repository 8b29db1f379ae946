// The built live-only program in a public live: the host's live meta info
// brings one comment list request (816) whose comments reach the panel; the
// live-stopped notification with counts maps the 528 x 305 summary, and its
// Done button (clicked through the X server) ends the process.
#include <gtest/gtest.h>

// Qt before Xlib, whose macros clash with Qt names.
#include "support/XTestPointer.h"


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

class SorviLivePublicProcessTest : public ::testing::Test {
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
        {"ASAN_OPTIONS", "detect_leaks=0"},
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

// Where the summary's Done button sits in the 528 x 305 dialog (its fixed
// form geometry); sorvi_live_dialogs_tests checks the real widget against it.
constexpr int kDoneCentreX = 478;
constexpr int kDoneCentreY = 279;

TEST_F(SorviLivePublicProcessTest, CommentsArriveAndTheSummaryEndsTheStudio) {
  pellum::test::FakeHost host;
  ASSERT_TRUE(host.Start(0));
  host.SetRequestHandler(816, 813, [](const std::string&) {
    return pellum::test::FakeHostReply{
        0, R"({"msgs":[{"mid":"101","display_name":"Ann","msg":"hello"},{"mid":"102","display_name":"Bo","msg":"hi"}]})",
        ""};
  });
  auto p = Start({"--type=live", "--channel=t", "--live-type=2", "--live-mode=0"}, host.port());
  ASSERT_TRUE(host.WaitForClient(60s)) << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("main window ready") != std::string::npos; }, 60s)) << Log();

  ASSERT_TRUE(host.SendFrame(0, R"({"cid":"c","liveUuid":"u-1","title":"T","uid":"a"})"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = Log();
        return log.find("HoverMsgWidget::AddMessage mid=101") != std::string::npos &&
               log.find("HoverMsgWidget::AddMessage mid=102") != std::string::npos;
      },
      30s))
      << Log();
  size_t lists = 0;
  std::string payload;
  for (const auto& f : host.Frames())
    if (f.command == 816) {
      ++lists;
      payload = f.payload;
    }
  EXPECT_EQ(lists, 1u);
  EXPECT_NE(payload.find(R"({\"live_uuid\":\"u-1\",\"date_time\":\"\",\"count\":100,\"sort_type\":3})"),
            std::string::npos)
      << payload;

  ASSERT_TRUE(host.SendFrame(4, R"({"pv":12,"uv":5,"likes_count":3})"));
  XConnection x;
  ASSERT_NE(nullptr, x.get());
  MappedWindow finish;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& w : x.MappedWindowsOf(p->pid()))
          if (w.width == 528 && w.height == 305) finish = w;
        return finish.id != 0;
      },
      30s))
      << Shell("xwininfo -root -tree") << Log();
  char id[32];
  snprintf(id, sizeof(id), "0x%lx", static_cast<unsigned long>(finish.id));
  const std::string info = Shell(std::string("xwininfo -id ") + id);
  EXPECT_NE(std::string::npos, info.find("Map State: IsViewable")) << info;
  EXPECT_NE(std::string::npos, Log().find("FinishInfoWindow pv=12 uv=5 likes=3")) << Log();

  FakeLeftClick(QPoint(finish.x + kDoneCentreX, finish.y + kDoneCentreY));
  ASSERT_TRUE(p->Wait(30s)) << p->Report();
  EXPECT_EQ(0, p->term_signal());
  EXPECT_EQ(0, p->exit_code());
}

}  // namespace
