// The statistics loop of one engine: a thread that waits one period, then asks for statistics
// (or, when asking is not possible, marks the cycle done), until it is stopped.
// The state is this object's own and atomic; the loop counts as running from start() on, so a
// stop() racing with the thread's start still stops it; stop() and the destructor return after
// the current cycle, when the thread has ended. Threads: start, stop and clearStop from any
// thread but the loop's own; the request runs on the loop thread and must not wait for a thread
// that may be inside stop().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kivo {

class KivoStatsLoop {
 public:
  // True when a request went out; false leaves the cycle done at once.
  using Request = std::function<bool()>;

  explicit KivoStatsLoop(std::chrono::milliseconds period);
  KivoStatsLoop(const KivoStatsLoop&) = delete;
  KivoStatsLoop& operator=(const KivoStatsLoop&) = delete;
  ~KivoStatsLoop();

  // Starts the loop thread; false (and nothing changes) when a loop already runs.
  bool start(Request request);
  // Ends a running loop: cuts the current wait short and returns once the cycle has ended and the
  // thread is gone. Nothing happens when no loop runs.
  void stop();
  // A new peer connection: a stopped loop may start again.
  void clearStop() { stop_ = false; }
  bool running() const { return running_.load(); }
  bool stopping() const { return stop_.load(); }
  // The done event: set when a cycle made no request, and by a delivery while stopping.
  void signalDone();
  // Waits up to timeout for the done event (auto-reset); true when it was set.
  bool waitDone(std::chrono::milliseconds timeout);
  uint64_t cycles() const { return cycles_.load(); }

 private:
  void run(Request request);

  const std::chrono::milliseconds period_;
  std::mutex startMutex_;  // start and stop one at a time
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> cycles_{0};
  std::mutex waitMutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::mutex doneMutex_;
  std::condition_variable doneCond_;
  bool done_ = false;
};

}  // namespace kivo
