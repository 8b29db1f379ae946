// Live start latency: how long after the host's notification 1 (the live is
// created, here is its push address) the studio's stream is published at a
// local nginx-rtmp, against `ffmpeg -re` publishing a test picture of the
// same canvas size (1280x720) from its process start.
//   - ours: the built `sorvi` (--type=live --channel=bench --live-mode=2,
//     fake devices) driven by the fake host; timed from sending 1 to nginx's
//     publish notice. The studio takes the fake host's port and the fake
//     devices from the tests' settings, loaded by their preload library
//     (build/testlib), as the studio tests and studio_stream_bench start it;
//   - ffmpeg: `ffmpeg -re` with lavfi test sources, x264 veryfast and AAC;
//     timed from fork to the same notice.
// The notice is nginx's on_publish, posted to an HTTP listener of this
// program. Each side runs N times (default 10); prints every run, both
// medians and their ratio. A run that fails says why and makes the program
// exit with 1.
// Usage: live_start_bench [runs]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "nginx_rtmp_server.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;

// Receives nginx's on_publish posts and notes when each stream name came.
class PublishListener {
 public:
  bool Start() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0)
      return false;
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~PublishListener() {
    stop_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/publish"; }
  // The time nginx announced `name`, waiting up to `timeout`.
  bool WaitFor(const std::string& name, std::chrono::milliseconds timeout, Clock::time_point* at) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return seen_.count(name) > 0; })) return false;
    *at = seen_[name];
    return true;
  }

 private:
  void Run() {
    while (!stop_) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      const Clock::time_point at = Clock::now();
      std::string request;
      char buf[4096];
      size_t body_at = std::string::npos, length = 0;
      for (;;) {
        const ssize_t n = recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, size_t(n));
        if (body_at == std::string::npos && (body_at = request.find("\r\n\r\n")) != std::string::npos) {
          body_at += 4;
          const size_t cl = request.find("Content-Length:");
          if (cl != std::string::npos && cl < body_at) length = std::strtoul(request.c_str() + cl + 15, nullptr, 10);
        }
        if (body_at != std::string::npos && request.size() >= body_at + length) break;
      }
      static const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      send(client, kOk, sizeof kOk - 1, MSG_NOSIGNAL);
      close(client);
      if (body_at == std::string::npos) continue;
      // The form body: ...&name=<stream key>&...
      const std::string body = "&" + request.substr(body_at);
      const size_t at_name = body.find("&name=");
      if (at_name == std::string::npos) continue;
      const std::string name = body.substr(at_name + 6, body.find('&', at_name + 6) - at_name - 6);
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.emplace(name, at);
      cv_.notify_all();
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Clock::time_point> seen_;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void EndProcess(pid_t pid, int first_signal) {
  kill(pid, first_signal);
  if (WaitExit(pid, 10s)) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The child's output goes to `path` (/dev/null: nowhere).
void OutputTo(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  dup2(fd, 2);
}

// The studio's own output (a start-up that fails before its log exists
// says why there).
std::string StudioOutput(const std::string& home) { return home + "/studio-output.txt"; }

// The end of what the studio in `home` has logged, then of its own output.
std::string StudioLogTail(const std::string& home) {
  const fs::path logs = fs::path(home) / ".config/brisko/logs";
  std::string text;
  std::error_code ec;
  if (fs::exists(logs, ec))
    for (const auto& e : fs::directory_iterator(logs)) text += ReadAll(e.path());
  if (text.size() > 3000) text = text.substr(text.size() - 3000);
  const std::string output = ReadAll(StudioOutput(home));
  return text + "\n-- its output:\n" + (output.size() > 1000 ? output.substr(output.size() - 1000) : output);
}

// One studio run; milliseconds from notification 1 to the publish notice, or
// -1 with the reason in `why`.
double RunStudio(const outputs_test::NginxRtmpServer& nginx, PublishListener& notices, const std::string& home,
                 const std::string& key, std::string* why) {
  const fs::path profile = fs::path(home) / ".config/brisko/basic/profiles/未命名";
  fs::create_directories(profile);
  std::ofstream(profile / "basic.ini") << "[Video]\nBaseCX=" << kWidth << "\nBaseCY=" << kHeight
                                       << "\nOutputCX=" << kWidth << "\nOutputCY=" << kHeight << "\n";
  pellum::test::FakeHost host;
  if (!host.Start(0)) {
    *why = "the fake host did not start";
    return -1;
  }
  const std::string sorvi = std::string(PELLUM_BENCH_BUILD_DIR) + "/bin/sorvi";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("SORVI_FAKE_DEVICES", "1", 1);
    setenv("SORVI_TEST_HOST_PORT", std::to_string(host.port()).c_str(), 1);
    setenv("LD_PRELOAD", (std::string(PELLUM_BENCH_BUILD_DIR) + "/testlib/libsorvi_test_preload.so").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    OutputTo(StudioOutput(home).c_str());
    execl(sorvi.c_str(), "sorvi", "--type=live", "--channel=bench", "--live-mode=2", nullptr);
    _exit(127);
  }
  // Ready: connected to the host and the main window finished its start-up.
  const fs::path logs = fs::path(home) / ".config/brisko/logs";
  auto ready = [&] {
    if (!host.HasClient() || !fs::exists(logs)) return false;
    for (const auto& e : fs::directory_iterator(logs))
      if (ReadAll(e.path()).find("main window ready") != std::string::npos) return true;
    return false;
  };
  bool ok = false;
  for (const auto until = Clock::now() + 60s; !ok && Clock::now() < until; std::this_thread::sleep_for(20ms)) {
    ok = ready();
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      *why = "the studio ended before its main window was ready";
      return -1;
    }
  }
  double ms = -1;
  if (!ok) *why = host.HasClient() ? "the main window was not ready within 60 s"
                                   : "the studio did not connect to the fake host within 60 s";
  if (ok) {
    // Work the window posted to itself after start-up settles first.
    std::this_thread::sleep_for(1s);
    host.SendFrame(0, R"({"cid":"c1","title":"Bench","uid":"u1","liveType":0,"orgId":7})");
    const Clock::time_point sent = Clock::now();
    host.SendFrame(1, R"({"cid":"c1","liveUuid":"L1","liveUrl":")" + nginx.Url("live") + "/" + key +
                          R"(","status":1,"liveType":0,"orgId":7})");
    Clock::time_point published;
    if (notices.WaitFor(key, 30s, &published))
      ms = std::chrono::duration<double, std::milli>(published - sent).count();
    else
      *why = "nginx saw no publish within 30 s of notification 1";
    host.SendFrame(11, "");
  }
  if (!WaitExit(pid, 15s)) EndProcess(pid, SIGTERM);
  return ms;
}

