// The built `sorvi --type=conference` end to end: the real program under the
// test's own X server, steered only by the fake host's messages and the
// conference library's script, checked through the host frames, the
// library's call trace, the files the studio writes and screenshots of the
// whole screen. Each run is one case in a process (and an X server) of its
// own; its screenshots, script, trace and studio log stay in the run's output
// folder (CONF_E2E_OUTPUT_DIR/<case>).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "log-handler.h"
#include "screen_probe.h"
#include "studio_process.h"
#include "xtest_pointer.h"
#include "support/daily_logs.h"
#include "support/test_limits.h"

// Xlib last: its macros would rewrite names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mw_test::PixelRect;
using mw_test::Rgb;
using mw_test::ScreenPixels;
using pellum::test::FakeHost;
using pellum::test::FakeHostFrame;

// A text property of an X window: its bytes and the name of its type (both
// empty when the window has none or is gone).
struct TextProperty {
  std::string value, type;
};

TextProperty ReadTextProperty(Display* display, Window window, const char* name) {
  TextProperty out;
  const Atom property = XInternAtom(display, name, True);
  if (!property) return out;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
                         &data) == Success &&
      data && format == 8) {
    out.value.assign(reinterpret_cast<const char*>(data), items);
    if (char* type_name = XGetAtomName(display, type)) {
      out.type = type_name;
      XFree(type_name);
    }
  }
  if (data) XFree(data);
  return out;
}

// The same on a connection of its own.
TextProperty ReadTextProperty(unsigned long window, const char* name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  TextProperty out = ReadTextProperty(display, window, name);
  XCloseDisplay(display);
  return out;
}

// A mapped top-level window of the display: its id, title and first
// window type (e.g. "_NET_WM_WINDOW_TYPE_DIALOG").
struct XTopLevel {
  unsigned long id = 0;
  std::string name, type;
};

std::string FirstWindowType(Display* display, Window window) {
  std::string out;
  const Atom property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", True);
  if (!property) return out;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 16, False, XA_ATOM, &type, &format, &items, &after, &data) ==
          Success &&
      data && format == 32 && items > 0) {
    if (char* name = XGetAtomName(display, static_cast<Atom>(*reinterpret_cast<long*>(data)))) {
      out = name;
      XFree(name);
    }
  }
  if (data) XFree(data);
  return out;
}

// The viewable top-level windows that the process `pid` made (by their
// _NET_WM_PID), through the X library.
std::vector<XTopLevel> ViewableTopLevels(pid_t pid) {
  std::vector<XTopLevel> out;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return out;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (pid_atom && XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      long owner = -1;
      if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                             &after, &data) == Success &&
          data && items == 1 && format == 32)
        owner = *reinterpret_cast<long*>(data);
      if (data) XFree(data);
      if (owner != pid) continue;
      out.push_back({children[i], ReadTextProperty(display, children[i], "_NET_WM_NAME").value,
                     FirstWindowType(display, children[i])});
    }
  }
  if (children) XFree(children);
  XCloseDisplay(display);
  return out;
}

// A stand-in window manager on the run's X server for as long as it lives:
// it holds the root window's substructure redirection, so the top-level
// windows' map and configure requests come to it, as they come to a real
// window manager, and it grants them. It notes the frame variant
// (_GTK_THEME_VARIANT) each window carried when it asked to be mapped: what
// a window manager sees when it builds the window's frame.
class StandInWindowManager {
 public:
  // Its thread and the test's own X connections need the thread-safe X
  // library the fixture sets up.
  StandInWindowManager() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
    XSync(display_, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~StandInWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  StandInWindowManager(const StandInWindowManager&) = delete;
  StandInWindowManager& operator=(const StandInWindowManager&) = delete;

  bool ok() const { return display_ != nullptr; }
  // The variant `window` carried when it asked to be mapped; nothing when it
  // has not asked.
  std::optional<TextProperty> VariantAtMap(unsigned long window) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = variant_at_map_.find(window);
    if (it == variant_at_map_.end()) return std::nullopt;
    return it->second;
  }

 private:
  void Run() {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
      while (XPending(display_) > 0) Handle();
      poll(&fd, 1, 50);
    }
  }

  void Handle() {
    XEvent e;
    XNextEvent(display_, &e);
    if (e.type == MapRequest) {
      const Window w = e.xmaprequest.window;
      TextProperty variant = ReadTextProperty(display_, w, "_GTK_THEME_VARIANT");
      {
        std::lock_guard<std::mutex> lock(mutex_);
        variant_at_map_.emplace(w, std::move(variant));
      }
      XMapWindow(display_, w);
    } else if (e.type == ConfigureRequest) {
      const XConfigureRequestEvent& r = e.xconfigurerequest;
      XWindowChanges changes{};
      changes.x = r.x;
      changes.y = r.y;
      changes.width = r.width;
      changes.height = r.height;
      changes.border_width = r.border_width;
      changes.sibling = r.above;
      changes.stack_mode = r.detail;
      XConfigureWindow(display_, r.window, static_cast<unsigned int>(r.value_mask), &changes);
    } else if (e.type == CirculateRequest) {
      if (e.xcirculaterequest.place == PlaceOnTop)
        XRaiseWindow(display_, e.xcirculaterequest.window);
      else
        XLowerWindow(display_, e.xcirculaterequest.window);
    }
    XFlush(display_);
  }

  Display* display_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<unsigned long, TextProperty> variant_at_map_;
};

