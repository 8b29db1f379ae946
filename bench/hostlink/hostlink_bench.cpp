// Measures the host link against a raw loopback TCP path with the same
// threading, and prints both ratios:
//  1. notification latency on an idle link: host write -> main-thread
//     delivery (ours: TCPClientManager's receive thread and main-thread post;
//     raw: a plain reader thread cutting the same frames and posting them to
//     the same UI loop);
//  2. studio -> host posts per second (ours: IPCClientManager::PostMsg through
//     the one-thread "ipc_worker" and the locked frame write; raw: one worker
//     thread with a mutex/condition-variable queue doing plain send()).
// HOSTLINK_BENCH_VERBOSE=1 prints every latency sample; HOSTLINK_BENCH_NO_PAUSE=1
// drops the link's deliberate pause after each receive (for comparison only).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HostFrame.h"
#include "HostFrameParser.h"
#include "ICustomIPCClientCallback.h"
#include "IPCClientManager.h"
#include "TCPClientManager.h"
#include "UiTask.h"
#include "base/message_loop.h"

using Clock = std::chrono::steady_clock;

namespace {

// Log handler that drops every message; main installs it so that logging does not add to the
// timings.
void Quiet(int, const char*, va_list, void*) {}

// Binds port 0 on the loopback address so the kernel chooses a free port; getsockname reads that
// port back into *port. A backlog of 4 covers the single connection each measurement accepts.
int Listen(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  listen(fd, 4);
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Connects to a socket made by Listen on this host; the caller does the matching accept.
int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  return fd;
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE, and any error or zero return just stops sending.
void SendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    off += static_cast<size_t>(n);
  }
}

// Spins the Qt loop on the calling thread until done() holds, spending at most 1 ms in each
// processEvents call. sendPostedEvents delivers events posted from other threads without waiting
// for the next pass.
void Pump(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::sendPostedEvents();
  }
}

// Records when each message reaches the callback. The measurement reads `last` only after
// `received` has reached the count it expects.
struct LatencyReceiver : ICustomIPCClientCallback {
  std::atomic<int> received{0};
  Clock::time_point last;
  void OnChannelMsgFromServer(int, const char*) override {
    last = Clock::now();
    ++received;
  }
  void OnChannelConnected() override {}
  void OnChannelError() override {}
};

