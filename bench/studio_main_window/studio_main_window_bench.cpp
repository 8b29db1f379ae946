// The studio's main window against bare libobs programs:
//   startup [runs]      time from process start to the first rendered preview
//                       frame: `sorvi --type=live --stand-alone --live-mode=2`
//                       against this program's bare mode (libobs with the same
//                       1280x720 canvas, one X window, one display, one frame);
//   stream [seconds]    CPU of the studio streaming its scene at 1280x720@30
//                       with the preview shown to a local nginx-rtmp, and its
//                       dropped and lagged frames, against rtmp_stream_bench.
// Run under an X server (xvfb-run -a -s "-screen 0 1440x900x24").
#include <obs-nix-platform.h>
#include <obs.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nginx_rtmp_server.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A missing file yields an empty string, so log pollers simply see no match yet.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log name is built from the local date at each call.
std::string TodayLog(const std::string& home) {
  char name[64];
  time_t now = time(nullptr);
  strftime(name, sizeof(name), "live-%Y-%m-%d.txt", localtime(&now));
  return home + "/.config/brisko/logs/" + name;
}

// Returns the child's pid; the child copies each env string with strdup because putenv keeps the
// pointer, silences stdout and stderr, and uses execv, so args[0] must be a path and is not
// searched on PATH.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : env) putenv(strdup(e.c_str()));
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// A fresh home per run means the studio starts with no config and an empty log folder.
std::string MakeHome() {
  char tmpl[] = "/tmp/sorvi-bench-XXXXXX";
  return mkdtemp(tmpl);
}

// ---- bare program: libobs, one window, one display, one frame ----
std::atomic<bool> g_drawn{false};

// Child side of BareStartupMs, run as "bare": prints "drawn" once the first display draw callback
// has run, then shuts libobs down.
int RunBare() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1000, 600, 0, 0, 0);
  XMapWindow(dpy, win);
  XSync(dpy, False);
  // The X11 platform and display must be set before obs_startup.
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(dpy);
  if (!obs_startup("en-US", nullptr, nullptr)) return 3;
  obs_audio_info ai{44100, SPEAKERS_STEREO};
  obs_reset_audio(&ai);
  obs_video_info ovi{};
  ovi.graphics_module = "libobs-opengl";
  ovi.fps_num = 25;
  ovi.fps_den = 1;
  ovi.base_width = ovi.output_width = 1280;
  ovi.base_height = ovi.output_height = 720;
  ovi.output_format = VIDEO_FORMAT_NV12;
  ovi.gpu_conversion = true;
  ovi.colorspace = VIDEO_CS_601;
  ovi.range = VIDEO_RANGE_PARTIAL;
  ovi.scale_type = OBS_SCALE_BICUBIC;
  if (obs_reset_video(&ovi) != OBS_VIDEO_SUCCESS) return 4;
  gs_init_data init{};
  init.cx = 1000;
  init.cy = 600;
  init.format = GS_BGRA;
  init.zsformat = GS_ZS_NONE;
  init.window.id = win;
  init.window.display = dpy;
  obs_display_t* display = obs_display_create(&init, 0);
  // The callback runs on a libobs thread while main polls g_drawn, hence the atomic flag.
  obs_display_add_draw_callback(
      display, [](void*, uint32_t, uint32_t) { g_drawn = true; }, nullptr);
  while (!g_drawn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Flushed at once so the parent sees the line now and not at exit.
  std::printf("drawn\n");
  std::fflush(stdout);
  obs_display_destroy(display);
  obs_shutdown();
  XCloseDisplay(dpy);
  return 0;
}

double BareStartupMs(const std::string& self) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // The clock starts before fork, so fork, exec, library loading and libobs start-up are all
  // timed.
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl(self.c_str(), self.c_str(), "bare", nullptr);
    _exit(127);
  }
  // With the parent's write end closed, read returns 0 once the child exits; if "drawn" never
  // came, ms stays -1.
  close(fds[1]);
  // libobs logs to stdout too: read until the child's "drawn" line.
  std::string got;
  char buf[4096];
  double ms = -1;
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
    got.append(buf, size_t(n));
    // The whole accumulated text is searched because "drawn\n" may be split across two reads.
    if (got.find("drawn\n") != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  close(fds[0]);
  // The child's shutdown happens after the measurement and is not timed.
  waitpid(pid, nullptr, 0);
  return ms;
}