// The seconds of a clock text "h…h:mm:ss"; -1 when it is not one.
long ClockSeconds(const std::string& text) {
  long h = 0, m = 0, s = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%ld:%2ld:%2ld%c", &h, &m, &s, &tail) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

// A top-level window's place on the screen (no window manager frames it).
PixelRect WindowRect(unsigned long window) {
  PixelRect rect;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return rect;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes))
    rect = {attributes.x, attributes.y, attributes.width, attributes.height};
  XCloseDisplay(display);
  return rect;
}

// What a window manager sends when the user clicks a window's close button.
bool SendWmDelete(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

// A colour is present at this many pixels within the tolerance, absent
// below the second number.
constexpr size_t kPresentPixels = 3000;
constexpr size_t kAbsentPixels = 50;
constexpr int kTolerance = 12;

struct MemberSpec {
  std::string uid;
  std::string stream;
  int width;
  int height;
  Rgb colour;
};

std::string Hex(const Rgb& c) {
  char text[8];
  snprintf(text, sizeof(text), "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

const Rgb kOwnColour{32, 64, 192};
const Rgb kShareColour{255, 128, 192};
const std::vector<MemberSpec> kMembers = {
    {"u1", "s-u1", 320, 180, {224, 32, 32}},  {"u2", "s-u2", 320, 180, {32, 192, 32}},
    {"u3", "s-u3", 320, 240, {192, 192, 32}}, {"u4", "s-u4", 320, 240, {192, 32, 192}},
    {"u5", "s-u5", 320, 240, {32, 192, 192}}, {"u6", "s-u6", 320, 240, {224, 128, 32}},
    {"u7", "s-u7", 320, 240, {128, 32, 224}}, {"u8", "s-u8", 320, 240, {128, 128, 0}},
};
const MemberSpec kShare{"u3", "s-u3-share", 320, 180, kShareColour};

// The conference of run A: the own user with a camera of its own colour,
// the mixed audio, eight members; u3's screen share 4 s after the connect,
// u2 loud from 2 s.
// With events, the loud member and the share come once the test has made
// the files `<steps>/loud` and `<steps>/share`.
std::string ConferenceScript(const std::string& token, bool with_events, const std::string& steps = "") {
  std::ostringstream s;
  s << R"({"token":")" << token << R"(","self":{"uid":"me","camera":{"stream":"self-cam","width":320,"height":180,"color":")"
    << Hex(kOwnColour) << R"("}},"mcu":{"stream":"mcu-audio"},)"
    << R"("devices":{"camera":[{"id":"cam-1","name":"Camera","select":true,"color":")" << Hex(kOwnColour)
    << R"("}],"microphone":[{"id":"mic-1","name":"Microphone","select":true}],)"
    << R"("speaker":[{"id":"spk-1","name":"Speaker","select":true}]},"members":[)";
  for (size_t i = 0; i < kMembers.size(); ++i) {
    const MemberSpec& m = kMembers[i];
    s << (i ? "," : "") << R"({"uid":")" << m.uid << R"(","stream":")" << m.stream << R"(","width":)" << m.width
      << R"(,"height":)" << m.height << R"(,"color":")" << Hex(m.colour) << R"("})";
  }
  s << "]";
  if (with_events) {
    s << R"(,"events":[{"at_ms":0,"when_file":")" << steps << R"(/loud","kind":"level","stream":"s-u2","level":3000},)"
      << R"({"at_ms":0,"when_file":")" << steps
      << R"(/share","kind":"add_stream","member":{"uid":"u3","stream":"s-u3-share","video_type":2,)"
      << R"("width":320,"height":180,"subscribe_delay_ms":300,"color":")" << Hex(kShareColour) << R"("}}])";
  }
  s << "}";
  return s.str();
}

// ---------------------------------------------------------------------------
// The library's trace: one JSON object a line.

struct TraceLine {
  uint64_t seq = 0;
  std::string kind;
  std::string op;
  std::map<std::string, std::string> args;  // strings, and bools/ints as text
};