// Takes the vector by value because it sorts it. With kLatencySamples = 15, index 15 / 2 = 7 is
// the exact middle. The vector must not be empty.
double Median(std::vector<double> v) {
  if (std::getenv("HOSTLINK_BENCH_VERBOSE")) {
    for (double x : v)
      std::printf("  sample %.1f us\n", x);
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr int kLatencySamples = 15;
const std::string kNotification = R"({"count":12,"text":"a notification of ordinary size"})";

// Both paths are set up side by side and sampled alternately, so machine
// load affects them alike.
struct LatencyResult {
  double ours_us;
  double raw_us;
};

// Both paths get the same encoded frame. raw_pause lets the raw reader imitate a wait after each
// receive.
LatencyResult MeasureLatency(std::chrono::milliseconds raw_pause) {
  const std::string frame = hostlink::EncodeHostFrame(19, kNotification);

  // Ours: the link's receive thread.
  uint16_t ours_port;
  const int ours_listen = Listen(&ours_port);
  LatencyReceiver receiver;
  TCPClientManager::Options options;
  options.ports = {ours_port};
  options.receiver = &receiver;
  if (std::getenv("HOSTLINK_BENCH_NO_PAUSE"))
    options.receive_pause = std::chrono::milliseconds(0);
  TCPClientManager link(options);
  // The accept below blocks until the link has connected to ours_port, so Listen has to come
  // first.
  link.startServer();
  const int ours_host = accept(ours_listen, nullptr, nullptr);

  // Raw: a plain reader thread, same frames, same UI-loop post.
  uint16_t raw_port;
  const int raw_listen = Listen(&raw_port);
  // A loopback connect completes against the listen backlog before accept runs, so both can be
  // done on this thread.
  const int client = Connect(raw_port);
  const int raw_host = accept(raw_listen, nullptr, nullptr);
  std::atomic<int> raw_received{0};
  Clock::time_point raw_last;
  std::thread reader([&] {
    hostlink::HostFrameParser parser;
    std::vector<char> chunk(80920);
    for (;;) {
      const ssize_t n = recv(client, chunk.data(), chunk.size(), 0);
      if (n <= 0)
        return;
      std::vector<hostlink::HostFrame> frames;
      // The parser lives outside the loop, so a frame split across recv calls can still be
      // completed. One chunk may yield zero, one or several frames.
      parser.Feed(chunk.data(), static_cast<size_t>(n), &frames);
      for (auto& f : frames)
        hostlink::PostUiTask([&, p = std::move(f.payload)] {
          raw_last = Clock::now();
          ++raw_received;
        });
      // Nothing ever notifies this local condition variable, so wait_for acts as a timed sleep of
      // raw_pause, and the reader does not read during it.
      if (raw_pause.count() > 0) {
        std::mutex m;
        std::condition_variable cv;
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, raw_pause);
      }
    }
  });

  std::vector<double> ours, raw;
  for (int i = 0; i < kLatencySamples; ++i) {
    // 600 ms is longer than the link's 500 ms receive pause, so each sample starts on an idle
    // link.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // idle: past the receive pause
    // Alternate which path goes first after the idle pause.
    const auto sample_ours = [&] {
      const auto start = Clock::now();
      SendAll(ours_host, frame);
      // The counter reaching i + 1 means that this sample's message has arrived. The latency runs
      // from just before the write to the arrival time recorded on the main thread.
      Pump([&] { return receiver.received.load() == i + 1; });
      ours.push_back(std::chrono::duration<double, std::micro>(receiver.last - start).count());
    };
    const auto sample_raw = [&] {
      const auto start = Clock::now();
      SendAll(raw_host, frame);
      Pump([&] { return raw_received.load() == i + 1; });
      raw.push_back(std::chrono::duration<double, std::micro>(raw_last - start).count());
    };
    // Odd samples measure ours first and even samples measure raw first, so neither path always
    // goes first.
    if (i % 2) {
      sample_ours();
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      sample_raw();
    } else {
      sample_raw();
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      sample_ours();
    }
  }
  // Shutting down the raw client makes the reader's blocking recv return 0. That ends the thread
  // so it can be joined.
  shutdown(client, SHUT_RDWR);
  reader.join();
  for (int fd : {client, raw_host, raw_listen, ours_host, ours_listen})
    close(fd);
  return {Median(ours), Median(raw)};
}

// Counts frames arriving at the host side.
struct Sink {
  // Runs a reader thread that parses everything arriving on fd and counts whole frames. The thread
  // ends when recv returns 0 or an error, so the owner must shut the fd down and join `thread`
  // before the Sink is destroyed.
  std::thread thread;
  std::atomic<long> frames{0};
  explicit Sink(int fd) {
    thread = std::thread([this, fd] {
      hostlink::HostFrameParser parser;
      std::vector<char> chunk(1 << 16);
      std::vector<hostlink::HostFrame> out;
      for (;;) {
        const ssize_t n = recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0)
          return;
        out.clear();
        parser.Feed(chunk.data(), static_cast<size_t>(n), &out);
        frames += static_cast<long>(out.size());
      }
    });
  }
};

constexpr long kPosts = 50000;
const std::string kPostPayload = R"({"page":"DoriRuredo","monitorPoint":"bench","arg":"{\"n\":1}","type":1})";

