// A timer thread that ends after a delay or when cancelled, then runs its end callback once.
// Threads: start and cancel may be called from any thread, also from inside the callbacks
// (which run on the timer's own thread). A timer stopped before its delay passed is waited for
// by the stopping side (start or cancel), so no finished thread is left behind: the end callback
// of a stopped timer (expired == false) must not wait for anything the stopping side may hold.
// A timer whose delay passed may be reporting through its end callback: it is not waited for by
// start or cancel (it is joined by the next start, the next cancel or the destructor once it
// has finished). The destructor joins every timer thread, so destroy the owner on a thread that
// holds no lock its callbacks take.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo {

class KivoOneShotTimer {
 public:
  // expired: the delay passed without a cancel.
  using OnEnd = std::function<void(bool expired)>;
  using OnBegin = std::function<void()>;

  KivoOneShotTimer() = default;
  KivoOneShotTimer(const KivoOneShotTimer&) = delete;
  KivoOneShotTimer& operator=(const KivoOneShotTimer&) = delete;
  KivoOneShotTimer(KivoOneShotTimer&&) = delete;
  KivoOneShotTimer& operator=(KivoOneShotTimer&&) = delete;
  ~KivoOneShotTimer();

  // Cancels the running timer (if any) and starts a new one; false when no thread could start.
  bool start(std::chrono::milliseconds delay, OnBegin onBegin, OnEnd onEnd);
  // A cancel that comes before the thread begins waiting still keeps it from expiring.
  void cancel();
  // True from start until the current timer thread has run its end callback.
  bool running();
  // Timer threads started and not yet joined.
  size_t threads();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cond;
    bool stop = false;
    bool expired = false;  // the delay passed before a stop (under mutex)
    std::atomic<bool> finished{false};
  };
  struct Slot {
    std::shared_ptr<State> state;
    std::thread thread;
  };

  // Sets the stop flag; true when the thread had not expired (its end is then quick).
  static bool Signal(const std::shared_ptr<State>& state);
  // Stops the current timer; its thread goes to toJoin unless it expired or is this thread.
  // A thread that expired stays current (running() until its end callback returns).
  void stopCurrentLocked(std::vector<std::thread>& toJoin);
  void reapLocked(std::vector<std::thread>& toJoin);

  std::mutex mutex_;
  std::shared_ptr<State> current_;
  std::vector<Slot> slots_;
};

}  // namespace kivo
