// Objects created on first use (thread-safe) and released by the process's
// at-exit handling when an AtExitManager exists (otherwise they live until
// the process ends). After release, the next Get() creates a new object.
#pragma once

#include <atomic>
#include <mutex>

#include "base/at_exit.h"

namespace base {

template <typename T>
class LazyInstance {
 public:
  constexpr LazyInstance() = default;
  LazyInstance(const LazyInstance&) = delete;
  LazyInstance& operator=(const LazyInstance&) = delete;

  T& Get() { return *Pointer(); }
  T* Pointer() {
    T* p = instance_.load(std::memory_order_acquire);
    if (p) return p;
    std::lock_guard<std::mutex> lock(mutex_);
    p = instance_.load(std::memory_order_relaxed);
    if (!p) {
      p = new T();
      instance_.store(p, std::memory_order_release);
      AtExitManager::RegisterCallback(&LazyInstance::OnExit, this);
    }
    return p;
  }
  bool IsCreated() const { return instance_.load(std::memory_order_acquire) != nullptr; }

 private:
  static void OnExit(void* self) {
    auto* lazy = static_cast<LazyInstance*>(self);
    std::lock_guard<std::mutex> lock(lazy->mutex_);
    delete lazy->instance_.exchange(nullptr, std::memory_order_acq_rel);
  }

  std::atomic<T*> instance_{nullptr};
  std::mutex mutex_;
};

// One object of T for the whole process, created on first use.
template <typename T>
class Singleton {
 public:
  static T* get() {
    static LazyInstance<T> instance;
    return instance.Pointer();
  }
};

}  // namespace base

#define LAZY_INSTANCE_INITIALIZER {}