std::vector<TraceLine> ReadTrace(const std::string& path) {
  std::vector<TraceLine> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    if (d.HasParseError() || !d.IsObject()) continue;  // a line still being written
    TraceLine line;
    line.seq = d["seq"].GetUint64();
    line.kind = d["kind"].GetString();
    line.op = d["op"].GetString();
    for (const auto& m : d["args"].GetObject()) {
      std::string value;
      if (m.value.IsString()) value = m.value.GetString();
      else if (m.value.IsBool()) value = m.value.GetBool() ? "true" : "false";
      else if (m.value.IsInt64()) value = std::to_string(m.value.GetInt64());
      else if (m.value.IsNull()) value = "<null>";
      else continue;
      line.args[m.name.GetString()] = value;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// What the screen must show at the end of the trace: the streams attached
// and not detached since (by view), and the own picture while the camera is
// on. The own picture's view is "" when there is none.
struct Shown {
  std::map<std::string, std::string> stream_by_view;
  std::map<std::string, uint64_t> attach_seq;  // by stream
  std::string own_view;
  uint64_t own_seq = 0;
  std::set<std::string> Streams() const {
    std::set<std::string> s;
    for (const auto& [view, stream] : stream_by_view) s.insert(stream);
    return s;
  }
};

Shown ShownBy(const std::vector<TraceLine>& trace) {
  Shown shown;
  std::string local_view;
  uint64_t local_seq = 0;
  bool camera_muted = false;
  for (const auto& l : trace) {
    if (l.kind != "call") continue;
    if (l.op == "AttachRenderView") {
      const std::string& stream = l.args.at("stream_id");
      const std::string& view = l.args.at("view");
      for (auto it = shown.stream_by_view.begin(); it != shown.stream_by_view.end();)
        it = it->second == stream ? shown.stream_by_view.erase(it) : std::next(it);
      if (local_view == view) local_view.clear();
      shown.stream_by_view[view] = stream;
      shown.attach_seq[stream] = l.seq;
    } else if (l.op == "DetachRenderView") {
      const std::string& stream = l.args.at("stream_id");
      for (auto it = shown.stream_by_view.begin(); it != shown.stream_by_view.end();)
        it = it->second == stream ? shown.stream_by_view.erase(it) : std::next(it);
    } else if (l.op == "SetLocalRenderView") {
      if (l.args.at("on") == "true") {
        local_view = l.args.at("view");
        local_seq = l.seq;
        shown.stream_by_view.erase(local_view);
      } else {
        local_view.clear();
      }
    } else if (l.op == "Mute" && l.args.at("track") == "2") {
      camera_muted = l.args.at("mute") == "true";
    } else if (l.op == "Leave") {
      shown.stream_by_view.clear();
    }
  }
  if (!camera_muted) {
    shown.own_view = local_view;
    shown.own_seq = local_seq;
  }
  return shown;
}

// True when every shown picture has had its first frame in its view since it
// was attached.
bool FirstFramesIn(const std::vector<TraceLine>& trace, const Shown& shown) {
  auto has_first = [&](const std::string& source, const std::string& view, uint64_t since) {
    for (const auto& l : trace)
      if (l.kind == "first_frame" && l.op == source && l.seq > since && l.args.count("view") &&
          l.args.at("view") == view)
        return true;
    return false;
  };
  for (const auto& [view, stream] : shown.stream_by_view)
    if (!has_first(stream, view, shown.attach_seq.at(stream))) return false;
  return shown.own_view.empty() || has_first("local", shown.own_view, shown.own_seq);
}

// Lines of the kind and operation (with the argument, when given) after
// the line numbered `after`.
size_t CountOf(const std::vector<TraceLine>& trace, const std::string& kind, const std::string& op,
               const std::string& key = "", const std::string& value = "", int64_t after = -1) {
  return std::count_if(trace.begin(), trace.end(), [&](const TraceLine& l) {
    return static_cast<int64_t>(l.seq) > after && l.kind == kind && l.op == op &&
           (key.empty() || (l.args.count(key) && l.args.at(key) == value));
  });
}

size_t CountLines(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

bool ParsedEquals(const std::string& payload, const std::string& expected) {
  rapidjson::Document a, b;
  a.Parse(payload.c_str());
  b.Parse(expected.c_str());
  return !a.HasParseError() && !b.HasParseError() && a == b;
}

// ---------------------------------------------------------------------------

class ConferenceEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Before any X connection: the stand-in window manager's thread has one
    // of its own. A window of the studio may go while a step looks at it
    // (the default handler would end the test program).
    XInitThreads();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const char* build = getenv("PELLUM_BUILD_DIR");
    build_ = build ? build : ".";
    char tmpl[] = "/tmp/conf-e2e-XXXXXX";
    home_ = mkdtemp(tmpl);
    config_ = home_ + "/.config";
    brisko_ = config_ + "/brisko";
    const char* out = getenv("CONF_E2E_OUTPUT_DIR");
    output_ = std::string(out && *out ? out : home_.c_str()) + "/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(output_);
    fs::create_directories(output_);
    trace_path_ = output_ + "/trace.jsonl";
    ASSERT_TRUE(host_.Start(0));
    std::cerr << "run output: " << output_ << "\n";
    deadline_ = std::chrono::steady_clock::now() + pellum::test::Scaled(kRunLimit);
  }

  void TearDown() override {
    // The studio's log and its own output go with the run's pictures.
    std::error_code ec;
    std::ofstream(output_ + "/studio-log.txt", std::ios::binary) << Log();
    fs::copy_file(home_ + "/output.txt", output_ + "/output.txt", fs::copy_options::overwrite_existing, ec);
    if (process_ && !process_->exited()) {
      process_->Signal(SIGKILL);
      process_->Wait(5s);
    }
    process_.reset();
    host_.Stop();
    if (!HasFailure()) fs::remove_all(home_);
    else std::cerr << "home kept: " << home_ << "\n";
  }

  // One bound for the whole run, each step waiting for the effect of the one
  // before it: only a fault, never a slow machine, uses it up. It ends before
  // CTest's time-out (90 s, at the same scale) and leaves time for the
  // report.
  static constexpr std::chrono::seconds kRunLimit{70};
  std::chrono::milliseconds Left() const {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline_ - std::chrono::steady_clock::now()));
  }

  std::string Log() const { return pellum::test::ReadDailyLogs(brisko_ + "/logs"); }
  std::vector<TraceLine> Trace() const { return ReadTrace(trace_path_); }
  // The number of the trace's last line (-1 without one): what a step
  // causes comes after it.
  int64_t Mark() const {
    const auto trace = Trace();
    return trace.empty() ? -1 : static_cast<int64_t>(trace.back().seq);
  }

  void StartStudio(const std::string& script, const std::vector<std::string>& switches) {
    const std::string script_path = output_ + "/script.json";
    std::ofstream(script_path) << script;
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >\"" + home_ + "/output.txt\" 2>&1",
                                     build_ + "/bin/sorvi", "--type=conference", "--channel=t"};
    args.insert(args.end(), switches.begin(), switches.end());
    process_ = std::make_unique<StudioProcess>(
        "/bin/sh", args,
        std::map<std::string, std::string>{{"HOME", home_},
                                           {"XDG_CONFIG_HOME", config_},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"SORVI_TEST_HOST_PORT", std::to_string(host_.port())},
                                           {"QUOREL_STANDIN_SCRIPT", script_path},
                                           {"QUOREL_STANDIN_TRACE", trace_path_},
                                           // A sanitizer's first report ends the studio with an error.
                                           {"UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1"}});
    process_->SetLogReader([this] { return Log(); });
    ASSERT_TRUE(process_->Start());
    ASSERT_TRUE(host_.WaitForClient(Left())) << process_->Report();
  }

  // Sends 100 and waits for 800.
  std::string Join(const std::string& conference_id, const std::string& token = "tok") {
    const std::string join = R"({"conference_id":")" + conference_id + R"(","token":")" + token +
                             R"(","self_id":"me","device_id":"d1"})";
    EXPECT_TRUE(host_.SendFrame(100, join));
    auto result = host_.WaitForCommand(800, Left());
    EXPECT_TRUE(result) << process_->Report();
    return result ? result->payload : std::string();
  }

  void SendMember(const std::string& uid, int attendance, int64_t stamp, const std::string& device = "",
                  int role = -1) {
    std::string ntf = R"({"conference_id":"c1","user_id":")" + uid + R"(","nick":"Nick )" + uid +
                      R"(","attend_status":)" + std::to_string(attendance) + R"(,"start_timestamp":)" +
                      std::to_string(stamp);
    if (role >= 0) ntf += R"(,"role":)" + std::to_string(role);
    if (!device.empty()) ntf += R"(,"device_id":")" + device + "\"";
    ntf += "}";
    ASSERT_TRUE(host_.SendFrame(101, ntf));
  }

  bool WaitTrace(const std::function<bool(const std::vector<TraceLine>&)>& done) {
    return WaitUntil([&] { return done(Trace()); }, Left());
  }
  bool WaitLog(const std::string& text) {
    return WaitUntil([&] { return Log().find(text) != std::string::npos; }, Left());
  }

  // Waits until the studio has handled every subscription answer the library
  // gave and every shown picture has its first frame; then, after half a
  // second for the screen to show them, takes a screenshot.
  Shown SettleAndShoot(const std::string& name, ScreenPixels* pixels) {
    Shown shown;
    const bool settled = WaitUntil(
        [&] {
          const auto trace = Trace();
          const size_t answers = CountOf(trace, "callback", "OnSubscribeSuccess");
          if (CountLines(Log(), "OnSubscribeSuccess:") < answers) return false;
          size_t asked = 0;
          for (const auto& l : trace)
            if (l.kind == "call" && l.op == "Subscribe") ++asked;
          if (asked > answers + CountOf(trace, "callback", "OnSubscribeError")) return false;
          shown = ShownBy(trace);
          return FirstFramesIn(trace, shown);
        },
        Left());
    EXPECT_TRUE(settled) << name << ": the shown pictures did not all get their first frame";
    // The screen catches up with the first frames: shots are taken until one
    // shows what the library shows (the checks then tell what is missing).
    const std::string shot = output_ + "/" + name + ".png";
    do {
      shown = ShownBy(Trace());
      EXPECT_TRUE(mw_test::TakeScreenshot(shot));
      EXPECT_TRUE(pixels->Load(shot)) << shot;
    } while (!ShowsAsShown(shown, *pixels) && Left().count() > 0);
    return shown;
  }

  // Every shown member's colour is present, every other member's absent.
  static bool ShowsAsShown(const Shown& shown, const ScreenPixels& pixels) {
    const std::set<std::string> streams = shown.Streams();
    std::vector<MemberSpec> all = kMembers;
    all.push_back(kShare);
    for (const auto& m : all) {
      const size_t n = pixels.CountNear(m.colour, kTolerance);
      if (streams.count(m.stream) ? n < kPresentPixels : n >= kAbsentPixels) return false;
    }
    const size_t own = pixels.CountNear(kOwnColour, kTolerance);
    return shown.own_view.empty() ? own < kAbsentPixels : own >= kPresentPixels;
  }

  // Every shown member's colour is present, every other member's absent.
  void ExpectMembersAsShown(const std::string& name, const Shown& shown, const ScreenPixels& pixels) {
    const std::set<std::string> streams = shown.Streams();
    std::vector<MemberSpec> all = kMembers;
    all.push_back(kShare);
    for (const auto& m : all) {
      const size_t n = pixels.CountNear(m.colour, kTolerance);
      if (streams.count(m.stream))
        EXPECT_GE(n, kPresentPixels) << name << ": " << m.stream << " is attached but its colour has " << n << " pixels";
      else
        EXPECT_LT(n, kAbsentPixels) << name << ": " << m.stream << " is not attached but its colour has " << n
                                    << " pixels";
    }
    const size_t own = pixels.CountNear(kOwnColour, kTolerance);
    if (!shown.own_view.empty())
      EXPECT_GE(own, kPresentPixels) << name << ": the own picture is on but has " << own << " pixels";
    else
      EXPECT_LT(own, kAbsentPixels) << name << ": the own picture is off but has " << own << " pixels";
  }

  // The library draws a white bar over the left eighth of every picture: a
  // picture drawn as sent has it on its left, a mirrored one on its right.
  void ExpectWhiteBar(const std::string& name, const ScreenPixels& pixels, const Rgb& colour, bool on_right) {
    const PixelRect picture = pixels.BoundsNear(colour, kTolerance);
    ASSERT_FALSE(picture.empty()) << name;
    const int bar = std::max(3, picture.w / 7);
    const int top = picture.y + picture.h / 3;
    const PixelRect beside = on_right ? PixelRect{picture.right() + 1, top, bar - 2, picture.h / 3}
                                      : PixelRect{picture.x - bar + 1, top, bar - 2, picture.h / 3};
    EXPECT_GT(pixels.ShareNear(Rgb{255, 255, 255}, kTolerance, beside), 0.8)
        << name << ": no white bar " << (on_right ? "right" : "left") << " of the picture " << picture;
  }
  // The own picture is mirrored.
  void ExpectOwnMirrored(const std::string& name, const ScreenPixels& pixels) {
    ExpectWhiteBar(name, pixels, kOwnColour, true);
  }

  void ExpectEndsWithZero() {
    ASSERT_TRUE(process_->Wait(Left())) << process_->Report();
    EXPECT_EQ(0, process_->exit_code()) << process_->Report();
    EXPECT_EQ(0, process_->term_signal());
  }

  // Sanitizer reports in the studio's output fail the run.
  void ExpectNoSanitizerReport() {
    const std::string out = ReadFile(home_ + "/output.txt");
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                               "WARNING: ThreadSanitizer"})
      EXPECT_EQ(out.find(marker), std::string::npos) << marker << "\n" << TailOf(out, 60);
  }

  // Waits until the studio shows a window whose title holds `counts`.
  void WaitForMainWindow(const std::string& counts, XTopLevel* main_window) {
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const auto& w : ViewableTopLevels(process_->pid()))
            if (w.name.find(counts) != std::string::npos) *main_window = w;
          return main_window->id != 0;
        },
        Left()))
        << WindowTree();
  }

  // Joins c1 with one other member (as the host or not), closes the main
  // window as the window manager's close button does, and waits until the
  // close question's window is shown.
  void OpenCloseQuestion(bool host, XTopLevel* question) {
    std::vector<std::string> switches = {"--conference-id=c1"};
    if (host) switches.push_back("--as-caller");
    ASSERT_NO_FATAL_FAILURE(StartStudio(ConferenceScript("tok", false), switches));
    rapidjson::Document joined;
    joined.Parse(Join("c1").c_str());
    ASSERT_TRUE(joined.IsObject() && joined["is_successed"].GetBool());
    ASSERT_TRUE(host_.WaitForCommand(810, Left())) << process_->Report();
    // The library's trace is there: what it lacks later counts.
    ASSERT_GT(CountOf(Trace(), "call", "Join"), 0u) << "no trace of the conference library";
    ASSERT_NO_FATAL_FAILURE(SendMember("me", 3, 1, "d1", host ? 2 : -1));
    ASSERT_NO_FATAL_FAILURE(SendMember("u1", 3, 1));
    XTopLevel main_window;
    ASSERT_NO_FATAL_FAILURE(WaitForMainWindow("(2/2) | ", &main_window));
    host_.ClearFrames();
    ASSERT_TRUE(SendWmDelete(main_window.id));
    ASSERT_TRUE(WaitLog("CConfMainWindow::closeEvent")) << TailOf(Log(), 20);
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const auto& w : ViewableTopLevels(process_->pid()))
            if (w.type == "_NET_WM_WINDOW_TYPE_DIALOG") *question = w;
          return question->id != 0;
        },
        Left()))
        << "no close question: " << WindowTree();
    EXPECT_TRUE(mw_test::TakeScreenshot(output_ + "/screenshot-question-" + (host ? "host" : "member") + ".png"));
  }

  // Clicks the question's first button (the blue one) with the X server's
  // pointer, as a user would.
  void ClickFirstButton(unsigned long question) {
    const Rgb kFirstButton{0x28, 0x77, 0xC7};
    PixelRect button;
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::string shot = output_ + "/screenshot-question-button.png";
          ScreenPixels pixels;
          if (!mw_test::TakeScreenshot(shot) || !pixels.Load(shot)) return false;
          const PixelRect window = WindowRect(question);
          if (window.empty()) return false;
          button = pixels.BoundsNear(kFirstButton, 2, window);
          return button.w >= 40 && button.h >= 20;
        },
        Left()))
        << "no first button in the question";
    XTestPointer pointer;
    ASSERT_TRUE(pointer.ok());
    pointer.MoveTo(QPoint(button.x + button.w / 2, button.y + button.h / 2));
    pointer.Press();
    pointer.Release();
  }

  void AnswerCloseQuestion(bool host, uint32_t sent, uint32_t not_sent) {
    XTopLevel question;
    ASSERT_NO_FATAL_FAILURE(OpenCloseQuestion(host, &question));
    ASSERT_NO_FATAL_FAILURE(ClickFirstButton(question.id));
    auto frame = host_.WaitForCommand(sent, Left());
    ASSERT_TRUE(frame) << process_->Report();
    EXPECT_TRUE(ParsedEquals(frame->payload, R"({"conference_id":"c1","participant_id":"pid-me"})")) << frame->payload;
    EXPECT_TRUE(WaitTrace([](const auto& t) { return CountOf(t, "call", "Leave") > 0; }));
    ExpectEndsWithZero();
    for (uint32_t command : CommandsSent()) EXPECT_NE(command, not_sent);
    for (const auto& l : Trace()) EXPECT_NE(l.kind, "violation") << l.op;
    ExpectNoSanitizerReport();
  }

  std::vector<uint32_t> CommandsSent() {
    std::vector<uint32_t> commands;
    for (const auto& f : host_.Frames()) commands.push_back(f.command);
    return commands;
  }

  std::string build_, home_, config_, brisko_, output_, trace_path_;
  std::chrono::steady_clock::time_point deadline_;
  FakeHost host_;
  std::unique_ptr<StudioProcess> process_;
};

