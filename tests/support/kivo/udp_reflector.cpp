/*
 * Runs a loopback UDP reflector on a background thread that answers each probe of at least 6
 * bytes, after an optional deterministic drop and delay. The mode decides how the reply's sequence
 * bytes and other fields are altered. A pipe wakes the thread for shutdown. UdpReflectorMain wraps
 * the reflector in a process that prints its port and runs until a signal arrives.
 */
#include "udp_reflector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kivo::testsupport {

// Binding to port 0 lets the system pick a free port, which getsockname reads back into port_. The
// thread starts last, once every field it uses is set.
UdpReflector::UdpReflector(Mode mode, int dropPercent, int delayMs)
    : mode_(mode), dropPercent_(dropPercent), delayMs_(delayMs) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || pipe(wake_) != 0) throw std::runtime_error("reflector socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("reflector bind");
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The byte written to the pipe makes poll return and serve exit. join comes before the closes so
// the thread never polls a closed descriptor; the write result is ignored.
UdpReflector::~UdpReflector() {
  const char c = 'q';
  if (write(wake_[1], &c, 1) < 0) {
  }
  thread_.join();
  close(fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void UdpReflector::serve() {
  uint8_t buf[4096];
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // An infinite timeout blocks until traffic or shutdown, and a failing poll (e.g. EINTR) is
    // simply retried.
    if (poll(p, 2, -1) < 0) continue;
    // The wake pipe is checked first, so shutdown wins even while datagrams are pending.
    if (p[1].revents) return;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // Datagrams shorter than 6 bytes are ignored and not counted, because bytes 4–5 carry the
    // sequence number.
    if (n < 6) continue;
    const int count = ++received_;
    // Drops when floor(count*p/100) steps up. For p=25: counts 1–3 give 0, and count 4 gives 1, so
    // every 4th is dropped. For p=30, counts 4, 7 and 10 are dropped, 3 in 10. Dropped probes
    // count as received but not answered.
    if (dropPercent_ > 0 && (count * dropPercent_) / 100 != ((count - 1) * dropPercent_) / 100) continue;
    // The sleep blocks the only serving thread, so queued probes wait out each other's delays.
    if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
    size_t outLen = static_cast<size_t>(n);
    // The sequence is big-endian in bytes 4–5, and next wraps from 0xffff to 0.
    const uint16_t seq = static_cast<uint16_t>((buf[4] << 8) | buf[5]);
    const uint16_t next = static_cast<uint16_t>(seq + 1);
    switch (mode_) {
      case Mode::PlusOne:
        buf[4] = static_cast<uint8_t>(next >> 8);
        buf[5] = static_cast<uint8_t>(next & 0xff);
        break;
      case Mode::Unchanged:
        break;
      case Mode::ForeignPid: {
        buf[4] = static_cast<uint8_t>(next >> 8);
        buf[5] = static_cast<uint8_t>(next & 0xff);
        int32_t pid;
        std::memcpy(&pid, buf + 8, 4);
        // XOR with a non-zero constant always yields a value different from the one received.
        pid ^= 0x5a5a;
        std::memcpy(buf + 8, &pid, 4);
        break;
      }
      case Mode::Garbage:
        // The whole buffer, received bytes included, becomes 'A' before the sequence is restored.
        // The reply is therefore 4096 bytes of 'A' except bytes 4–5.
        std::memset(buf, 'A', sizeof buf);  // no terminator anywhere
        buf[4] = static_cast<uint8_t>(next >> 8);
        buf[5] = static_cast<uint8_t>(next & 0xff);
        outLen = sizeof buf;
        break;
    }
    sendto(fd_, buf, outLen, 0, reinterpret_cast<sockaddr*>(&from), len);
    ++answered_;
  }
}

namespace {
volatile std::sig_atomic_t g_stop = 0;
}

// An unknown mode word falls back to PlusOne, and atoi turns a non-numeric drop percent into 0;
// the delay cannot be set here. The port is printed and flushed so that a parent reading stdout
// learns it. pause sleeps until SIGTERM or SIGINT sets g_stop, and returning destroys r, which
// stops its thread.
int UdpReflectorMain(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s plus1|unchanged|foreignpid|garbage [drop-percent]\n", argv[0]);
    return 2;
  }
  const std::string m = argv[1];
  using Mode = UdpReflector::Mode;
  Mode mode = m == "unchanged" ? Mode::Unchanged
              : m == "foreignpid" ? Mode::ForeignPid
              : m == "garbage"    ? Mode::Garbage
                                  : Mode::PlusOne;
  UdpReflector r(mode, argc > 2 ? std::atoi(argv[2]) : 0);
  std::printf("%u\n", r.port());
  std::fflush(stdout);
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  std::signal(SIGINT, [](int) { g_stop = 1; });
  while (!g_stop) pause();
  return 0;
}

}  // namespace kivo::testsupport
