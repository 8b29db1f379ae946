// The window picker's cost: building it (list, one full capture per window
// through Composite, thumbnails) and showing it, with 20 mapped 800 x 600
// windows, against a loop of plain XGetImage calls on the same 20 windows
// and the root. Prints the median of each, per run, and their ratio.
//
//   window_picker_bench [runs]      (re-runs itself under xvfb-run without DISPLAY)
#include <QApplication>
#include <QListWidget>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CWindowsSelectorDialog.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindows = 20;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// 20 windows of another connection (so not of "our" window list's own pid
// filter: the pid property is left out), mapped and painted by the server.
std::vector<Window> OpenWindows(Display* d) {
  std::vector<Window> out;
  const Window root = DefaultRootWindow(d);
  for (int i = 0; i < kWindows; ++i) {
    XSetWindowAttributes a{};
    a.background_pixel = 0x102030u * static_cast<unsigned>(i + 1);
    a.event_mask = StructureNotifyMask;
    const Window w = XCreateWindow(d, root, (i % 5) * 100, (i / 5) * 60, 800, 600, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel | CWEventMask, &a);
    const std::string name = "bench window " + std::to_string(i);
    XStoreName(d, w, name.c_str());
    XClassHint hint{const_cast<char*>("bench"), const_cast<char*>("BenchApp")};
    XSetClassHint(d, w, &hint);
    XMapWindow(d, w);
    out.push_back(w);
  }
  int mapped = 0;
  while (mapped < kWindows) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify) ++mapped;
  }
  XSync(d, False);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1440x900x24"), argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const std::vector<Window> windows = OpenWindows(d);

  std::vector<double> picker, plain;
  int listed = 0;
  for (int run = 0; run < runs; ++run) {
    auto t0 = Clock::now();
    {
      CWindowsSelectorDialog dialog;
      dialog.show();
      while (!(dialog.windowHandle() && dialog.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::processEvents();
      picker.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      listed = dialog.findChild<QListWidget*>("window_list")->count() - 1;  // less the whole screen
    }

    t0 = Clock::now();
    for (Window w : windows) {
      XImage* image = XGetImage(d, w, 0, 0, 800, 600, AllPlanes, ZPixmap);
      if (image) XDestroyImage(image);
    }
    XImage* root = XGetImage(d, DefaultRootWindow(d), 0, 0, 1440, 900, AllPlanes, ZPixmap);
    if (root) XDestroyImage(root);
    plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::printf("run %d: picker %.1f ms, plain XGetImage loop %.1f ms\n", run + 1, picker.back(), plain.back());
  }
  const double ours = Median(picker), theirs = Median(plain);
  std::printf("windows listed: %d of %d\n", listed, kWindows);
  std::printf("window picker (build + show), median: %.1f ms\n", ours);
  std::printf("plain XGetImage of %d windows + root, median: %.1f ms\n", kWindows, theirs);
  std::printf("ratio picker / plain: %.2f\n", theirs > 0 ? ours / theirs : 0.0);
  XCloseDisplay(d);
  return 0;
}