// The folder "brisko/logs/<id>/<date and time>" of the session.
std::vector<fs::path> SessionFolders(const std::string& logs, const std::string& id) {
  std::vector<fs::path> folders;
  if (fs::is_directory(logs + "/" + id))
    for (const auto& e : fs::directory_iterator(logs + "/" + id))
      if (e.is_directory()) folders.push_back(e.path());
  return folders;
}

TEST_F(ConferenceEndToEndTest, RunA_Conference) {
  ASSERT_NO_FATAL_FAILURE(
      StartStudio(ConferenceScript("tok", true, home_), {"--conference-id=c1", "--as-caller"}));
  EXPECT_EQ(Join("c1"),
            R"({"conference_id":"c1","user_id":"me","is_successed":true,"error_reason":"","is_caller":true,"participant_id":"pid-me"})");
  auto published = host_.WaitForCommand(810, Left());
  ASSERT_TRUE(published) << process_->Report();
  EXPECT_EQ(published->payload, R"({"conference_id":"c1","stream_id":"self-cam","uid":"me"})");

  ASSERT_NO_FATAL_FAILURE(SendMember("me", 3, 1, "d1"));
  for (const auto& m : kMembers) ASSERT_NO_FATAL_FAILURE(SendMember(m.uid, 3, 1));
  for (const auto& uid : std::vector<std::string>{"me", "u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8"})
    ASSERT_TRUE(host_.SendFrame(102, R"({"user_id":")" + uid + R"(","nick":"Nick )" + uid +
                                         R"(","header_image":"","org":"Org )" + uid + "\"}"));
  ASSERT_TRUE(WaitLog(R"(OnIpcConfUserProfileChanged {"user_id":"u8")")) << TailOf(Log(), 40);
  // Every member is in: the joined list of the title holds all nine.
  ASSERT_TRUE(WaitUntil([&] { return WindowTree().find("(9/9) | ") != std::string::npos; }, Left())) << WindowTree();

  // Screenshot 1: the speaker view before the share.
  ScreenPixels shot1;
  const Shown shown1 = SettleAndShoot("screenshot-1", &shot1);
  ASSERT_EQ(CountOf(Trace(), "event", "add_stream"), 0u) << "the share came before the first screenshot";
  EXPECT_FALSE(shown1.own_view.empty());
  EXPECT_FALSE(shown1.stream_by_view.empty());
  ExpectMembersAsShown("screenshot-1", shown1, shot1);
  ExpectOwnMirrored("screenshot-1", shot1);
  const size_t own1 = shot1.CountNear(kOwnColour, kTolerance);
  for (const auto& m : kMembers)
    EXPECT_GT(own1, shot1.CountNear(m.colour, kTolerance)) << "the own picture is not the largest: " << m.uid;

  // The loud member.
  std::ofstream(home_ + "/loud").close();
  EXPECT_TRUE(WaitTrace([](const auto& t) {
    return CountOf(t, "callback", "OnActiveAudioInputChange", "stream_id", "s-u2") > 0;
  }));
  EXPECT_TRUE(WaitLog("OnActiveAudioInputChange stream=s-u2, uid=u2")) << TailOf(Log(), 40);

  // The share.
  std::ofstream(home_ + "/share").close();
  EXPECT_TRUE(WaitTrace([](const auto& t) {
    return CountOf(t, "call", "Subscribe", "stream_id", "s-u3-share") > 0 &&
           CountOf(t, "call", "AttachRenderView", "stream_id", "s-u3-share") > 0;
  }));
  // The page laid out for the share holds the share in the share view (15).
  // Its subscription goes out at once into the grid's view; whether the
  // new layout subscribes it again there or, its answer having come first,
  // attaches it, depends on timing: the unsubscribe check after the layout
  // tells where it is held either way.
  EXPECT_TRUE(WaitLog("UnSubscribeStream Stream in use, id: s-u3-share, idx: 15")) << TailOf(Log(), 40);
  ScreenPixels shot2;
  const Shown shown2 = SettleAndShoot("screenshot-2", &shot2);
  EXPECT_TRUE(shown2.Streams().count("s-u3-share"));
  ExpectMembersAsShown("screenshot-2", shown2, shot2);
  const size_t share2 = shot2.CountNear(kShareColour, kTolerance);
  EXPECT_GT(share2, shot2.CountNear(kOwnColour, kTolerance));
  for (const auto& m : kMembers)
    EXPECT_GT(share2, shot2.CountNear(m.colour, kTolerance)) << "the share is not the largest: " << m.uid;
  ExpectOwnMirrored("screenshot-2", shot2);
  // The share took the view that showed the mirrored own picture; a
  // member's picture is shown as sent.
  ExpectWhiteBar("screenshot-2", shot2, kShareColour, false);

  // Host command 3: everyone muted, the own microphone too.
  host_.ClearFrames();
  int64_t mark = Mark();
  ASSERT_TRUE(host_.SendFrame(103, R"({"conference_id":"c1","user_id":"me","command_type":3})"));
  auto muted = host_.WaitForCommand(803, Left());
  ASSERT_TRUE(muted) << process_->Report();
  rapidjson::Document mute;
  mute.Parse(muted->payload.c_str());
  ASSERT_TRUE(mute.IsObject()) << muted->payload;
  EXPECT_STREQ(mute["user_id"].GetString(), "me");
  EXPECT_TRUE(mute["is_control_microphone"].GetBool());
  EXPECT_TRUE(mute["is_mute"].GetBool());
  EXPECT_TRUE(WaitTrace([&](const auto& t) {
    for (const auto& l : t)
      if (static_cast<int64_t>(l.seq) > mark && l.kind == "call" && l.op == "Mute" && l.args.at("track") == "1" &&
          l.args.at("mute") == "true")
        return true;
    return false;
  }));

  // u5 leaves the conference (attendance 6, a later stamp).
  mark = Mark();
  ASSERT_NO_FATAL_FAILURE(SendMember("u5", 6, 2));
  EXPECT_TRUE(WaitLog("RemoveJoinedMember, uid=u5")) << TailOf(Log(), 40);
  EXPECT_TRUE(WaitTrace([&](const auto& t) {
    return CountOf(t, "call", "DetachRenderView", "stream_id", "s-u5", mark) > 0;
  }));
  ScreenPixels shot3;
  const Shown shown3 = SettleAndShoot("screenshot-3", &shot3);
  EXPECT_FALSE(shown3.Streams().count("s-u5"));
  ExpectMembersAsShown("screenshot-3", shown3, shot3);
  ExpectOwnMirrored("screenshot-3", shot3);
  ExpectWhiteBar("screenshot-3", shot3, kShareColour, false);

  // The host ends the conference window.
  ASSERT_TRUE(host_.SendFrame(105, R"({"conference_id":"c1"})"));
  ExpectEndsWithZero();
  for (uint32_t command : CommandsSent()) {
    EXPECT_NE(command, 807u);
    EXPECT_NE(command, 808u);
  }
  const auto trace = Trace();
  EXPECT_EQ(CountOf(trace, "call", "Leave"), 0u);
  for (const auto& l : trace) EXPECT_NE(l.kind, "violation") << l.op;

  // Files: the participant id beside the library's log; the join line
  // without the token.
  const auto folders = SessionFolders(brisko_ + "/logs", "c1");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(ReadFile((folders[0] / "participantID.txt").string()), "pid-me");
  EXPECT_TRUE(fs::exists(folders[0] / "quorel.log"));
  const std::string log = Log();
  const size_t join_line = log.find("OnIpcConfJoin");
  ASSERT_NE(join_line, std::string::npos);
  const std::string line = log.substr(join_line, log.find('\n', join_line) - join_line);
  EXPECT_NE(line.find("c1"), std::string::npos) << line;
  EXPECT_EQ(line.find("\"tok\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"token\":\"****\""), std::string::npos) << line;
  // The conference window gave the manager its windows and layouts.
  EXPECT_EQ(log.find("view_container_ is null"), std::string::npos);
  EXPECT_EQ(log.find("conf_members_window_=null"), std::string::npos);
  EXPECT_EQ(log.find("conf_sdk_ is"), std::string::npos);
  EXPECT_EQ(log.find("\"tok\""), std::string::npos);
  ExpectNoSanitizerReport();
}

