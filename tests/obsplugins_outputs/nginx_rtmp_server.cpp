#include "nginx_rtmp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace outputs_test {
namespace {

// Whether process `pid` itself holds a listening socket on 127.0.0.1:port:
// the socket inodes among its descriptors against the kernel's LISTEN rows.
// (A connect test could be answered by another program that took the port.)
bool ProcessListensOn(pid_t pid, int port) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(fd.path(), lec).string();
    if (!lec && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  if (inodes.empty()) return false;
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // header
  while (std::getline(tcp, line)) {
    std::istringstream row(line);
    std::string slot, localAddress, remote, state, queues, timer, retransmits, uid, timeout, inode;
    row >> slot >> localAddress >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (localAddress == local && state == "0A" && inodes.count(inode)) return true;
  }
  return false;
}

}  // namespace

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

NginxRtmpServer::NginxRtmpServer(const std::string& dir) : dir_(dir) {}

NginxRtmpServer::~NginxRtmpServer() { Stop(); }

std::string NginxRtmpServer::Url(const std::string& app) const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + app;
}

std::string NginxRtmpServer::RecordingPath(const std::string& key) const {
  return dir_ + "/rec/" + key + ".flv";
}

std::string NginxRtmpServer::ErrorLog() const {
  std::ifstream in(dir_ + "/error.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool NginxRtmpServer::Start(int port) {
  // A free port is only free until someone takes it: when nginx cannot bind
  // the one picked, it exits, and another is tried.
  for (int attempt = 0; attempt < (port ? 1 : 5); ++attempt)
    if (StartOn(port ? port : FreeLoopbackPort())) return true;
  return false;
}

bool NginxRtmpServer::StartOn(int port) {
  Stop();
  port_ = port;
  std::filesystem::create_directories(dir_ + "/rec");
  std::filesystem::create_directories(dir_ + "/logs");
  std::ofstream conf(dir_ + "/nginx.conf");
  conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
       << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "error_log " << dir_ << "/error.log info;\n"
       << "pid " << dir_ << "/nginx.pid;\n"
       << "events { worker_connections 64; }\n"
       << "rtmp { server { listen 127.0.0.1:" << port_ << ";\n"
       << "  application live { live on; record all; record_path " << dir_ << "/rec;"
       << " record_unique off;"
       << (publish_notice_.empty() ? std::string() : " on_publish " + publish_notice_ + ";") << " }\n"
       << "} }\n";
  conf.close();
  // The pipe closes when the child has become nginx (every descriptor of
  // the child is close-on-exec), so the fork's copy of the test's own
  // sockets is never taken for nginx's.
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    // nginx gets none of the test's descriptors (its sockets included).
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    std::string errlog = dir_ + "/error.log";
    std::string confpath = dir_ + "/nginx.conf";
    execl("/usr/sbin/nginx", "nginx", "-p", dir_.c_str(), "-e", errlog.c_str(), "-c",
          confpath.c_str(), static_cast<char*>(nullptr));
    const char failed = 1;
    (void)!write(started[1], &failed, 1);
    _exit(127);
  }
  close(started[1]);
  char failed = 0;
  ssize_t n;
  while ((n = read(started[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  close(started[0]);
  if (pid_ < 0 || n != 0) {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
  }
  for (int i = 0; i < 200; ++i) {
    if (ProcessListensOn(pid_, port_)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void NginxRtmpServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGQUIT);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Kill();
}

void NginxRtmpServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace outputs_test
