// A timer thread that ends after a delay or when cancelled, then runs its end callback once.
// Threads: start and cancel may be called from any thread, also from inside the callbacks
// (which run on the timer's own thread). Cancelling never waits; the destructor joins every
// timer thread, so destroy the owner on a thread that holds no lock its callbacks take.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cond;
    bool stop = false;
    std::atomic<bool> finished{false};
  };
  struct Slot {
    std::shared_ptr<State> state;
    std::thread thread;
  };

  static void Signal(const std::shared_ptr<State>& state);
  void reapLocked(std::vector<std::thread>& toJoin);

  std::mutex mutex_;
  std::shared_ptr<State> current_;
  std::vector<Slot> slots_;
};

}  // namespace kivo