// The host ends the conference while the close question is open: the
// question goes, nothing is sent, the library is not left, and the program
// ends as after any end by the host.
TEST_F(ConferenceEndToEndTest, RunE_HostEndsWhileTheCloseQuestionIsOpen) {
  XTopLevel question;
  ASSERT_NO_FATAL_FAILURE(OpenCloseQuestion(true, &question));
  ASSERT_TRUE(host_.SendFrame(105, R"({"conference_id":"c1"})"));
  ExpectEndsWithZero();
  for (uint32_t command : CommandsSent()) {
    EXPECT_NE(command, 807u);
    EXPECT_NE(command, 808u);
  }
  EXPECT_EQ(CountOf(Trace(), "call", "Leave"), 0u);
  for (const auto& l : Trace()) EXPECT_NE(l.kind, "violation") << l.op;
  ExpectNoSanitizerReport();
}

// Without the host's end, the question's first button still ends (host,
// 808) or leaves (member, 807) the conference, leaves the library, and the
// program ends.
TEST_F(ConferenceEndToEndTest, RunG_HostAnswersTheCloseQuestion) { AnswerCloseQuestion(true, 808, 807); }
TEST_F(ConferenceEndToEndTest, RunH_MemberAnswersTheCloseQuestion) { AnswerCloseQuestion(false, 807, 808); }

