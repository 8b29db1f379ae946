// Lets libobs-thread callbacks reach an object only while it is open.
// Thread: Enter/Leave (through Pass) from any thread; Open/Close on the thread
// that owns the target. Close waits for every callback that already passed.
#pragma once

#include <atomic>
#include <thread>

template <typename T>
class OutputCallbackGate {
 public:
  OutputCallbackGate() = default;
  OutputCallbackGate(const OutputCallbackGate&) = delete;
  OutputCallbackGate& operator=(const OutputCallbackGate&) = delete;

  // Holds the gate for one callback; `target()` is null when it was closed.
  class Pass {
   public:
    explicit Pass(OutputCallbackGate& gate) : gate_(gate) {
      gate_.inFlight_.fetch_add(1);
      target_ = gate_.target_.load();
    }
    ~Pass() { gate_.inFlight_.fetch_sub(1); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    T* target() const { return target_; }
    explicit operator bool() const { return target_ != nullptr; }

   private:
    OutputCallbackGate& gate_;
    T* target_ = nullptr;
  };

  void Open(T* target) { target_.store(target); }

  // After Close returns no callback holds the target and none will.
  void Close() {
    // Sequentially consistent on both sides: a callback either sees null or
    // is counted before the wait below reads the count.
    target_.store(nullptr);
    while (inFlight_.load() != 0) std::this_thread::yield();
  }
  bool IsOpen() const { return target_.load() != nullptr; }

 private:
  std::atomic<T*> target_{nullptr};
  std::atomic<int> inFlight_{0};
};