// One ffmpeg run; milliseconds from fork to the publish notice, or -1.
double RunFfmpeg(const outputs_test::NginxRtmpServer& nginx, PublishListener& notices, const std::string& key) {
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string video = "testsrc2=size=" + size + ":rate=30";
  const std::string url = nginx.Url("live") + "/" + key;
  const Clock::time_point started = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    OutputTo("/dev/null");
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
           video.c_str(), "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-c:v", "libx264", "-preset",
           "veryfast", "-b:v", "2500k", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-f", "flv",
           url.c_str(), nullptr);
    _exit(127);
  }
  Clock::time_point published;
  double ms = -1;
  if (notices.WaitFor(key, 30s, &published))
    ms = std::chrono::duration<double, std::milli>(published - started).count();
  EndProcess(pid, SIGINT);
  return ms;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  if (runs <= 0) runs = 10;
  if (!std::getenv("DISPLAY")) {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1440x900x24 +extension GLX")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  char dirTemplate[] = "/tmp/live-start-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  PublishListener notices;
  if (!notices.Start()) {
    std::fprintf(stderr, "the HTTP listener could not start\n");
    return 1;
  }
  outputs_test::NginxRtmpServer nginx(dir + "/nginx");
  nginx.SetPublishNotice(notices.Url());
  if (!nginx.Start(0)) {
    std::fprintf(stderr, "nginx did not start: %s\n", nginx.ErrorLog().c_str());
    return 1;
  }
  std::printf("live start latency, %dx%d, %d runs each (ms)\n", kWidth, kHeight, runs);
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    const std::string home = dir + "/home" + std::to_string(i);
    std::string why;
    const double a = RunStudio(nginx, notices, home, "studio" + std::to_string(i), &why);
    const double b = RunFfmpeg(nginx, notices, "ffmpeg" + std::to_string(i));
    std::printf("run %2d: sorvi %8.1f   ffmpeg -re %8.1f\n", i + 1, a, b);
    std::fflush(stdout);
    if (a < 0)
      std::fprintf(stderr, "run %d: sorvi failed: %s; the end of its log:\n%s\n", i + 1, why.c_str(),
                   StudioLogTail(home).c_str());
    if (b < 0) std::fprintf(stderr, "run %d: ffmpeg -re failed: nginx saw no publish within 30 s\n", i + 1);
    if (a >= 0) ours.push_back(a);
    if (b >= 0) theirs.push_back(b);
  }
  nginx.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
  const double m_ours = Median(ours), m_theirs = Median(theirs);
  std::printf("median: sorvi (notification 1 -> publish) %.1f ms over %zu runs\n", m_ours, ours.size());
  std::printf("median: ffmpeg -re (process start -> publish) %.1f ms over %zu runs\n", m_theirs, theirs.size());
  if (m_ours > 0 && m_theirs > 0) std::printf("ratio sorvi / ffmpeg: %.2f\n", m_ours / m_theirs);
  if (ours.size() != size_t(runs) || theirs.size() != size_t(runs)) {
    std::fprintf(stderr, "%zu of %d runs failed\n", 2 * size_t(runs) - ours.size() - theirs.size(), 2 * runs);
    return 1;
  }
  return 0;
}