// Polls the studio's log every 2 ms for up to 60 s, rereading the whole file each time; -1 if the
// line never appears.
double StudioStartupMs(const std::string& sorvi) {
  const std::string home = MakeHome();
  auto start = Clock::now();
  pid_t pid = Spawn({sorvi, "--type=live", "--stand-alone", "--live-mode=2"},
                    {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
  double ms = -1;
  while (Clock::now() - start < std::chrono::seconds(60)) {
    if (ReadAll(TodayLog(home)).find("first preview frame rendered") != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The studio is stopped right after the first preview frame and its home removed.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fs::remove_all(home);
  return ms;
}

// Sorts a copy; for an even count it returns the upper middle, e.g. {3,1,4,2} gives v[2] = 3;
// empty gives -1, and failed runs' -1 values take part in the sort.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

int Startup(const std::string& self, int runs) {
  const std::string sorvi = std::string(PELLUM_BENCH_BUILD_DIR) + "/bin/sorvi";
  std::vector<double> studio, bare;
  // Studio and bare runs alternate so both see similar machine conditions.
  for (int i = 0; i < runs; i++) {
    studio.push_back(StudioStartupMs(sorvi));
    bare.push_back(BareStartupMs(self));
  }
  const double s = Median(studio), b = Median(bare);
  std::printf("start to first preview frame, median of %d runs\n", runs);
  std::printf("  studio (sorvi live, main window):  %8.1f ms\n", s);
  std::printf("  bare libobs (same canvas):         %8.1f ms\n", b);
  std::printf("  ratio studio / bare:               %8.2f\n", b > 0 ? s / b : 0.0);
  // The exit code is non-zero unless both medians are positive.
  return s > 0 && b > 0 ? 0 : 1;
}

int Stream(int seconds) {
  const std::string sorvi = std::string(PELLUM_BENCH_BUILD_DIR) + "/bin/sorvi";
  const std::string home = MakeHome();
  outputs_test::NginxRtmpServer nginx(home + "/nginx");
  if (!nginx.Start()) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  // The profile is written before launch so the studio streams a 1280x720 canvas at 30 fps.
  const fs::path profile = fs::path(home) / ".config/brisko/basic/profiles/未命名";
  fs::create_directories(profile);
  std::ofstream(profile / "basic.ini") << "[Video]\nBaseCX=1280\nBaseCY=720\nOutputCX=1280\nOutputCY=720\nFPSType=1\n"
                                          "FPSInt=30\n";
  std::ofstream(profile / "streamEncoder.json")
      << R"({"bitrate": 2500, "rate_control": "CBR", "preset": "veryfast", "keyint_sec": 2})";
  const std::string url = nginx.Url("live") + "/bench";
  // The studio performs these actions itself and exits after "close", which the wait4 below waits
  // for.
  const std::string actions =
      "SORVI_TEST_ACTIONS=stream-start,wait:" + std::to_string(seconds * 1000) + ",stream-stop,close";
  std::string encoded;
  // Every byte that is not a letter or digit is percent-encoded, e.g. ':' becomes %3A and '/'
  // becomes %2F.
  for (char c : url) {
    char hex[4];
    if (isalnum(static_cast<unsigned char>(c))) encoded += c;
    else snprintf(hex, sizeof(hex), "%%%02X", static_cast<unsigned char>(c)), encoded += hex;
  }
  pid_t pid = Spawn({sorvi, "--type=live", "--stand-alone", "--live-mode=2", "--rtmp_url=" + encoded},
                    {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", actions});
  int status = 0;
  struct rusage usage {};
  // wait4 blocks until the studio exits, so studioCpu covers the whole run including start-up and
  // shutdown, as printed.
  wait4(pid, &status, 0, &usage);
  const double studioCpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                           usage.ru_stime.tv_usec / 1e6;
  const std::string log = ReadAll(TodayLog(home));
  std::smatch m;
  // -1 means the log had no such line, printed as "none logged".
  int lagged = -1, dropped = -1;
  if (std::regex_search(log, m, std::regex(R"(Output 'adv_stream': Number of lagged frames[^:]*: (\d+))")))
    lagged = std::stoi(m[1]);
  if (std::regex_search(log, m, std::regex(R"(Output 'adv_stream': Number of dropped frames[^:]*: (\d+))")))
    dropped = std::stoi(m[1]);
  nginx.Stop();
  fs::remove_all(home);

  // The bare libobs streaming program of the output plug-ins.
  const std::string bare = std::string(PELLUM_BENCH_BUILD_DIR) + "/bin/rtmp_stream_bench " + std::to_string(seconds);
  FILE* pipe = popen(bare.c_str(), "r");
  std::string out;
  char buf[512];
  while (pipe && fgets(buf, sizeof(buf), pipe)) out += buf;
  if (pipe) pclose(pipe);
  double bareCpu = -1;
  if (std::regex_search(out, m, std::regex(R"(whole process\s+([\d.]+))"))) bareCpu = std::stod(m[1]);

  std::printf("studio streaming %d s at 1280x720@30 with its preview\n", seconds);
  std::printf("  studio process CPU (whole run incl. start-up): %8.2f s\n", studioCpu);
  std::printf("  bare libobs streaming program CPU:            %8.2f s\n", bareCpu);
  std::printf("  ratio studio / bare:                          %8.2f  (target <= 1.2)\n",
              bareCpu > 0 ? studioCpu / bareCpu : 0.0);
  std::printf("  studio dropped frames: %s, lagged frames: %s (target 0 and 0)\n",
              dropped < 0 ? "none logged" : std::to_string(dropped).c_str(),
              lagged < 0 ? "none logged" : std::to_string(lagged).c_str());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "startup";
  // Checked first because BareStartupMs re-executes this program with "bare".
  if (mode == "bare") return RunBare();
  char self[4096] = {};
  // readlink adds no terminator; the zeroed buffer and size - 1 keep the path NUL-terminated.
  if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return 1;
#ifdef PELLUM_BENCH_STARTUP_ONLY
  // studio_startup_bench [runs]
  return Startup(self, argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 5);
#endif
  // "stream" takes its seconds from argv[2], default 60; any other mode runs startup with runs
  // from argv[2], default 5.
  if (mode == "stream") return Stream(argc > 2 ? atoi(argv[2]) : 60);
  return Startup(self, argc > 2 ? atoi(argv[2]) : 5);
}