// The main window asks for the window manager's dark frame before it is
// first mapped (a window manager reads it when it handles the map request),
// keeps it, and the title the window manager shows follows the clock.
TEST_F(ConferenceEndToEndTest, RunF_DarkFrameAndClockTitle) {
  StandInWindowManager window_manager;
  ASSERT_TRUE(window_manager.ok());
  ASSERT_NO_FATAL_FAILURE(StartStudio(ConferenceScript("tok", false), {"--conference-id=c1"}));
  XTopLevel main_window;
  ASSERT_NO_FATAL_FAILURE(WaitForMainWindow("(0/0) | ", &main_window));

  const std::optional<TextProperty> at_map = window_manager.VariantAtMap(main_window.id);
  ASSERT_TRUE(at_map) << "mapped without a map request";
  EXPECT_EQ(at_map->value, "dark");
  EXPECT_EQ(at_map->type, "UTF8_STRING");
  const TextProperty now = ReadTextProperty(main_window.id, "_GTK_THEME_VARIANT");
  EXPECT_EQ(now.value, "dark");
  EXPECT_EQ(now.type, "UTF8_STRING");

  // The clock: the title moves on to a later second, the rest stays.
  const std::string first = main_window.name;
  const size_t clock = first.rfind(" | ") + 3;
  const long first_seconds = ClockSeconds(first.substr(clock));
  ASSERT_GE(first_seconds, 0) << first;
  std::string later;
  ASSERT_TRUE(WaitUntil(
      [&] {
        later = ReadTextProperty(main_window.id, "_NET_WM_NAME").value;
        return later != first;
      },
      Left()))
      << first;
  EXPECT_EQ(later.substr(0, clock), first.substr(0, clock)) << later;
  EXPECT_GT(ClockSeconds(later.substr(clock)), first_seconds) << first << " -> " << later;

  ASSERT_TRUE(host_.SendFrame(105, R"({"conference_id":"c1"})"));
  ExpectEndsWithZero();
  ExpectNoSanitizerReport();
}

