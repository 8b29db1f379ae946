#include "zol_known_frames.h"

#include <chrono>
#include <thread>

extern "C" {

// GCC gives a function without stack use no frame record even with
// -fno-omit-frame-pointer; the volatile local makes known_leaf keep one, so
// its caller shows up in frame-pointer walks.
__attribute__((noinline)) void known_leaf(KnownSpin* spin) {
  volatile int local = 0;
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

__attribute__((noinline)) void known_block(int milliseconds) {
  volatile int local = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 1000; ++i) local = local + 1;
  }
  asm volatile("" ::: "memory");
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
