#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include <util/base.h>

#include "base/location.h"
#include "base/message_loop.h"
#include "base/path_service.h"

extern "C" void obs_set_use_device_timestamp(bool enable) __attribute__((weak));

void GetMonitors(std::vector<MonitorInfo>& monitors) {
  monitors.clear();
  const QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  auto add = [&](QScreen* screen) {
    const QRect g = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    monitors.push_back({static_cast<int32_t>(g.x() * ratio), static_cast<int32_t>(g.y() * ratio),
                        static_cast<int32_t>(g.width() * ratio), static_cast<int32_t>(g.height() * ratio)});
  };
  // The primary screen first, like the menu-bar screen elsewhere.
  if (primary) add(primary);
  for (QScreen* screen : screens)
    if (screen != primary) add(screen);
}

std::string GetResourcePath() {
  base::FilePath exe;
  if (!PathService::Get(base::FILE_EXE, &exe)) return std::string();
  return exe.DirName().DirName().value();
}

std::string GetDefaultVideoSavePath() {
  QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (!movies.isEmpty() && QDir().mkpath(movies)) return movies.toStdString();
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

bool IsAlwaysOnTop(QWidget* window) { return window && (window->windowFlags() & Qt::WindowStaysOnTopHint); }

namespace {
// Puts a shown window above the other stay-on-top windows: asks the window
// manager for the above state (EWMH _NET_WM_STATE_ABOVE, which a window shown
// later gets from its stay-on-top flag) and raises the window to the top of
// the stack. A hidden window is left alone: it maps on top when shown.
void RaiseAboveStayOnTopWindows(QWidget* window) {
  QWidget* top = window->window();
  if (!QX11Info::isPlatformX11() || !top->testAttribute(Qt::WA_WState_Created) || !top->isVisible()) return;
  Display* display = QX11Info::display();
  const Window native = static_cast<Window>(top->winId());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = native;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
  event.xclient.data.l[3] = 1;  // from an application
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XRaiseWindow(display, native);
  XFlush(display);
}
}  // namespace

void SetAlwaysOnTop(QWidget* window, bool enable, bool raiseLevel) {
  if (!window) return;
  Qt::WindowFlags flags = window->windowFlags();
  if (enable)
    flags |= Qt::WindowStaysOnTopHint;
  else
    flags &= ~Qt::WindowStaysOnTopHint;
  if (flags != window->windowFlags()) {
    QWindow* native = window->windowHandle();
    if (native && window->testAttribute(Qt::WA_WState_Created)) {
      // A created window changes its state in place: QWidget::setWindowFlags
      // would destroy the X window and its native children and make new ones,
      // and a libobs display inside (the remote guest's picture) keeps drawing
      // into the destroyed child, so the window stays black.
      window->overrideWindowFlags(flags);
      native->setFlags(flags);
    } else {
      window->setWindowFlags(flags);
    }
  }
  if (enable && raiseLevel) RaiseAboveStayOnTopWindows(window);
}

void SetWindowAboveAnotner(QWidget* upper, QWidget* lower) {
  if (!upper || !lower) return;
  if (QX11Info::isPlatformX11() && upper->windowHandle() && lower->windowHandle()) {
    Display* display = QX11Info::display();
    XWindowChanges changes{};
    changes.sibling = static_cast<Window>(lower->window()->winId());
    changes.stack_mode = Above;
    XConfigureWindow(display, static_cast<Window>(upper->window()->winId()), CWSibling | CWStackMode, &changes);
    XFlush(display);
    return;
  }
  upper->raise();
}

void EnableOSXVSync(bool enable) {
  blog(LOG_DEBUG, "EnableOSXVSync(%d): display synchronisation is the driver's on this platform", enable);
}

int GetMenubarHeight() { return 0; }

namespace {
void (*g_forceExitObserver)() = nullptr;
}  // namespace

void SetForceExitObserverForTesting(void (*observer)()) { g_forceExitObserver = observer; }

void ForceExit() {
  blog(LOG_WARNING, "ForceExit");
  if (g_forceExitObserver) {
    g_forceExitObserver();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}

namespace {

// pactl talks to the sound server, which may be slow, busy or absent (then a
// client can hang while it looks for one): every run is bounded.
constexpr int kSoundToolTimeoutMs = 3000;

// Runs `args` (looked up on PATH) with its standard output captured and
// standard input and error on /dev/null; a run that overruns `timeoutMs` is
// killed. The child also dies with the thread that started it. Returns
// whether it exited with status 0.
bool RunSoundTool(const std::vector<std::string>& args, int timeoutMs, std::string* out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    dup2(pipefd[1], STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
  // Reads what the tool has written so far; false once its output has ended.
  auto drain = [&] {
    char buf[4096];
    for (;;) {
      const ssize_t got = read(pipefd[0], buf, sizeof(buf));
      if (got > 0) {
        if (out) out->append(buf, size_t(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  };
  // The exit is watched through a process descriptor; a helper the tool
  // started may keep its output open after it has gone.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool outputOpen = true, exited = false;
  int status = 0;
  while (!exited) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    if (pidfd < 0) {
      // No process descriptor (an old kernel): look for the exit now and then.
      if (outputOpen) outputOpen = drain();
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        exited = true;
        break;
      }
      if (done < 0 && errno != EINTR) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {pipefd[0], POLLIN, 0}};
    const int rc = poll(fds, outputOpen ? 2 : 1, static_cast<int>(left));
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    if (outputOpen && fds[1].revents) outputOpen = drain();
    if (fds[0].revents) exited = true;
  }
  if (outputOpen) drain();
  close(pipefd[0]);
  if (pidfd >= 0) close(pidfd);
  // Over time the tool is stopped. It is reaped here unless the fallback
  // above already did.
  if (!exited) kill(pid, SIGKILL);
  if (pidfd >= 0 || !exited)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The body of SetCurrentInputAudio, on the worker.
void ApplyDefaultInput(const std::string& name) {
  // Find the source whose description is `name`, then make it the default.
  std::string listing;
  if (!RunSoundTool({"pactl", "list", "sources"}, kSoundToolTimeoutMs, &listing)) return;
  std::istringstream lines(listing);
  std::string line, source_name, match;
  while (std::getline(lines, line)) {
    auto value_of = [&](const char* key) -> std::string {
      auto pos = line.find(key);
      if (pos == std::string::npos) return std::string();
      return line.substr(pos + std::string(key).size());
    };
    if (line.find("Name: ") != std::string::npos && line.find("\tName: ") == 0) source_name = value_of("Name: ");
    if (line.find("\tDescription: ") == 0 && value_of("Description: ") == name) {
      match = source_name;
      break;
    }
  }
  if (match.empty()) return;
  std::string current;
  RunSoundTool({"pactl", "get-default-source"}, kSoundToolTimeoutMs, &current);
  const std::string now = QString::fromStdString(current).trimmed().toStdString();
  if (now.empty() || now == match) return;
  if (!RunSoundTool({"pactl", "set-default-source", match}, kSoundToolTimeoutMs, nullptr)) return;
  // Logged from the UI loop where there is one: this thread may still run
  // while the process ends and its log goes away.
  if (base::MessageLoop* ui = base::GetUIMessageLoop())
    ui->PostTask(FROM_HERE, base::Closure([] { blog(LOG_WARNING, "SetCurrentInputAudio success"); }));
  else
    blog(LOG_WARNING, "SetCurrentInputAudio success");
}

// One worker at a time applies the requests in order; a request made while
// another waits replaces it (only the last name matters). The state is never
// destroyed: the worker may outlive main().
struct DefaultInputRequests {
  std::mutex mutex;
  std::optional<std::string> pending;
  bool running = false;
};

DefaultInputRequests& Requests() {
  static auto* requests = new DefaultInputRequests;
  return *requests;
}

void RunDefaultInputWorker() {
  DefaultInputRequests& requests = Requests();
  for (;;) {
    std::string name;
    {
      std::lock_guard<std::mutex> lock(requests.mutex);
      if (!requests.pending) {
        requests.running = false;
        return;
      }
      name = std::move(*requests.pending);
      requests.pending.reset();
    }
    ApplyDefaultInput(name);
  }
}

}  // namespace

// The UI thread never waits for the sound server: the work runs on a worker.
void SetCurrentInputAudio(const std::string& name) {
  blog(LOG_WARNING, "SetCurrentInputAudio %s", name.c_str());
  DefaultInputRequests& requests = Requests();
  std::lock_guard<std::mutex> lock(requests.mutex);
  requests.pending = name;
  if (requests.running) return;
  try {
    std::thread(RunDefaultInputWorker).detach();
    requests.running = true;
  } catch (const std::system_error&) {
    requests.pending.reset();
    blog(LOG_WARNING, "SetCurrentInputAudio: no worker thread");
  }
}

int DisableDarkMode() {
  blog(LOG_DEBUG, "DisableDarkMode: nothing to force on this platform");
  return 0;
}

void BringWidToTop(uint64_t) {}

namespace {
int WindowPid(Display* display, Window window, Atom wm_pid) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  int pid = 0;
  if (XGetWindowProperty(display, window, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    if (n == 1 && format == 32) pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// Asks the window manager to activate the first managed window of `pid`;
// false when there is no window manager's list or no such window in it.
bool ActivateThroughWindowManager(Display* display, int pid, Atom wm_pid) {
  Window root = DefaultRootWindow(display);
  Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", True);
  Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  if (client_list == None) return false;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, client_list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) != Success || !data)
    return false;
  auto* windows = reinterpret_cast<Window*>(data);
  bool found = false;
  for (unsigned long i = 0; i < count && !found; ++i) {
    if (WindowPid(display, windows[i], wm_pid) != pid) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windows[i];
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: honoured without focus stealing rules
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    found = true;
  }
  XFree(data);
  return found;
}

// Without a window manager: raise the root's mapped children of `pid` (in
// their stacking order, so they keep it among themselves) and focus the top one.
void RaiseTopLevelWindows(Display* display, int pid, Atom wm_pid) {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return;
  Window top = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (WindowPid(display, children[i], wm_pid) != pid) continue;
    XRaiseWindow(display, children[i]);
    top = children[i];
  }
  if (children) XFree(children);
  if (top) XSetInputFocus(display, top, RevertToParent, CurrentTime);
  XFlush(display);
}
}  // namespace

void BringPidToTop(int pid) {
  if (!QX11Info::isPlatformX11() || pid <= 0) return;
  Display* display = QX11Info::display();
  Atom wm_pid = XInternAtom(display, "_NET_WM_PID", True);
  if (wm_pid == None) return;
  if (!ActivateThroughWindowManager(display, pid, wm_pid)) RaiseTopLevelWindows(display, pid, wm_pid);
}

namespace {
// "key<blanks>: value" lines of /proc/cpuinfo.
bool CpuinfoKeyIs(const std::string& line, const char* key) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::string name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name == key;
}

std::string CpuinfoValue(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return std::string();
  const size_t start = line.find_first_not_of(" \t", colon + 1);
  return start == std::string::npos ? std::string() : line.substr(start);
}
}  // namespace

int GetCPUCoreNumbersFromFile(const std::string& cpuinfo, int& physical_cores, int& logical_cores) {
  physical_cores = 0;
  logical_cores = 0;
  std::ifstream in(cpuinfo);
  if (!in) return -1;
  // A core is a (package, core id) pair; without topology lines the
  // declared "cpu cores", else one core a processor.
  std::set<std::pair<std::string, std::string>> cores;
  std::string package = "0", core, line;
  int declared = 0;
  auto flush = [&] {
    if (!core.empty()) cores.insert({package, core});
    package = "0";
    core.clear();
  };
  while (std::getline(in, line)) {
    if (CpuinfoKeyIs(line, "processor")) {
      flush();
      ++logical_cores;
    } else if (CpuinfoKeyIs(line, "physical id")) {
      package = CpuinfoValue(line);
    } else if (CpuinfoKeyIs(line, "core id")) {
      core = CpuinfoValue(line);
    } else if (CpuinfoKeyIs(line, "cpu cores") && declared == 0) {
      declared = std::atoi(CpuinfoValue(line).c_str());
    }
  }
  flush();
  physical_cores = !cores.empty() ? static_cast<int>(cores.size()) : (declared > 0 ? declared : logical_cores);
  return physical_cores > 0 ? 0 : -1;
}

int GetCPUCoreNumbersInternal(int& physical_cores, int& logical_cores) {
  return GetCPUCoreNumbersFromFile("/proc/cpuinfo", physical_cores, logical_cores);
}

int GetAvailabeMemoryInternal() { return 500; }

double GetCPUFrequencyFromFiles(const std::string& max_khz, const std::string& cpuinfo) {
  {
    std::ifstream in(max_khz);
    long long khz = 0;
    if (in >> khz && khz > 0) return static_cast<double>(khz) / 1000.0;
  }
  std::ifstream in(cpuinfo);
  std::string line;
  while (std::getline(in, line))
    if (CpuinfoKeyIs(line, "cpu MHz")) return std::atof(CpuinfoValue(line).c_str());
  return 0.0;
}

double GetCPUFrequencyInternal() {
  return GetCPUFrequencyFromFiles("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "/proc/cpuinfo");
}

bool IsDiscreteGraphicsInternal() { return true; }

void SetWindowAcceptMouseEvent(QWidget* window, bool accept) {
  if (!window || !QX11Info::isPlatformX11()) return;
  QWidget* top = window->window();
  Display* display = QX11Info::display();
  const Window native = static_cast<Window>(top->winId());
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) return;
  if (accept) {
    // No input shape: the bounding shape (the whole window) takes input.
    XFixesSetWindowShapeRegion(display, native, ShapeInput, 0, 0, None);
  } else {
    XserverRegion empty = XFixesCreateRegion(display, nullptr, 0);
    XFixesSetWindowShapeRegion(display, native, ShapeInput, 0, 0, empty);
    XFixesDestroyRegion(display, empty);
  }
  XFlush(display);
}

void HideWindowTitle(QWidget* window) {
  if (!window) return;
  window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
}

void SetDarkWindowFrame(QWidget* window) {
  if (!window || !QX11Info::isPlatformX11()) return;
  Display* display = QX11Info::display();
  const Window native = static_cast<Window>(window->window()->winId());
  const Atom variant = XInternAtom(display, "_GTK_THEME_VARIANT", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  static const char kDark[] = "dark";
  XChangeProperty(display, native, variant, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(kDark),
                  sizeof(kDark) - 1);
  XFlush(display);
}

bool InitApplicationBundle() { return true; }

void SetUseDeviceTimestamp(bool enable) {
  if (obs_set_use_device_timestamp)
    obs_set_use_device_timestamp(enable);
  else
    blog(LOG_DEBUG, "device time stamps are not available in this libobs");
}