TEST_F(ConferenceEndToEndTest, RunB_JoinedFromAnotherDevice) {
  ASSERT_NO_FATAL_FAILURE(StartStudio(ConferenceScript("tok", false), {"--conference-id=c1"}));
  rapidjson::Document joined;
  joined.Parse(Join("c1").c_str());
  ASSERT_TRUE(joined.IsObject());
  EXPECT_TRUE(joined["is_successed"].GetBool());
  ASSERT_TRUE(host_.WaitForCommand(810, Left())) << process_->Report();
  ASSERT_NO_FATAL_FAILURE(SendMember("me", 3, 1, "d2"));
  auto left = host_.WaitForCommand(807, Left());
  ASSERT_TRUE(left) << process_->Report();
  EXPECT_TRUE(ParsedEquals(left->payload, R"({"conference_id":"c1","participant_id":"pid-me"})")) << left->payload;
  EXPECT_TRUE(WaitTrace([](const auto& t) { return CountOf(t, "call", "Leave") > 0; }));
  ExpectEndsWithZero();
  for (const auto& l : Trace()) EXPECT_NE(l.kind, "violation") << l.op;
  ExpectNoSanitizerReport();
}

TEST_F(ConferenceEndToEndTest, RunC_RefusedJoin) {
  ASSERT_NO_FATAL_FAILURE(StartStudio(ConferenceScript("another-token", false), {"--conference-id=c1"}));
  rapidjson::Document refused;
  refused.Parse(Join("c1").c_str());
  ASSERT_TRUE(refused.IsObject());
  EXPECT_FALSE(refused["is_successed"].GetBool());
  EXPECT_STREQ(refused["error_reason"].GetString(), "invalid token");
  const size_t sent = host_.FrameCount();
  // Two seconds later the studio still runs and shows its window.
  EXPECT_FALSE(process_->Wait(2s));
  const std::string shot = output_ + "/screenshot-refused.png";
  ASSERT_TRUE(mw_test::TakeScreenshot(shot));
  ScreenPixels pixels;
  ASSERT_TRUE(pixels.Load(shot));
  // The window (900 x 583, centred) covers what the bare server shows black.
  const size_t black = pixels.CountNear(Rgb{0, 0, 0}, 2);
  EXPECT_GT(static_cast<size_t>(pixels.width()) * pixels.height() - black, size_t(900 * 583 * 8 / 10));
  EXPECT_NE(WindowTree().find("(0/0) | "), std::string::npos) << WindowTree();
  ASSERT_TRUE(host_.SendFrame(105, R"({"conference_id":"c1"})"));
  ExpectEndsWithZero();
  EXPECT_EQ(host_.FrameCount(), sent) << "sent after the refusal: " << host_.Frames().back().command;
  ExpectNoSanitizerReport();
}

