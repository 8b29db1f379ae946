// UDP round-trip and loss prober: a burst of probe datagrams per host, answered by a
// reflector that raises the sequence number by one.
// Threads: start, setHandler and quitping from any thread; the passes and onPingResult run
// on the prober's worker thread. start may also be called from inside onPingResult.
#pragma once

#include "kivo_ping_handler.h"
#include "kivo_ping_types.h"

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo {

class KivoPing {
 public:
  static constexpr int32_t kMaxRecvPassesCap = 300;
  // Requests name at most this many hosts and probes per host; only unicast IPv4 hosts are probed.
  static constexpr size_t kMaxTargets = 16;
  static constexpr int32_t kMaxPacketsPerHost = 300;
  static constexpr size_t kDatagramSize = 24;

  explicit KivoPing(int32_t maxRecvPasses);
  KivoPing(const KivoPing&) = delete;
  KivoPing& operator=(const KivoPing&) = delete;
  KivoPing(KivoPing&&) = delete;
  KivoPing& operator=(KivoPing&&) = delete;
  ~KivoPing();

  void setHandler(KivoPingHandler* handler);
  void start(const KivoPingRequest& request);
  void quitping();

  bool running() const { return running_.load(); }
  int32_t maxRecvPasses() const { return maxRecvPasses_; }
  // Receive passes (each waits up to 10 ms for replies) made so far, over all requests.
  uint64_t recvPasses() const { return recvPasses_.load(); }

  // True for a dotted IPv4 unicast address (not 0.0.0.0, broadcast, multicast or reserved).
  static bool IsProbeableAddress(const std::string& ip);
  // Decimal port 1..65535, or -1.
  static int ParsePort(const std::string& port);

 private:
  struct Host {
    std::string ip, port, set;
    int32_t remaining = 0;
    int32_t transmitted = 0;
    int32_t received = 0;
    int32_t seq = 1;
    int32_t loss = 0;
    int32_t avgRtt = -1, maxRtt = -1, minRtt = -1;
    int64_t rttSum = 0;
    bool firstReply = false;
    int fd = -1;
    sockaddr_in dest{};
    std::vector<int32_t> outstanding;
  };

  bool ensureWorker(bool persistent);
  void worker(bool persistent);
  void runPass(const std::vector<KivoPingTarget>& targets, int32_t interval, std::vector<KivoPingTarget>& results);
  bool createSocket(Host& h);
  int sendPacket(Host& h);
  void recvPacket(Host& h);
  bool unpack(Host& h, const uint8_t* data, size_t length, const sockaddr_in& from, int64_t recvMs);
  void statistics(Host& h, std::vector<KivoPingTarget>& results);
  static void CloseSocket(Host& h);

  const int32_t maxRecvPasses_;
  std::mutex mutex_;
  std::condition_variable cond_;
  KivoPingHandler* handler_ = nullptr;
  std::vector<KivoPingTarget> targets_;
  int32_t kind_ = 0;
  int32_t interval_ = 10;
  bool startRequested_ = false;
  bool retire_ = false;
  bool workerPersistent_ = false;
  std::atomic<bool> quit_{false};
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> recvPasses_{0};
  std::thread worker_;
  const int32_t pid_;
};

}  // namespace kivo
