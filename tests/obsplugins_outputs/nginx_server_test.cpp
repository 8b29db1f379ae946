// The test server itself: it reports started only when nginx holds the port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "nginx_rtmp_server.h"

namespace {

// A listening socket of this test process on an ephemeral loopback port.
struct Squatter {
  Squatter() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 4);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Squatter() { close(fd); }
  int fd = -1;
  int port = 0;
};

std::string TempDir(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace

// Another program already listening on the port must not pass for nginx.
TEST(NginxRtmpServerTest, APortHeldByAnotherProgramIsNotTakenForNginx) {
  Squatter other;
  ASSERT_GT(other.port, 0);
  const std::string dir = TempDir("nginx-taken");
  outputs_test::NginxRtmpServer nginx(dir);
  EXPECT_FALSE(nginx.Start(other.port));
  EXPECT_NE(nginx.ErrorLog().find("Address already in use"), std::string::npos) << nginx.ErrorLog();
  // With no port asked for, it comes up on one of its own.
  ASSERT_TRUE(nginx.Start());
  EXPECT_NE(nginx.port(), other.port);
  nginx.Stop();
  std::filesystem::remove_all(dir);
}