TEST_F(ConferenceEndToEndTest, RunD_HostileConferenceId) {
  const std::string id = "../../evil";
  ASSERT_NO_FATAL_FAILURE(StartStudio(ConferenceScript("tok", false), {"--conference-id=" + id}));
  rapidjson::Document joined;
  joined.Parse(Join(id).c_str());
  ASSERT_TRUE(joined.IsObject());
  EXPECT_TRUE(joined["is_successed"].GetBool());
  EXPECT_STREQ(joined["conference_id"].GetString(), id.c_str());
  ASSERT_TRUE(host_.WaitForCommand(810, Left())) << process_->Report();
  ASSERT_TRUE(host_.SendFrame(105, R"({"conference_id":"../../evil"})"));
  ExpectEndsWithZero();
  // Everything the session made lies inside "brisko/logs": nothing named
  // after the id anywhere else in the home folder, nothing beside the home
  // folder.
  const std::string logs = fs::weakly_canonical(brisko_ + "/logs").string();
  for (const auto& e : fs::recursive_directory_iterator(home_)) {
    const std::string path = fs::weakly_canonical(e.path()).string();
    if (path.rfind(logs, 0) == 0) continue;
    EXPECT_EQ(path.find("evil"), std::string::npos) << path;
  }
  EXPECT_FALSE(fs::exists(config_ + "/evil"));
  EXPECT_FALSE(fs::exists(home_ + "/evil"));
  EXPECT_FALSE(fs::exists(fs::path(home_).parent_path() / "evil"));
  bool pid_file = false;
  for (const auto& e : fs::recursive_directory_iterator(logs))
    if (e.path().filename() == "participantID.txt") {
      pid_file = true;
      EXPECT_EQ(ReadFile(e.path().string()), "pid-me");
    }
  EXPECT_TRUE(pid_file);
  ExpectNoSanitizerReport();
}

}  // namespace
