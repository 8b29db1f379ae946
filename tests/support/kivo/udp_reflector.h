// Plays a speed-test reflector on 127.0.0.1 (ephemeral port): answers probe datagrams in one
// of several ways. Threads: its own thread serves; counters may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kivo::testsupport {

class UdpReflector {
 public:
  enum class Mode {
    PlusOne,     // sequence number + 1, as a real reflector
    Unchanged,   // echo as received
    ForeignPid,  // sequence + 1 but another process id
    Garbage,     // a full 4096-byte datagram with the matching sequence and a wrong magic
  };

  // dropPercent: this share of probes gets no answer (every k-th, deterministic).
  explicit UdpReflector(Mode mode, int dropPercent = 0, int delayMs = 0);
  UdpReflector(const UdpReflector&) = delete;
  UdpReflector& operator=(const UdpReflector&) = delete;
  UdpReflector(UdpReflector&&) = delete;
  UdpReflector& operator=(UdpReflector&&) = delete;
  ~UdpReflector();

  uint16_t port() const { return port_; }
  std::string portText() const { return std::to_string(port_); }
  int received() const { return received_.load(); }
  int answered() const { return answered_.load(); }

 private:
  void serve();

  Mode mode_;
  int dropPercent_;
  int delayMs_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> received_{0};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

// Runs the reflector's command-line form: kivo_udp_reflector <plus1|unchanged|foreignpid|garbage> [drop%].
int UdpReflectorMain(int argc, char** argv);

}  // namespace kivo::testsupport
