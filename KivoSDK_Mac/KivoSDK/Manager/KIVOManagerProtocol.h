// Holder through which the engine manager reaches the facade's relays; the manager keeps only a
// weak reference to it. Threads: callback may be read and replaced from any thread.
#pragma once

#include "KivoEngineDelegate.h"

#include <mutex>

namespace kivo {

class KIVOManagerProtocol {
 public:
  KIVOManagerProtocol() = default;
  KIVOManagerProtocol(const KIVOManagerProtocol&) = delete;
  KIVOManagerProtocol& operator=(const KIVOManagerProtocol&) = delete;
  KIVOManagerProtocol(KIVOManagerProtocol&&) = delete;
  KIVOManagerProtocol& operator=(KIVOManagerProtocol&&) = delete;

  // The facade (which lives for the whole process), or none.
  KivoEngineDelegate* callback() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_;
  }
  void setCallback(KivoEngineDelegate* callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
  }

 private:
  std::mutex mutex_;
  KivoEngineDelegate* callback_ = nullptr;
};

}  // namespace kivo
