#include "nginx_rtmp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace outputs_test {
namespace {

bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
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
  Stop();
  port_ = port ? port : FreeLoopbackPort();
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
  pid_ = fork();
  if (pid_ == 0) {
    std::string errlog = dir_ + "/error.log";
    std::string confpath = dir_ + "/nginx.conf";
    execl("/usr/sbin/nginx", "nginx", "-p", dir_.c_str(), "-e", errlog.c_str(), "-c",
          confpath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 100; ++i) {
    if (Listening(port_)) return true;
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
