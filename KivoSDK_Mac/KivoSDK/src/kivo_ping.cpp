/*
 * Measures round-trip time and loss to a list of UDP hosts by sending numbered datagrams and
 * matching the replies that come back. start stores the request under mutex_ and wakes a worker
 * thread, which copies the targets, runs one pass over them and hands the per-host results to the
 * handler through onPingResult. A kind-0 request keeps its worker waiting for the next start;
 * other kinds end the worker after its pass unless another start arrived meanwhile. quit_ is
 * checked in the worker, send, receive and wait loops, so quitping or the destructor stops a pass
 * between packets; mutex_ guards the request, the handler and the worker flags.
 */
#include "kivo_ping.h"

#include "kivo_clock.h"
#include "kivo_log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace kivo {
namespace {

// Wall-clock milliseconds; each datagram carries the sender's value so the reply time minus it
// gives the round trip.
int64_t WallMs() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// Hex text of at most the first 16 bytes (32 characters), used only in the log of a rejected
// reply.
std::string HexPrefix(const uint8_t* data, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length && i < 16; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 15]);
  }
  return out;
}

}  // namespace

KivoPing::KivoPing(int32_t maxRecvPasses)
    : maxRecvPasses_(std::min(maxRecvPasses, kMaxRecvPassesCap)), pid_(static_cast<int32_t>(getpid())) {}

KivoPing::~KivoPing() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_.store(true);
    // Setting startRequested_ wakes a worker blocked in its wait even if it was not waiting for
    // quit.
    startRequested_ = true;
    cond_.notify_all();
  }
  if (worker_.joinable()) {
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();
    else
      worker_.join();
  }
}

void KivoPing::setHandler(KivoPingHandler* handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = handler;
}

void KivoPing::quitping() {
  KLOGW("KivoPing::quitping");
  std::lock_guard<std::mutex> lock(mutex_);
  quit_.store(true);
  cond_.notify_all();
}

bool KivoPing::IsProbeableAddress(const std::string& ip) {
  in_addr addr{};
  if (inet_pton(AF_INET, ip.c_str(), &addr) != 1) return false;
  const uint32_t a = ntohl(addr.s_addr);
  if (a == 0 || a == 0xffffffffu) return false;
  if ((a >> 28) == 0xe || (a >> 28) == 0xf) return false;  // multicast, reserved
  if ((a >> 24) == 0) return false;                         // "this network"
  return true;
}

int KivoPing::ParsePort(const std::string& port) {
  // Accepts one to five decimal digits in 1..65535: "080" gives 80, while "", "+80", "99999" and
  // "0" give -1.
  if (port.empty() || port.size() > 5) return -1;
  int value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535 ? value : -1;
}

void KivoPing::start(const KivoPingRequest& request) {
  const bool persistent = request.kind == 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    targets_ = request.targets;
    // A longer target list is cut to the first kMaxTargets entries rather than refused.
    if (targets_.size() > kMaxTargets) {
      KLOGW("KivoPing::start %d hosts requested, probing the first %d", static_cast<int>(targets_.size()),
            static_cast<int>(kMaxTargets));
      targets_.resize(kMaxTargets);
    }
    kind_ = request.kind;
    // Intervals below 10 ms are raised: 5 and 9 both become 10, while 10 stays 10.
    interval_ = request.interval > 9 ? request.interval : 10;
  }
  // If no worker can start, the request stays stored but running_ and startRequested_ are left
  // unchanged.
  if (!ensureWorker(persistent)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  running_.store(true);
  startRequested_ = true;
  cond_.notify_all();
}

bool KivoPing::ensureWorker(bool persistent) {
  const bool onWorker = worker_.joinable() && worker_.get_id() == std::this_thread::get_id();
  // Joining here would be a self-join; setting startRequested_ in start makes this worker run
  // another pass before it decides whether to end.
  if (onWorker) return true;  // a request from inside onPingResult: the current worker runs it next
  if (worker_.joinable()) {
    bool reuse;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only a waiting kind-0 worker can take a new kind-0 request; any other mix ends the old
      // worker first.
      reuse = persistent && workerPersistent_;
      if (!reuse) {
        // A waiting kind-0 worker would never end by itself: tell it to go.
        retire_ = true;
        cond_.notify_all();
      }
    }
    if (reuse) return true;
    // retire_ is checked only between passes, so this join waits for a pass in progress and its
    // onPingResult call to finish.
    worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    retire_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workerPersistent_ = persistent;
  }
  try {
    worker_ = std::thread([this, persistent] { worker(persistent); });
  } catch (const std::system_error& e) {
    KLOGE("KivoPing::start cannot start its worker: %s", e.what());
    return false;
  }
  return true;
}

