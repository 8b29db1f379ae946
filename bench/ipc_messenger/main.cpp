// Ping round trips per second through the helper messenger (frame reader,
// UTF-8 check, JSON parse, logged pong reply) against a raw Unix-socket echo
// of the same frames, measured in the same run. Prints the ratio.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "ICodeSignInspector.h"
#include "PLIPCFrame.h"
#include "PLIPCMessagerClient.h"
#include "pllog/pllog.h"

namespace {

// Inspector that reports every peer with team id BENCH, the same value main passes to
// setTeamIdentifier, so the messenger's signing check passes.
class TrustingInspector : public ICodeSignInspector {
 public:
  bool signingInformation(pid_t, int, PLSigningInformation* info, std::string*) override {
    (*info)["teamid"] = "BENCH";
    return true;
  }
};

// recv may return fewer bytes than asked for, so this loops until n bytes have arrived. It returns
// false on an error or when the peer closes early.
bool ReadExact(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// Each frame starts with a 20-byte header whose bytes 4 to 7 hold the total frame length,
// little-endian. For example, a length of 32 means 12 body bytes follow the header. A length under
// 20 is rejected.
bool ReadFrame(int fd, std::string* frame) {
  char head[20];
  if (!ReadExact(fd, head, 20)) return false;
  uint32_t len = PLIPCReadLE32(reinterpret_cast<unsigned char*>(head + 4));
  if (len < 20) return false;
  frame->assign(head, 20);
  frame->resize(len);
  return ReadExact(fd, &(*frame)[20], len - 20);
}

// Removes any old file at the path first, because bind fails on an existing socket path. Any
// failure ends the program.
int Listen(const std::string& path) {
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most sizeof sun_path - 1 bytes, so the zero-initialised struct keeps its terminator.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  return fd;
}

int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// Host side: send a ping, read the answer; returns round trips per second.
double Measure(int host_fd, int rounds) {
  // One encoded ping is reused for every round, and each round waits for one reply frame. For
  // example, 20000 rounds in 2 s gives 10000 round trips per second.
  const std::string ping = PLIPCEncodeFrame(0, std::string(R"({"HELLO":1})"));
  std::string reply;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    if (send(host_fd, ping.data(), ping.size(), MSG_NOSIGNAL) != ssize_t(ping.size()) || !ReadFrame(host_fd, &reply)) {
      std::fprintf(stderr, "round trip %d failed\n", i);
      std::exit(1);
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rounds / secs;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  char dir_template[] = "/tmp/pellum-bench-XXXXXX";
  // mkdtemp replaces the X's in place and creates the directory. Everything the run makes lives
  // beneath it and is removed at the end.
  const std::string dir = mkdtemp(dir_template);
  const std::string data = dir + "/share";
  std::string cmd_folder = data + "/PellumMac";
  mkdir(data.c_str(), 0700);
  mkdir(cmd_folder.c_str(), 0700);
  // Set before the client is created, so its data-directory lookups stay inside the temporary
  // tree.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string logs = dir + "/log";
  mkdir(logs.c_str(), 0700);
  log_init(logs.c_str(), 0, 0);

  // Messenger: the helper answers the host's pings.
  auto client = std::make_shared<PLIPCMessagerClient>("pellum-dd", "com.orvane.pellum-dd");
  client->setCodeSignInspector(std::make_shared<TrustingInspector>());
  client->setTeamIdentifier("BENCH");
  client->setAppLoginStatusReady(true);
  int listener = Listen(client->socketPath());
  // connect runs on its own thread while this thread does the accept.
  std::thread connector([&] { client->connect(); });
  int host_fd = accept(listener, nullptr, nullptr);
  connector.join();
  std::string greeting;
  // The first frame after connecting is read and set aside, so the measured rounds see only
  // replies to pings.
  ReadFrame(host_fd, &greeting);
  // Untimed warm-up with a tenth of the rounds.
  Measure(host_fd, rounds / 10);  // warm-up
  const double messenger = Measure(host_fd, rounds);
  close(host_fd);
  close(listener);

  // Raw echo: a thread reads each frame and writes the same bytes back.
  const std::string raw_path = dir + "/raw-echo";
  listener = Listen(raw_path);
  // Accepts one connection and echoes whole frames back until ReadFrame fails, which happens once
  // the host side closes its socket.
  std::thread echo([&] {
    int fd = accept(listener, nullptr, nullptr);
    std::string frame;
    while (ReadFrame(fd, &frame)) send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    close(fd);
  });
  host_fd = Connect(raw_path);
  Measure(host_fd, rounds / 10);
  const double raw = Measure(host_fd, rounds);
  close(host_fd);
  // Joined after close(host_fd), which is what ends the echo loop.
  echo.join();
  close(listener);

  std::printf("messenger ping round trips/s: %.0f\n", messenger);
  std::printf("raw unix-socket echo round trips/s: %.0f\n", raw);
  std::printf("ratio messenger/raw: %.3f\n", messenger / raw);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
