#include "zol_known_frames.h"

#include <atomic>
#include <chrono>
#include <thread>

extern "C" {

// GCC gives a function without stack use no frame record even with
// -fno-omit-frame-pointer; the volatile local makes known_leaf keep one, so
// its caller shows up in frame-pointer walks.
__attribute__((noinline)) void known_leaf(KnownSpin* spin) {
  volatile unsigned local = 0;
  spin->entered.store(true, std::memory_order_release);
  while (!spin->stop.load(std::memory_order_relaxed)) {
    spin->turns.fetch_add(1, std::memory_order_relaxed);
    local = local + 1;
    asm volatile("pause" ::: "memory");
  }
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void known_mid(KnownSpin* spin) {
  known_leaf(spin);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void known_top(KnownSpin* spin) {
  known_mid(spin);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void known_top_call(KnownCallback cb, void* arg) {
  cb(arg);
  asm volatile("" ::: "memory");
}

// Spins without leaving known_block (a call into the C library, which keeps
// no frame records, would hide known_block from frame-pointer walks); a
// helper thread ends the spin.
__attribute__((noinline)) bool known_block(const std::atomic<bool>* release, int max_milliseconds) {
  volatile unsigned local = 0;
  std::atomic<bool> done{false};
  std::thread timer([&done, release, max_milliseconds] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_milliseconds);
    while (!release->load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done.store(true);
  });
  while (!done.load(std::memory_order_relaxed)) local = local + 1;
  timer.join();
  asm volatile("" ::: "memory");
  return release->load();
}

}  // extern "C"

namespace {
__attribute__((noinline)) bool knownStaticFunction() {
  asm volatile("" ::: "memory");
  return true;
}
}  // namespace

uintptr_t knownStaticFunctionAddress() { return reinterpret_cast<uintptr_t>(&knownStaticFunction); }
bool callKnownStatic() { return knownStaticFunction(); }