void KivoPing::worker(bool persistent) {
  for (;;) {
    std::vector<KivoPingTarget> targets;
    int32_t interval, kind;
    KivoPingHandler* handler;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (quit_.load()) {
        running_.store(false);
        return;
      }
      // Waits without a timeout: a kind-0 worker sits here between requests until start, quit or
      // retire wakes it.
      cond_.wait(lock, [&] { return startRequested_ || quit_.load() || retire_; });
      // A retire that arrives together with a fresh start still runs that pass; the worker then
      // leaves at the retire check after it.
      if (quit_.load() || (retire_ && !startRequested_)) {
        running_.store(false);
        return;
      }
      startRequested_ = false;
      targets = targets_;
      interval = interval_;
      kind = kind_;
    }
    std::vector<KivoPingTarget> results;
    // The pass runs without mutex_ held, so start, setHandler and quitping can proceed while
    // packets are in flight.
    runPass(targets, interval, results);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handler = handler_;
    }
    if (handler && !quit_.load()) {
      KivoPingRequest result;
      result.targets = std::move(results);
      result.kind = kind;
      result.interval = interval;
      handler->onPingResult(result);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A start made during the pass, for example from inside onPingResult, keeps running_ true and
    // makes the loop run again, even for a non-persistent worker.
    if (!startRequested_) running_.store(false);
    if (!persistent && !startRequested_) return;
    if (retire_) return;
  }
}

void KivoPing::runPass(const std::vector<KivoPingTarget>& targets, int32_t interval,
                       std::vector<KivoPingTarget>& results) {
  for (const auto& target : targets) {
    if (quit_.load()) break;
    Host h;
    h.ip = target.ip;
    h.port = target.port;
    h.set = target.set;
    // Negative counts become 0, so such a host gets a socket, sends nothing and is reported with
    // avgRtt -1 and loss 0.
    h.remaining = std::clamp(target.packetsCount, 0, kMaxPacketsPerHost);
    if (!createSocket(h)) {
      KLOGI("CreateSocket failed!!!");
      continue;
    }
    while (h.remaining > 0 && !quit_.load()) {
      sendPacket(h);
      // After the last send the host gets up to maxRecvPasses_ receive passes of about 10 ms each,
      // ending early once every sent sequence number has been answered.
      if (--h.remaining == 0) {
        for (int i = 0; i < maxRecvPasses_ && !quit_.load() && !h.outstanding.empty(); ++i) recvPacket(h);
        break;
      }
      recvPacket(h);
      std::unique_lock<std::mutex> lock(mutex_);
      // The wait between packets ends early only on quit; a new start does not shorten it.
      cond_.wait_for(lock, std::chrono::milliseconds(interval), [&] { return quit_.load(); });
    }
    CloseSocket(h);
    statistics(h, results);
  }
}

void KivoPing::CloseSocket(Host& h) {
  if (h.fd >= 0) close(h.fd);
  h.fd = -1;
}