// Sends IPCClientManager's posts through a real link to a host socket in this process.
double OursPostsPerSecond() {
  uint16_t port;
  const int lfd = Listen(&port);
  TCPClientManager::Options options;
  options.ports = {port};
  options.receiver = IPCClientManager::instance();
  TCPClientManager link(options);
  link.startServer();
  const int host = accept(lfd, nullptr, nullptr);
  IPCClientManager::instance()->SetTransportForTesting(&link);
  // Pump repeats sendMsg until it accepts the warm-up, so the link is ready before timing starts.
  // That extra frame is why the wait below counts to kPosts + 1.
  Pump([&] { return link.sendMsg(1, "warm-up"); });
  Sink sink(host);
  const auto start = Clock::now();
  // PostMsg hands work to the worker and returns, so the timing stops only once the sink has
  // counted every frame.
  for (long i = 0; i < kPosts; ++i)
    IPCClientManager::instance()->PostMsg(510, kPostPayload);
  while (sink.frames.load() < kPosts + 1)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Flushed while the link is still attached, before the transport is cleared.
  IPCClientManager::instance()->FlushWorkerForTesting();
  IPCClientManager::instance()->SetTransportForTesting(nullptr);
  shutdown(host, SHUT_RDWR);
  sink.thread.join();
  close(host);
  close(lfd);
  // For example, 50000 posts in 0.5 s gives 100000 posts per second.
  return kPosts / seconds;
}

// Same shape as the ours path: a queue guarded by a mutex, one worker thread and plain framed
// send() calls.
double RawPostsPerSecond() {
  uint16_t port;
  const int lfd = Listen(&port);
  const int client = Connect(port);
  const int host = accept(lfd, nullptr, nullptr);
  Sink sink(host);
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::pair<int, std::string>> queue;
  bool stop = false;
  std::thread worker([&] {
    for (;;) {
      std::pair<int, std::string> item;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // Wakes for work or for stop. When stop is set, the worker still empties the queue and
        // returns only once it is empty.
        cv.wait(lock, [&] { return stop || !queue.empty(); });
        if (queue.empty())
          return;
        item = std::move(queue.front());
        queue.pop_front();
      }
      SendAll(client, hostlink::EncodeHostFrame(static_cast<uint32_t>(item.first), item.second));
    }
  });
  const auto start = Clock::now();
  for (long i = 0; i < kPosts; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.emplace_back(510, kPostPayload);
    }
    cv.notify_one();
  }
  // There is no warm-up frame here, so exactly kPosts frames are expected.
  while (sink.frames.load() < kPosts)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  cv.notify_one();
  worker.join();
  shutdown(host, SHUT_RDWR);
  sink.thread.join();
  close(client);
  close(host);
  close(lfd);
  return kPosts / seconds;
}

}  // namespace

// Declared with C linkage to match the logging library's setter for the process-wide log handler.
extern "C" void base_set_log_handler(void (*)(int, const char*, va_list, void*), void*);

int main(int argc, char** argv) {
  // The UI message loop is set up before any link exists, because both measurements deliver work
  // to the main thread.
  base::InitUIMessageLoop();
  QCoreApplication app(argc, argv);
  base_set_log_handler(Quiet, nullptr);  // the per-send log line is not what we measure
  // First run: the raw reader never pauses.
  const LatencyResult latency = MeasureLatency(std::chrono::milliseconds(0));
  std::printf("notification latency (idle link, median of %d): ours %.1f us, raw loopback %.1f us, ratio %.2f\n",
              kLatencySamples, latency.ours_us, latency.raw_us, latency.ours_us / latency.raw_us);
  // The link pauses 500 ms after each receive on purpose; a raw reader with
  // the same pause shows how much of the difference that pause explains.
  const LatencyResult paused = MeasureLatency(std::chrono::milliseconds(500));
  std::printf("  the same with the raw reader pausing 500 ms after each receive: ours %.1f us, raw %.1f us, ratio %.2f\n",
              paused.ours_us, paused.raw_us, paused.ours_us / paused.raw_us);
  // The two rates are measured one after the other, not alternately.
  const double ours_rate = OursPostsPerSecond();
  const double raw_rate = RawPostsPerSecond();
  std::printf("posts per second (%ld frames): ours %.0f/s, raw loopback %.0f/s, ratio %.2f\n", kPosts, ours_rate,
              raw_rate, ours_rate / raw_rate);
  return 0;
}
