// A named worker thread spinning in known_leaf <- known_mid <- known_top,
// for the report and monitor tests.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ZOLThreadTraceMac/zol_backtrace.h"
#include "zol_known_frames.h"

// Polls every 1 ms and returns true as soon as pred holds, or false once the limit has passed.
template <typename Pred>
bool zolWaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class NamedKnownWorker {
 public:
  // thread_ is declared last, so name_, spin_ and tid_ exist before the thread reads them; the
  // constructor returns once the worker is spinning and its id is known.
  explicit NamedKnownWorker(std::string name)
      : name_(std::move(name)), thread_([this] {
          pthread_setname_np(pthread_self(), name_.c_str());
          tid_.store(zol_currentThread());
          known_top(&spin_);
        }) {
    zolWaitFor([&] { return spin_.entered.load() && tid_.load() != 0; });
  }
  // Setting stop ends the spin in known_top, so join returns.
  ~NamedKnownWorker() {
    spin_.stop.store(true);
    thread_.join();
  }
  NamedKnownWorker(const NamedKnownWorker&) = delete;
  NamedKnownWorker& operator=(const NamedKnownWorker&) = delete;

  zol_thread_t tid() const { return tid_.load(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  KnownSpin spin_;
  std::atomic<zol_thread_t> tid_{0};
  std::thread thread_;
};