bool KivoPing::createSocket(Host& h) {
  const int port = ParsePort(h.port);
  if (port < 0 || !IsProbeableAddress(h.ip)) {
    KLOGE("KivoPing refuses host %s port %s: not a unicast IPv4 address and port", h.ip.c_str(), h.port.c_str());
    return false;
  }
  // Non-blocking so the receive loop can drain every queued reply after poll and stop at the first
  // empty read.
  h.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (h.fd < 0) {
    const int err = errno;
    KLOGE("socket error errno = [%d][%s]", err, strerror(err));
    return false;
  }
  const int flags = fcntl(h.fd, F_GETFL, 0);
  if (flags < 0) {
    KLOGE("fcntl F_GETFL fail");
    CloseSocket(h);
    return false;
  }
  if (fcntl(h.fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    KLOGE("fcntl F_SETFL fail");
    CloseSocket(h);
    return false;
  }
  const int rcvbuf = 51200;
  setsockopt(h.fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  h.dest.sin_family = AF_INET;
  h.dest.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, h.ip.c_str(), &h.dest.sin_addr);
  return true;
}

int KivoPing::sendPacket(Host& h) {
  // Layout: bytes 0-1 hold 'P','I', bytes 2-3 the version 0,1, bytes 4-5 the sequence number
  // big-endian, bytes 8-11 the process id and bytes 16-23 the send time, both in host byte order;
  // every other byte is zero.
  uint8_t buf[kDatagramSize] = {};
  buf[0] = 'P';
  buf[1] = 'I';
  buf[2] = 0;
  buf[3] = 1;
  buf[4] = static_cast<uint8_t>((h.seq >> 8) & 0xff);
  buf[5] = static_cast<uint8_t>(h.seq & 0xff);
  std::memcpy(buf + 8, &pid_, 4);
  const int64_t now = WallMs();
  std::memcpy(buf + 16, &now, 8);
  if (sendto(h.fd, buf, sizeof buf, 0, reinterpret_cast<const sockaddr*>(&h.dest), sizeof h.dest) < 0) {
    const int err = errno;
    KLOGE("send_packet: send error :[%d][%s], seq:%d\n", err, strerror(err), h.seq);
    // A failed send is not counted in transmitted, but runPass still uses up that packet from the
    // host's budget.
    return -1;
  }
  h.outstanding.push_back(h.seq);
  ++h.transmitted;
  // Steps by 2 because a reply is matched by its own sequence number minus one and must carry an
  // even number, so the sent numbers must have the other parity from the replies.
  h.seq += 2;
  return 0;
}

void KivoPing::recvPacket(Host& h) {
  if (h.fd < 0) return;
  recvPasses_.fetch_add(1);
  pollfd p{h.fd, POLLIN, 0};
  // Waits at most 10 ms for the first reply, then reads everything that is queued.
  const int r = poll(&p, 1, 10);
  if (r == 0) return;
  if (r < 0) {
    KLOGE("recv_packet: select error :%d, m_nSocketfd:%d\n", errno, h.fd);
    return;
  }
  uint8_t buf[4096];
  int accepted = 0;
  while (!quit_.load()) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(h.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) break;
    if (unpack(h, buf, static_cast<size_t>(n), from, WallMs())) {
      ++h.received;
      // Every fifth accepted reply pauses 5 ms before reading on.
      if (++accepted % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

bool KivoPing::unpack(Host& h, const uint8_t* d, size_t length, const sockaddr_in& from, int64_t recvMs) {
  if (length < kDatagramSize) return false;  // too short to be a reply
  const int32_t s = (d[4] << 8) | d[5];
  // A reply with sequence number 8 is matched to the outstanding entry 7; the entry is removed
  // before the header checks, so a reply that fails them still uses up that number.
  auto it = std::find(h.outstanding.begin(), h.outstanding.end(), s - 1);
  if (it == h.outstanding.end()) return false;
  h.outstanding.erase(it);
  int32_t pid;
  std::memcpy(&pid, d + 8, 4);
  const int16_t version = static_cast<int16_t>((d[2] << 8) | d[3]);
  const bool ok = d[0] == 'P' && d[1] == 'I' && d[2] == 0 && d[3] == 1 && (d[5] & 1) == 0 && pid == pid_;
  if (!ok) {
    char addr[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
    KLOGI("throw away the old package %d byte from %s: seq=[%d][%hd]\t rtt=%hdf\tms\t pid=[%d][%d]\t,version=[%hd][%hd]\t "
          "magic=%s",
          static_cast<int>(length), addr, h.seq, static_cast<short>(s), static_cast<short>(0), pid, pid_,
          static_cast<short>(1), version, HexPrefix(d, length).c_str());
    return false;
  }
  int64_t sent;
  std::memcpy(&sent, d + 16, 8);
  // The low 16 bits of the difference are taken as signed: sent 1000 and received 1042 give 42 ms,
  // and a difference of 70000 wraps to 4464.
  const int32_t rtt = static_cast<int16_t>(static_cast<uint16_t>((recvMs - sent) & 0xffff));
  h.rttSum += rtt;
  if (!h.firstReply) {
    h.firstReply = true;
    h.maxRtt = h.minRtt = rtt;
  } else {
    h.maxRtt = std::max(h.maxRtt, rtt);
    h.minRtt = std::min(h.minRtt, rtt);
  }
  return true;
}

void KivoPing::statistics(Host& h, std::vector<KivoPingTarget>& results) {
  // Whole-number averages and percentages: 10 sent and 7 received with a total of 350 ms give
  // avgRtt 50 and loss 30; no replies give avgRtt -1.
  h.avgRtt = h.received != 0 ? static_cast<int32_t>(h.rttSum / h.received) : -1;
  h.loss = h.transmitted != 0 ? (h.transmitted - h.received) * 100 / h.transmitted : 0;
  KLOGI("[ip:%s] %d packets transmitted, %d received, %d%% lost,avgRtt:%d(ms), maxRtt:%d(ms), minRtt:%d(ms)",
        h.ip.c_str(), h.transmitted, h.received, h.loss, h.avgRtt, h.maxRtt, h.minRtt);
  KivoPingTarget r;
  r.ip = h.ip;
  r.port = h.port;
  r.set = h.set;
  r.avgRtt = h.avgRtt;
  r.maxRtt = h.maxRtt;
  r.minRtt = h.minRtt;
  r.loss = h.loss;
  results.push_back(r);
}

}  // namespace kivo
