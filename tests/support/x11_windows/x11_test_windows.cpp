// Opens top-level X11 windows for the window-list and capture tests and keeps
// them mapped until stdin closes (or "quit").
//
// Arguments, one window each:
//   class=NAME,title=TEXT,titlehex=HEX,notitle,type=dock|desktop|normal,size=WxH,pos=X,Y,color=RRGGBB
// (all optional; `titlehex` gives the title as raw bytes). The title goes to
// both _NET_WM_NAME (UTF8_STRING) and WM_NAME; _NET_WM_PID is this process.
//
// Output: "window <index> <decimal id>" for each window once all are mapped,
// then "pid <pid>" and "ready". Commands on stdin, one a line:
//   destroy <index> | raise <index> | unmap <index> | quit
// each answered with "done <command>" once the server has it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One window's settings from one argument. Defaults stand for any field the argument omits, and
// has_title decides whether any name property is written at all.
struct Spec {
  std::string cls = "x11_test_windows";
  std::string title;
  bool has_title = false;
  std::string type;
  int width = 200, height = 150, x = 0, y = 0;
  unsigned long color = 0x808080;
};

// Turns each pair of hex digits into one byte, so "titlehex" can carry bytes that cannot be typed
// on a command line. A trailing odd digit is dropped, and std::stoi throws on a pair that is not
// hex.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Splits the argument on commas and matches each key. Unknown keys are ignored and later keys
// override earlier ones, so "title=a,notitle" leaves no title.
Spec Parse(const std::string& arg) {
  Spec spec;
  std::stringstream in(arg);
  std::string field;
  while (std::getline(in, field, ',')) {
    const size_t eq = field.find('=');
    const std::string key = field.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
    if (key == "class") spec.cls = value;
    else if (key == "title") spec.title = value, spec.has_title = true;
    else if (key == "titlehex") spec.title = FromHex(value), spec.has_title = true;
    else if (key == "notitle") spec.has_title = false;
    else if (key == "type") spec.type = value;
    else if (key == "size") std::sscanf(value.c_str(), "%dx%d", &spec.width, &spec.height);
    else if (key == "pos") {
      // "pos=X" then the next field holds Y
      spec.x = std::atoi(value.c_str());
      // The comma in "pos=X,Y" has already split the pair, so Y is read from the following field:
      // "pos=10,20" gives x 10 and y 20.
      std::string y;
      if (std::getline(in, y, ',')) spec.y = std::atoi(y.c_str());
    } else if (key == "color") spec.color = std::strtoul(value.c_str(), nullptr, 16);
  }
  return spec;
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x11_test_windows: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom net_pid = XInternAtom(d, "_NET_WM_PID", False);
  const Atom net_type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  // Held as long because Xlib passes format-32 property data as an array of long.
  const long pid = static_cast<long>(getpid());

  std::vector<Window> windows;
  for (int i = 1; i < argc; ++i) {
    const Spec spec = Parse(argv[i]);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = spec.color;  // the server paints it on every exposure
    // StructureNotifyMask is what delivers the MapNotify events counted below.
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    const Window w = XCreateWindow(d, root, spec.x, spec.y, static_cast<unsigned>(spec.width),
                                   static_cast<unsigned>(spec.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWEventMask, &attributes);
    // WM_CLASS holds the instance name and the class name, each ending in a NUL. Both get the same
    // value.
    std::string class_hint = spec.cls + '\0' + spec.cls + '\0';
    XChangeProperty(d, w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(class_hint.data()), static_cast<int>(class_hint.size()));
    if (spec.has_title) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(spec.title.data());
      XChangeProperty(d, w, net_name, utf8, 8, PropModeReplace, bytes, static_cast<int>(spec.title.size()));
      // The same bytes go to both properties, so readers of either one see the same title.
      XChangeProperty(d, w, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, static_cast<int>(spec.title.size()));
    }
    XChangeProperty(d, w, net_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    if (!spec.type.empty()) {
      // "type=dock" becomes the atom _NET_WM_WINDOW_TYPE_DOCK. Any word is accepted and
      // upper-cased.
      std::string name = "_NET_WM_WINDOW_TYPE_";
      for (char c : spec.type) name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      const long type = static_cast<long>(XInternAtom(d, name.c_str(), False));
      XChangeProperty(d, w, net_type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    }
    XSizeHints hints{};
    // USPosition and USSize mark the geometry as chosen by the user, which asks a window manager
    // to keep it.
    hints.flags = USPosition | USSize;
    hints.x = spec.x;
    hints.y = spec.y;
    hints.width = spec.width;
    hints.height = spec.height;
    XSetWMNormalHints(d, w, &hints);
    XMapWindow(d, w);
    windows.push_back(w);
  }
  // Wait until every window is mapped.
  size_t mapped = 0;
  // "ready" must not go out before every window is mapped. This counts MapNotify events, one per
  // window.
  while (mapped < windows.size()) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == MapNotify) ++mapped;
  }
  XSync(d, False);
  // Ids are printed in decimal and in argument order, which is the order of the indexes that
  // commands use.
  for (size_t i = 0; i < windows.size(); ++i) std::printf("window %zu %lu\n", i, static_cast<unsigned long>(windows[i]));
  std::printf("pid %ld\nready\n", pid);
  std::fflush(stdout);

  std::string line;
  // Watches stdin and the X connection together. Activity on the X side wakes the loop, so queued
  // events are drained before the next wait.
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
  std::string pending;
  for (;;) {
    while (XPending(d)) {
      XEvent event;
      XNextEvent(d, &event);
    }
    if (poll(fds, 2, -1) < 0) continue;
    // POLLHUP counts as well, so a closed stdin reaches read, which returns 0 and ends the
    // program.
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    // Input can arrive in pieces. pending keeps a partial line until its newline comes.
    pending.append(buffer, static_cast<size_t>(n));
    size_t nl;
    bool quit = false;
    while ((nl = pending.find('\n')) != std::string::npos) {
      const std::string command = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      std::istringstream in(command);
      std::string verb;
      size_t index = 0;
      in >> verb >> index;
      if (verb == "quit") {
        quit = true;
        break;
      }
      // An unknown verb or an out-of-range index does nothing, yet it is still answered with
      // "done".
      if (index < windows.size()) {
        if (verb == "destroy") XDestroyWindow(d, windows[index]);
        else if (verb == "raise") XRaiseWindow(d, windows[index]);
        else if (verb == "unmap") XUnmapWindow(d, windows[index]);
      }
      // Syncing before the answer makes "done" mean the server has processed the request.
      XSync(d, False);
      std::printf("done %s\n", command.c_str());
      std::fflush(stdout);
    }
    if (quit) break;
  }
  XCloseDisplay(d);
  return 0;
}
